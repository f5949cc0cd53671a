/*
 * Tests the per-flow editor page, the settings list that holds one editor per flow, and the naming
 * pattern field, all against the fixture's workspace model with fake dialogs and a fake desktop.
 * Most tests start the model, add a flow and reload, then build a widget from the model's reloaded
 * copy of that flow. Each action is checked twice: against what the store persisted and against
 * what the widget now holds. Save and open panels never finish by themselves, so a test makes the
 * request, inspects what the fake recorded, and then resolves it with a path or with std::nullopt
 * as a cancel.
 */
#include "app/pages/FlowEditor.h"

#include "app/pages/FlowSettings.h"
#include "app/pages/NamingPatternField.h"
#include "ExportEngine/FileNamer.h"
#include "support/AccessibilityRecorder.h"
#include "support/TabStops.h"
#include "support/WorkspaceFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace velbro {
namespace {

using test::EntryBuilder;

// Reads a flow by id from two places. The store is what was persisted, and model->flows() is the
// model's reloaded list, so each action can be checked against both.
class FlowEditorTest : public test::WorkspaceFixture {
 protected:
  // A missing id adds a non-fatal failure and returns a default Flow, so the comparison that
  // follows also fails instead of crashing.
  Flow stored(const std::string& id) {
    for (const Flow& f : model->store()->flows()) {
      if (f.id == id) return f;
    }
    ADD_FAILURE() << "no flow " << id;
    return {};
  }
  // Unlike stored(), a miss here is silent and yields a default Flow. The tests reload the model
  // before calling it.
  Flow flowOf(const std::string& id) {
    for (const Flow& f : model->flows()) {
      if (f.id == id) return f;
    }
    return {};
  }
  // The editor starts from the model's copy of the flow. It gets the fixture's fake dialogs and
  // desktop, so every panel it opens is recorded and left for the test to finish.
  std::unique_ptr<FlowEditor> editor(const std::string& id) {
    return std::make_unique<FlowEditor>(*model, flowOf(id), fakes.dialogs, fakes.desktop);
  }
};

TEST_F(FlowEditorTest, EachActionStoresExactlyTheChangedCopy) {
  AppModel& m = start();
  const std::string id = addFlow("Invoices", true);
  m.reload();
  auto e = editor(id);
  const Flow before = stored(id);

  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<void(Flow&)> expect;
  };
  // The cases run in order on one editor and build on each other. "rename off" clears the pattern
  // that "rename on" set, and "hybrid" is expected with enabled already false from "pause".
  const Case cases[] = {
      {"pause", [&] { e->activeToggle()->click(); }, [](Flow& f) { f.enabled = false; }},
      {"hybrid", [&] { e->chooseMethod("hybrid"); }, [](Flow& f) { f.mode = "hybrid"; }},
      {"rename on", [&] { e->renameToggle()->click(); },
       [](Flow& f) { f.fileNamePattern = "{year}/{vendor}/{date}_{vendor}_{number}"; }},
      {"rename off", [&] { e->renameToggle()->click(); }, [](Flow& f) { f.fileNamePattern.reset(); }},
  };
  // The expected flow starts from the stored flow, and each case changes only its own field. If an
  // action also touched any other field, both comparisons would fail.
  Flow expected = before;
  for (const Case& c : cases) {
    c.act();
    c.expect(expected);
    EXPECT_EQ(stored(id), expected) << c.name;
    EXPECT_EQ(e->flow(), expected) << c.name;  // the editor follows the reload
  }
  // The widgets show the accumulated state: the toggle stays off from "pause", and the picker
  // shows the label for mode "hybrid".
  EXPECT_FALSE(e->activeToggle()->isChecked());
  EXPECT_EQ(e->methodPicker()->currentText(), "Rules + on-device AI");
}

TEST_F(FlowEditorTest, ADeliveryFileIsStoredOnlyWhenTheSavePanelIsConfirmed) {
  AppModel& m = start();
  const std::string id = addFlow("Invoices", true);
  m.reload();
  auto e = editor(id);
  const Flow before = stored(id);

  // Choosing a file format only opens a save panel. The proposed name is the flow name plus the
  // format's extension, here "Invoices.csv".
  e->chooseDestination("csv");
  ASSERT_EQ(fakes.dialogs->saved.size(), 1u);
  EXPECT_EQ(fakes.dialogs->saved[0].proposedName, "Invoices.csv");
  EXPECT_TRUE(fakes.dialogs->saved[0].nameFilter.contains("*.csv"));
  EXPECT_EQ(fakes.dialogs->saved[0].message, QString::fromUtf8(FlowEditor::kSaveMessage));
  // Until a file is confirmed the picker shows the stored choice.
  EXPECT_EQ(e->destinationPicker()->currentText(), "Velbro library");
  // std::nullopt stands for a cancelled panel. The store and the picker keep the earlier choice,
  // and the file row stays hidden.
  fakes.dialogs->finishSave(std::nullopt);
  EXPECT_EQ(stored(id), before);
  EXPECT_EQ(e->destinationPicker()->currentText(), "Velbro library");
  EXPECT_TRUE(e->fileValue()->isHidden());

  e->chooseDestination("json");
  const std::string target = root.filePath("out.json").toStdString();
  // Confirming a path stores the format and the path together, in one change to the flow.
  fakes.dialogs->finishSave(std::filesystem::path(target));
  Flow expected = before;
  expected.exportFormat = "json";
  expected.exportPath = target;
  EXPECT_EQ(stored(id), expected);
  EXPECT_EQ(e->destinationPicker()->currentText(), "JSON file");
  EXPECT_EQ(e->fileValue()->text().toStdString(), target);
  EXPECT_FALSE(e->changeFileButton()->isHidden());

  // "Change File…" keeps the format; cancelling it changes nothing.
  e->changeFile();
  // The proposed name takes the extension of the stored format, json, not the last format chosen
  // in the picker.
  EXPECT_EQ(fakes.dialogs->saved.back().proposedName, "Invoices.json");
  fakes.dialogs->finishSave(std::nullopt);
  EXPECT_EQ(stored(id), expected);

  // "none" clears the format and the path at once. The store is checked right away, with no
  // finishSave in between.
  e->chooseDestination("none");
  expected.exportFormat.reset();
  expected.exportPath.reset();
  EXPECT_EQ(stored(id), expected);
  EXPECT_TRUE(e->fileValue()->isHidden());
}

TEST_F(FlowEditorTest, ASavePanelConfirmedAfterTheEditorWentAwayStillStores) {
  AppModel& m = start();
  const std::string id = addFlow("Invoices", true);
  m.reload();
  // The editor is a temporary and is destroyed at the end of this statement, before the panel
  // finishes. The completion must still reach the store.
  editor(id)->chooseDestination("xlsx");
  fakes.dialogs->finishSave(std::filesystem::path("/tmp/x.xlsx"));
  EXPECT_EQ(stored(id).exportFormat, "xlsx");
}

// Regression: a delivery file confirmed in the open save panel undid a
// change made to the flow meanwhile, and saved a removed flow again.
TEST_F(FlowEditorTest, ASavePanelKeepsChangesMadeWhileItWasOpen) {
  // The save completion must merge its format and path into the flow as it stands when the panel
  // closes, not as it stood when the panel opened. That way setActive(false), made in between,
  // survives.
  AppModel& m = start();
  const std::string id = addFlow("Invoices", true);
  m.reload();
  auto e = editor(id);
  e->chooseDestination("csv");
  e->setActive(false);
  fakes.dialogs->finishSave(std::filesystem::path("/tmp/x.csv"));
  EXPECT_FALSE(stored(id).enabled);
  EXPECT_EQ(stored(id).exportPath, "/tmp/x.csv");

  // The flow is deleted while a second panel is open. Confirming the panel afterwards must not
  // write the flow back.
  e->changeFile();
  m.deleteFlow(id);
  // The deletion reaches model->flows() asynchronously, so the test waits for the list to empty
  // before finishing the panel.
  EXPECT_TRUE(test::waitFor([&] { return m.flows().empty(); }));
  fakes.dialogs->finishSave(std::filesystem::path("/tmp/y.csv"));
  EXPECT_TRUE(m.store()->flows().empty());
}

// Mode "ai" has no entry in the method picker, so the picker shows no selection at index -1.
// setFlow then updates the same picker in place.
TEST_F(FlowEditorTest, AnAIModeShowsNoMethodSelected) {
  AppModel& m = start();
  Flow flow = flowOf(addFlow("Mail", true));
  m.reload();
  flow = flowOf(flow.id);
  flow.mode = "ai";
  FlowEditor e(m, flow, fakes.dialogs, fakes.desktop);
  EXPECT_EQ(e.methodPicker()->currentIndex(), -1);
  flow.mode = "hybrid";
  e.setFlow(flow);
  EXPECT_EQ(e.methodPicker()->currentText(), "Rules + on-device AI");
}

TEST_F(FlowEditorTest, ShowFolderOpensTheWatchedFolder) {
  AppModel& m = start();
  const std::string id = addFlow("Invoices", true);
  m.reload();
  auto e = editor(id);
  // The path handed to the fake desktop is compared as a string with the flow's folderPath.
  e->showFolder();
  ASSERT_EQ(fakes.desktop->opened.size(), 1u);
  EXPECT_EQ(fakes.desktop->opened[0].string(), flowOf(id).folderPath);
}

TEST_F(FlowEditorTest, FlowSettingsListsAnEditorPerFlowAndAddsAChosenFolder) {
  AppModel& m = start();
  FlowSettings settings(m, fakes.platform());
  // The introduction shows only while there are no flows, and it hides once the first editor is
  // added.
  EXPECT_FALSE(settings.introduction()->isHidden());
  EXPECT_TRUE(settings.editors().empty());

  settings.watchFolder();
  // While a chooser is pending, repeated requests are ignored, so the fake records exactly one
  // directory chooser.
  settings.watchFolder();  // a second request opens no second chooser
  ASSERT_EQ(fakes.dialogs->opened.size(), 1u);
  EXPECT_TRUE(fakes.dialogs->opened[0].directories);
  const QString folder = root.filePath("Inbox");
  QDir().mkpath(folder);
  fakes.dialogs->finishOpen(std::vector<std::filesystem::path>{folder.toStdString()});
  // choosing() goes back to false once the chooser finishes, which lets a later watchFolder open a
  // new one.
  EXPECT_FALSE(settings.choosing());
  ASSERT_EQ(m.flows().size(), 1u);
  ASSERT_EQ(settings.editors().size(), 1u);
  EXPECT_TRUE(settings.introduction()->isHidden());
  EXPECT_EQ(settings.editors()[0]->flow().folderPath, folder.toStdString());
  // Named by its flow, as a group a reader enters.
  QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(settings.editors()[0]);
  EXPECT_EQ(editor->role(), QAccessible::Grouping);
  EXPECT_EQ(editor->text(QAccessible::Name), QString::fromStdString(m.flows()[0].name));
  EXPECT_FALSE(editor->text(QAccessible::Name).isEmpty());
  // The settings widget is recorded as the owner of the chooser it opened.
  EXPECT_EQ(fakes.dialogs->owners[0], &settings);
  // Seen under its flow's name, which follows a rename.
  const auto heading = [&] {
    QStringList names;
    // Only visible "flowName" labels count, so a hidden heading cannot satisfy the check.
    for (QLabel* label : settings.findChildren<QLabel*>("flowName")) {
      if (!label->isHidden()) names << label->text();
    }
    return names;
  };
  // A new flow is named after its folder, root/Inbox, so its heading reads "Inbox".
  EXPECT_EQ(heading(), QStringList{"Inbox"});
  Flow renamed = m.flows()[0];
  renamed.name = "Receipts";
  // updateFlow alone, with no reload, is enough for the heading to follow the rename.
  m.updateFlow(renamed);
  EXPECT_EQ(heading(), QStringList{"Receipts"});

  // A cancelled chooser adds nothing.
  settings.watchFolder();
  fakes.dialogs->finishOpen(std::nullopt);
  EXPECT_EQ(m.flows().size(), 1u);
}

// ---- Naming pattern field ----

class NamingPatternFieldTest : public FlowEditorTest {
 protected:
  std::string flowID;
  // Writes the pattern straight to the store, where std::nullopt means renaming is off, then
  // reloads so the model's copy carries it. Returns the copy as saved.
  Flow patterned(std::optional<std::string> pattern) {
    start();
    flowID = addFlow("Invoices", true);
    Flow f = stored(flowID);
    f.fileNamePattern = std::move(pattern);
    model->store()->saveFlow(f);
    model->reload();
    return f;
  }
  // A reviewed document of the flow, newest after the earlier ones.
  void addReviewed(const std::string& name, std::optional<std::string> due) {
    // Each call adds one document file under flowID and saves a rules result with verified vendor,
    // issue date and number. The due date is verified when given, otherwise missing.
    VelbroStore& store = *model->store();
    const StoredDocument doc = store.addDocument(file(name).string(), flowID);
    EntryBuilder b(doc.id, doc.path);
    b.processed()
        .field(FieldKey::vendorName, FieldStatus::verified, "Example Vendor")
        .field(FieldKey::issueDate, FieldStatus::verified, "2025-03-14")
        .field(FieldKey::documentNumber, FieldStatus::verified, "INV-17")
        .field(FieldKey::dueDate, due ? FieldStatus::verified : FieldStatus::missing, due);
    store.saveResult(*b.entry.result, doc.id, "rules");
  }
};

TEST_F(NamingPatternFieldTest, DraftsShowTheirProblemAndApplyFollowsIt) {
  const Flow flow = patterned(std::string(FileNamer::kDefaultPattern));
  NamingPatternField field(*model, flow);
  EXPECT_EQ(field.draft().toStdString(), FileNamer::kDefaultPattern);
  EXPECT_FALSE(field.applyEnabled());  // equal to the stored pattern

  // The draft is rejected when it is blank, starts with "/" or "~", contains "..", or uses an
  // unknown token. The message names the unknown token. "{Vendor}" passes, so token names are not
  // matched by case.
  const std::pair<const char*, const char*> cases[] = {
      {"   ", "Enter a pattern."},
      {"/{year}", "The pattern must stay inside the watched folder."},
      {"~/{year}", "The pattern must stay inside the watched folder."},
      {"{year}/../{vendor}", "The pattern must stay inside the watched folder."},
      {"{year}/{amount}", "{amount} is not a token."},
      {"{year}/{Vendor}", ""},
      {"{vendor}_{number}", ""},
  };
  for (const auto& [draft, message] : cases) {
    field.setDraft(QString::fromUtf8(draft));
    EXPECT_EQ(field.problemText(), QString::fromUtf8(message)) << draft;
    // An empty message means there is no problem, and only then is Apply enabled.
    EXPECT_EQ(field.applyEnabled(), *message == '\0') << draft;
  }
  // A valid draft equal to the stored pattern still leaves Apply off.
  field.setDraft(QString::fromUtf8(FileNamer::kDefaultPattern.data()));
  EXPECT_FALSE(field.applyEnabled());
  EXPECT_EQ(NamingPatternField::tokenLine(),
            "Tokens: {date} {year} {month} {due} {vendor} {number} {total} {currency}. A slash makes a folder.");
}

TEST_F(NamingPatternFieldTest, OnlyAValidChangedDraftIsStoredAsTyped) {
  const Flow flow = patterned(std::string(FileNamer::kDefaultPattern));
  NamingPatternField field(*model, flow);
  field.setDraft("  ");
  // Return on a blank draft stores nothing, and the default pattern stays.
  QTest::keyClick(field.field(), Qt::Key_Return);
  EXPECT_EQ(stored(flowID).fileNamePattern, std::string(FileNamer::kDefaultPattern));

  field.setDraft(" {vendor}/{number} ");
  field.applyButton()->click();
  // A valid draft is stored exactly as typed, leading and trailing spaces included.
  EXPECT_EQ(stored(flowID).fileNamePattern, " {vendor}/{number} ");
  // The draft stays; now equal to the stored pattern, Apply turns off.
  EXPECT_EQ(field.draft(), " {vendor}/{number} ");
  // Only after setFlow with the reloaded copy does the field compare against the new stored
  // pattern. That is what turns Apply off.
  field.setFlow(flowOf(flowID));
  EXPECT_FALSE(field.applyEnabled());

  field.setDraft("{amount}");
  // Reset stores the default pattern and replaces the draft, even an invalid one like "{amount}".
  field.resetButton()->click();
  EXPECT_EQ(field.draft().toStdString(), FileNamer::kDefaultPattern);
  EXPECT_EQ(stored(flowID).fileNamePattern, std::string(FileNamer::kDefaultPattern));
}

TEST_F(NamingPatternFieldTest, TheExampleComesFromTheNewestReviewedDocumentThatGivesAPath) {
  const Flow flow = patterned(std::string(FileNamer::kDefaultPattern));
  addReviewed("with-due.pdf", "2025-04-01");
  addReviewed("no-due.pdf", std::nullopt);
  model->reload();
  NamingPatternField field(*model, flowOf(flowID));
  // The newest document, no-due.pdf, fills every token of the default pattern. The path comes from
  // the year, vendor, date and number, plus the file's .pdf extension.
  EXPECT_EQ(field.exampleText(), "Example: 2025/Example Vendor/2025-03-14_Example Vendor_INV-17.pdf");
  field.setDraft("{due}_{number}");
  // The newest document has no due date and gives no path for "{due}_{number}", so the example
  // falls back to with-due.pdf, giving 2025-04-01_INV-17.pdf.
  EXPECT_EQ(field.exampleText(), "Example: 2025-04-01_INV-17.pdf");
  field.setDraft("{total}/{amount}");
  EXPECT_EQ(field.exampleText(), "");  // no example while the draft has a problem
  // An unknown token also counts as a problem, so the field shows no example.
  field.setDraft("{iban}");
  EXPECT_EQ(field.exampleText(), "");
}

// Regression: the token and example lines labelled the field, so a screen
// reader named it by the tokens ("Tokens: {date} … text") instead of
// "Pattern". They are its description, and no loose text of the dialog.
TEST_F(NamingPatternFieldTest, AReaderNamesTheFieldPatternAndDescribesItByItsHelp) {
  patterned(std::string(FileNamer::kDefaultPattern));
  addReviewed("with-due.pdf", "2025-04-01");
  model->reload();
  NamingPatternField field(*model, flowOf(flowID));
  field.show();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(field.field());
  ASSERT_TRUE(iface);
  const auto labels = iface->relations(QAccessible::Label);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels.front().first->text(QAccessible::Name).toStdString(), "Pattern");
  // The description is the token line, one space, then the example.
  EXPECT_EQ(iface->text(QAccessible::Description), NamingPatternField::tokenLine() + " " + field.exampleText());
  // On failure, the labels found are printed so the stray text can be identified.
  EXPECT_TRUE(test::looseLabels(field).empty()) << ::testing::PrintToString(test::looseLabels(field));
  field.setDraft("{total}/{amount}");
  // With no example, the description is the token line alone, with no trailing space.
  EXPECT_EQ(iface->text(QAccessible::Description), NamingPatternField::tokenLine());
}

// Regression: Tab out of the field cleared the selection Tab had made in
// it, and Orca said "Text unselected." for nothing the user did. The field
// keeps it, dimmed while the keys are elsewhere, and Shift+Tab finds it
// again.
TEST_F(NamingPatternFieldTest, LeavingTheFieldTellsNoSelectionChange) {
  patterned(std::string(FileNamer::kDefaultPattern));
  // The recorder exists before the field, so it can capture every accessibility event the field
  // sends.
  test::AccessibilityRecorder listening;
  NamingPatternField field(*model, flowOf(flowID));
  field.show();
  QApplication::setActiveWindow(&field);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
  QLineEdit* edit = field.field();
  // Shown, the field has the keys; Shift+Tab from Reset comes back into it.
  field.resetButton()->setFocus();
  QTest::keyClick(field.resetButton(), Qt::Key_Tab, Qt::ShiftModifier);
  QCoreApplication::processEvents();  // a line edit takes the keys a turn later while a reader listens
  ASSERT_TRUE(edit->hasFocus());
  ASSERT_EQ(edit->selectedText(), field.draft());
  // The highlight colour while the field has the keys, kept to compare against after it loses
  // them.
  const QColor withKeys = edit->palette().color(QPalette::Active, QPalette::Highlight);
  // Events from entering the field are dropped, so the check that follows only sees what leaving
  // it sends.
  listening.clear();

  QTest::keyClick(edit, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), field.resetButton());
  EXPECT_FALSE(listening.received(edit, QAccessible::TextSelectionChanged));
  EXPECT_EQ(edit->selectedText(), field.draft());
  // The selection stays but its highlight changes colour while the keys are elsewhere.
  EXPECT_NE(edit->palette().color(QPalette::Active, QPalette::Highlight), withKeys);

  QTest::keyClick(field.resetButton(), Qt::Key_Tab, Qt::ShiftModifier);
  QCoreApplication::processEvents();
  ASSERT_TRUE(edit->hasFocus());
  EXPECT_FALSE(listening.received(edit, QAccessible::TextSelectionChanged));
  EXPECT_EQ(edit->selectedText(), field.draft());
  // Back in the field, the highlight returns to the colour it had with the keys.
  EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Highlight), withKeys);
}

TEST_F(NamingPatternFieldTest, RenamingOnCreatesAFieldFromTheDefaultPattern) {
  patterned(std::nullopt);
  FlowEditor e(*model, flowOf(flowID), fakes.dialogs, fakes.desktop);
  // With no stored pattern, renaming is off, so the editor creates no pattern field.
  EXPECT_EQ(e.patternField(), nullptr);
  e.setRenaming(true);
  ASSERT_NE(e.patternField(), nullptr);
  e.patternField()->setDraft("{vendor}");
  e.patternField()->save();
  EXPECT_EQ(stored(flowID).fileNamePattern, "{vendor}");
  e.setRenaming(false);
  EXPECT_EQ(e.patternField(), nullptr);
  e.setRenaming(true);
  // Turning renaming back on stores the default pattern again, discarding the "{vendor}" saved
  // before it was turned off.
  EXPECT_EQ(stored(flowID).fileNamePattern, std::string(FileNamer::kDefaultPattern));
  EXPECT_EQ(e.patternField()->draft().toStdString(), FileNamer::kDefaultPattern);
}

}  // namespace
}  // namespace velbro
