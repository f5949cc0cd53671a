#include "app/pages/TemplateDetail.h"

#include "app/pages/TemplatesList.h"
#include "support/AccessibilityRecorder.h"
#include "support/Contrast.h"
#include "support/TabStops.h"
#include "support/WorkspaceFixture.h"

#include "ExtractionEngine/TemplateRegistry.h"

#include <QAccessible>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>

#include <map>

namespace velbro {
namespace {

using test::EntryBuilder;

class TemplatesViewTest : public test::WorkspaceFixture {
 protected:
  TemplateDefinition learned(const std::string& id, const std::string& vendor) {
    TemplateDefinition t;
    t.id = id;
    t.vendorName = vendor;
    t.vendorAnchors = {"ACME", "Acme Supply"};
    t.dateOrder = DateOrder::dayFirst;
    t.fieldPatterns = {{FieldKey::totalAmount, "Total:\\s*(\\S+)"}, {FieldKey::documentNumber, "No\\.\\s*(\\S+)"}};
    t.isUserDefined = true;
    model->store()->saveTemplate(t);
    return t;
  }
  // A processed document whose last extraction used `templateID`.
  void readWith(const std::string& name, std::optional<std::string> templateID) {
    VelbroStore& store = *model->store();
    const StoredDocument doc = store.addDocument(file(name).string(), "manual");
    EntryBuilder b(doc.id, doc.path);
    b.processed();
    b.entry.result->templateID = std::move(templateID);
    store.saveResult(*b.entry.result, doc.id, "rules");
  }
};

TEST_F(TemplatesViewTest, ListShowsTheHintWithoutLearnedTemplatesAndTheBuiltInOnes) {
  AppModel& m = start();
  TemplatesList list(m);
  const QStringList rows = list.rowTexts();
  ASSERT_EQ(rows.size(), 3 + static_cast<int>(TemplateRegistry::builtInTemplates().size()));
  EXPECT_EQ(rows[0], "Your templates");
  EXPECT_EQ(rows[1], QString::fromUtf8(Templates::kHint));
  EXPECT_EQ(rows[2], "Built in");

  learned("user-acme", "Acme Supply");
  m.reload();
  EXPECT_EQ(list.rowTexts()[1], "Acme Supply — 2 fields · v1");
  EXPECT_EQ(list.rowTexts()[2], "Built in");
  // A reader hears each template by its vendor and caption, and the
  // headings are not counted among them.
  QAccessibleInterface* listed = QAccessible::queryAccessibleInterface(list.list());
  ASSERT_TRUE(listed);
  QStringList read, headings;
  for (int i = 0; i < listed->childCount(); ++i) {
    QAccessibleInterface* row = listed->child(i);
    if (row->role() == QAccessible::ListItem) read << row->text(QAccessible::Name) + " | " + row->text(QAccessible::Description);
    if (row->role() == QAccessible::Heading) headings << row->text(QAccessible::Name);
  }
  EXPECT_EQ(headings, (QStringList{"Your templates", "Built in"}));
  ASSERT_EQ(read.size(), 1 + static_cast<int>(TemplateRegistry::builtInTemplates().size()));
  EXPECT_EQ(read[0], "Acme Supply | 2 fields · v1");
  EXPECT_FALSE(read.contains(" | "));
  list.choose("user-acme", true);
  EXPECT_EQ(m.selectedTemplateID(), "user-acme");
  EXPECT_NE(list.contextMenu("user-acme", true), nullptr);
  EXPECT_EQ(list.contextMenu(TemplateRegistry::builtInTemplates()[0].id, false), nullptr);
}

// Regression: the selected row's vendor kept the window's text colour,
// black on the light selection at 4.3:1. Every text of a selected row reads
// on the selection at 4.5:1, its caption too, in both appearances; and it
// leaves the window's colours when the selection moves on.
TEST_F(TemplatesViewTest, ASelectedRowReadsOnTheSelectionInBothAppearances) {
  AppModel& m = start();
  learned("user-acme", "Acme Supply");
  m.reload();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QWidget window;
    const QPalette palette = dark ? ui::darkPalette() : ui::lightPalette();
    ui::setWindowPalette(window, palette);
    auto* list = new TemplatesList(m, &window);
    window.resize(320, 500);
    list->resize(window.size());
    window.show();
    list->choose("user-acme", true);
    QCoreApplication::processEvents();
    test::Contrast shown(dark ? test::Contrast::Appearance::dark : test::Contrast::Appearance::light);
    shown.walk(window);
    EXPECT_EQ(shown.onSelection, 2);  // vendor and caption
    EXPECT_TRUE(shown.faults.empty()) << ::testing::PrintToString(shown.faults);

    list->choose(TemplateRegistry::builtInTemplates()[0].id, false);
    QCoreApplication::processEvents();
    test::Contrast after(dark ? test::Contrast::Appearance::dark : test::Contrast::Appearance::light);
    after.walk(window);
    EXPECT_EQ(after.onSelection, 2);
    EXPECT_TRUE(after.faults.empty()) << ::testing::PrintToString(after.faults);
    QWidget* unselected = list->list()->itemWidget(list->list()->item(1));
    ASSERT_TRUE(unselected);
    auto* vendor = unselected->findChildren<QLabel*>().front();
    EXPECT_EQ(vendor->text(), "Acme Supply");
    EXPECT_EQ(vendor->palette().color(QPalette::Text), palette.color(QPalette::WindowText));
  }
}

// Regression: a deletion the library refused was dropped without a word,
// and the whole library was extracted again with the template still there.
TEST_F(TemplatesViewTest, ADeletionTheLibraryRefusesIsToldAndReExtractsNothing) {
  AppModel& m = start();
  learned("user-acme", "Acme Supply");
  readWith("a.pdf", "user-acme");
  m.reload();
  m.store()->writer().write([](Connection& db) {
    db.execute("CREATE TRIGGER refuse BEFORE DELETE ON templates BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  });
  Templates::remove(m, "user-acme");
  EXPECT_EQ(m.lastMessage(), "The template could not be deleted: database or disk is full");
  EXPECT_EQ(m.userTemplates().size(), 1u);
  EXPECT_EQ(engine->reprocesses, 0);
}

TEST_F(TemplatesViewTest, DetailRowsOfALearnedTemplate) {
  AppModel& m = start();
  TemplateDefinition t = learned("user-acme", "Acme Supply");
  readWith("a.pdf", "user-acme");
  readWith("b.pdf", "other");
  readWith("c.pdf", std::nullopt);
  m.reload();
  const std::vector<std::pair<QString, QString>> expected = {
      {"Vendor", "Acme Supply"},          {"Vendor anchor", "ACME, Acme Supply"}, {"Layout anchors", "—"},
      {"Date order", "Day first"},        {"Currency", "From document"},         {"Documents read with it", "1"},
  };
  EXPECT_EQ(TemplateDetail::recognition(m, t), expected);
  const std::vector<std::pair<QString, QString>> fields = {{"Document number", "No\\.\\s*(\\S+)"},
                                                           {"Total", "Total:\\s*(\\S+)"}};
  EXPECT_EQ(TemplateDetail::fields(m, t), fields);

  t.vendorAnchors.clear();
  t.versionAnchors = {"Invoice No:", "Total:"};
  t.currency = "EUR";
  t.dateOrder = DateOrder::monthFirst;
  const auto rows = TemplateDetail::recognition(m, t);
  EXPECT_EQ(rows[1].second, "");
  EXPECT_EQ(rows[2].second, "Invoice No:, Total:");
  EXPECT_EQ(rows[3].second, "Month first");
  EXPECT_EQ(rows[4].second, "EUR");
}

// Regression: the detail's facts took no focus, so a keyboard or screen
// reader user could not reach them. Tab visits each, in its order, read
// whole under its group, and goes on to Delete Template; with a reader
// listening as the detail is made (Qt then makes the labels' interfaces at
// once), a fact is still a list's item, not a plain label.
TEST_F(TemplatesViewTest, EachFactOfTheDetailIsReachedByTabAndReadWhole) {
  test::AccessibilityRecorder listening;
  AppModel& m = start();
  learned("user-acme", "Acme Supply");
  readWith("a.pdf", "user-acme");
  m.reload();
  m.setSelectedTemplateID("user-acme");
  TemplateDetail detail(m);
  detail.resize(700, 900);
  detail.show();
  QApplication::setActiveWindow(&detail);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&detail));
  auto* page = detail.findChild<QScrollArea*>();
  ASSERT_TRUE(page);
  const std::vector<QWidget*> stops = test::tabStops(*page);
  EXPECT_TRUE(test::unseenOrUnnamed(stops).empty()) << ::testing::PrintToString(test::unseenOrUnnamed(stops));
  QStringList read;
  std::map<std::string, int> items;
  for (QWidget* stop : stops) {
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(stop);
    ASSERT_TRUE(at);
    if (at->role() != QAccessible::ListItem) {
      read << at->text(QAccessible::Name);
      continue;
    }
    EXPECT_FALSE(at->state().selectable);
    ASSERT_TRUE(at->parent());
    EXPECT_EQ(at->parent()->role(), QAccessible::List);
    read << at->parent()->text(QAccessible::Name) + " | " + at->text(QAccessible::Name);
    items[at->parent()->text(QAccessible::Name).toStdString()] = at->parent()->childCount();
  }
  // A reader counts the facts alone as the list's items.
  EXPECT_EQ(items, (std::map<std::string, int>{{"Fields", 2}, {"Recognition", 6}}));
  const QStringList expected{
      "Recognition | Vendor: Acme Supply",
      "Recognition | Vendor anchor: ACME, Acme Supply",
      "Recognition | Layout anchors: —",
      "Recognition | Date order: Day first",
      "Recognition | Currency: From document",
      "Recognition | Documents read with it: 1",
      "Fields | Document number: No\\.\\s*(\\S+)",
      "Fields | Total: Total:\\s*(\\S+)",
      "Delete Template",
  };
  // From the page (named by its template), each fact, then the button.
  EXPECT_EQ(read.mid(1, expected.size()).join('\n').toStdString(), expected.join('\n').toStdString());
  EXPECT_EQ(read.value(0), "Acme Supply");
}

TEST_F(TemplatesViewTest, DetailFindsTheSelectionAndOffersDeleteOnlyForLearnedTemplates) {
  AppModel& m = start();
  TemplateDetail detail(m);
  EXPECT_TRUE(detail.showsEmptyState());
  m.setSelectedTemplateID(TemplateRegistry::builtInTemplates()[0].id);
  EXPECT_FALSE(detail.showsEmptyState());
  EXPECT_TRUE(detail.deleteButton()->isHidden());
  EXPECT_EQ(detail.footer(), "Built-in templates ship with Velbro and cannot be edited.");

  // A learned template with a built-in id is found first.
  TemplateDefinition shadow = TemplateRegistry::builtInTemplates()[0];
  shadow.isUserDefined = true;
  shadow.vendorName = "Mine";
  model->store()->saveTemplate(shadow);
  m.reload();
  EXPECT_EQ(TemplateDetail::find(m)->vendorName, "Mine");
  EXPECT_FALSE(detail.deleteButton()->isHidden());
  m.setSelectedTemplateID("missing");
  EXPECT_TRUE(detail.showsEmptyState());
}

TEST_F(TemplatesViewTest, DeletePathsRemoveReloadAndReExtract) {
  AppModel& m = start();
  learned("user-a", "A");
  learned("user-b", "B");
  m.reload();
  TemplatesList list(m);
  TemplateDetail detail(m);

  // From the context menu: the selection stays and the detail turns empty.
  m.setSelectedTemplateID("user-a");
  // Each re-extraction ends in one finished model task.
  int finished = 0;
  QObject::connect(&m, &AppModel::taskFinished, [&] { ++finished; });
  list.contextMenu("user-a", true)->actions().front()->trigger();
  EXPECT_EQ(m.userTemplates().size(), 1u);
  EXPECT_EQ(m.selectedTemplateID(), "user-a");
  EXPECT_TRUE(detail.showsEmptyState());
  EXPECT_TRUE(test::waitFor([&] { return finished == 1; }));

  // From the detail's button: the selection is cleared.
  m.setSelectedTemplateID("user-b");
  detail.deleteButton()->click();
  EXPECT_TRUE(m.userTemplates().empty());
  EXPECT_EQ(m.selectedTemplateID(), std::nullopt);
  EXPECT_TRUE(test::waitFor([&] { return finished == 2; }));
}

}  // namespace
}  // namespace velbro
