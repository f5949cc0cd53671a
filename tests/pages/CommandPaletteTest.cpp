/*
 * Tests the CommandPalette: which items a query yields (up to eight matching documents ahead of
 * the eleven fixed commands), how document rows are titled and subtitled, and how the widget
 * answers keys, clicks, assistive technology and both colour palettes. The static items function
 * builds rows from the model, an Actions struct of callbacks that each test fills as needed, and
 * the query; each Item carries an id, title, optional subtitle, icon name and a run callback. The
 * model's showCommandPalette flag is set before a palette is made and is expected to be false once
 * a row runs or Escape is pressed. WorkspaceWindow creates and drops its palette as that flag
 * changes.
 */
#include "app/pages/CommandPalette.h"

#include "app/ui/Icons.h"
#include "app/ui/Style.h"
#include "app/workspace/WorkspaceWindow.h"
#include "support/AccessibilityRecorder.h"
#include "support/QtWait.h"
#include "support/RecordingPlatform.h"
#include "support/WorkspaceFixture.h"

#include <QAccessible>

#include <QLineEdit>
#include <QTest>

namespace velbro {
namespace {

using test::EntryBuilder;

// The eleven command ids in the order a blank query lists them; index 6 is c-folder and index 10
// is c-settings.
const std::vector<std::string> kCommandIDs = {"c-add",    "c-quick",  "c-review",  "c-needs",
                                              "c-table",  "c-docs",   "c-folder",  "c-xlsx",
                                              "c-package", "c-reprocess", "c-settings"};

// Reduces the items to their ids so the order can be compared directly.
std::vector<std::string> idsOf(const std::vector<CommandPalette::Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

class CommandPaletteTest : public test::WorkspaceFixture {
 protected:
  // Callbacks handed to every palette and items call; a test sets only the ones it observes, such
  // as addDocuments, chooseFolder, announcer or dialogs.
  CommandPalette::Actions actions;

  // A processed document whose vendor is `vendor`; newer documents come first.
  std::string addDocument(const std::string& name, const std::string& vendor) {
    // The vendor is the text that queries match against, so "acme" finds every document added with
    // "Acme Supply".
    VelbroStore& store = *model->store();
    const StoredDocument doc = store.addDocument(file(name).string(), "manual");
    EntryBuilder b(doc.id, doc.path);
    b.processed().field(FieldKey::vendorName, FieldStatus::verified, vendor);
    store.saveResult(*b.entry.result, doc.id, "rules");
    return doc.id;
  }
};

TEST_F(CommandPaletteTest, BlankQueriesListTheElevenCommandsWithTheirKeys) {
  AppModel& m = start();
  // Blank and whitespace-only queries both list every command.
  for (const char* query : {"", "   ", " \t "}) {
    EXPECT_EQ(idsOf(CommandPalette::items(m, actions, query)), kCommandIDs) << "query '" << query << "'";
  }
  const auto items = CommandPalette::items(m, actions, "");
  // Subtitles are the shortcut texts, absent for commands without a shortcut; their positions
  // match kCommandIDs.
  const std::vector<std::optional<QString>> subtitles = {
      "Ctrl+O", "Ctrl+Alt+E", "Ctrl+R", std::nullopt, "Ctrl+2", "Ctrl+1", std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, "Ctrl+,"};
  const QStringList titles = {"Add Documents…",    "Quick Extract",   "Review Uncertain Fields",
                              "Show Needs Review", "Show Data",       "Show Documents",
                              "Watch a Folder…",   "Export to Excel…", "Send to Accountant…",
                              "Re-extract All Documents", "Settings…"};
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].title, titles[static_cast<int>(i)]);
    EXPECT_EQ(items[i].subtitle, subtitles[i]) << items[i].id;
    // Every icon name has to resolve to a real icon.
    EXPECT_FALSE(ui::icon(items[i].icon).isNull()) << items[i].icon;
  }
  // Changing the quick shortcut changes the subtitle of item 1 (c-quick) the next time the items
  // are built.
  m.setQuickShortcut(QuickExtractShortcut::commandShiftE);
  EXPECT_EQ(CommandPalette::items(m, actions, "")[1].subtitle, QString("Ctrl+Shift+E"));
}

TEST_F(CommandPaletteTest, QueriesMatchCommandTitlesIgnoringCaseAndAccents) {
  AppModel& m = start();
  // Matching ignores case, accents and surrounding spaces and looks inside titles: "réview" finds
  // both "Review Uncertain Fields" and "Show Needs Review".
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"settings", {"c-settings"}},
      {"SHOW", {"c-needs", "c-table", "c-docs"}},
      {"réview", {"c-review", "c-needs"}},
      {"  export ", {"c-xlsx"}},
      {"nothing like it", {}},
  };
  for (const auto& [query, expected] : cases) {
    EXPECT_EQ(idsOf(CommandPalette::items(m, actions, query)), expected) << query;
  }
}

TEST_F(CommandPaletteTest, AtMostEightDocumentsInLibraryOrderComeBeforeCommands) {
  AppModel& m = start();
  std::vector<std::string> added;
  // Twelve documents match "acme", yet only eight are expected, in the order m.entries gives.
  for (int i = 0; i < 12; ++i) added.push_back(addDocument("doc" + std::to_string(i) + ".pdf", "Acme Supply"));
  // The vendor "Show Hall" makes this document match the query "show".
  addDocument("other.pdf", "Show Hall");
  m.reload();
  std::vector<std::string> expected;
  for (const LibraryEntry& e : m.entries()) {
    // The expected ids are the first eight library entries, skipping other.pdf.
    if (e.document.fileName != "other.pdf" && expected.size() < 8) expected.push_back(e.id());
  }
  EXPECT_EQ(idsOf(CommandPalette::items(m, actions, "acme")), expected);

  // Documents first, then the matching commands.
  const auto shown = CommandPalette::items(m, actions, "show");
  // One document and the three "Show" commands.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].title, "Show Hall");
  EXPECT_EQ(shown[0].icon, "doc.text");
  EXPECT_EQ(shown[1].id, "c-needs");
}

TEST_F(CommandPaletteTest, DocumentSubtitleShowsNumberAmountAndOnlyATrustedCurrency) {
  AppModel& m = start();
  // Each call returns a fresh builder, so the later field calls change only that copy.
  auto entry = [] {
    EntryBuilder b("d1");
    b.processed()
        .field(FieldKey::documentNumber, FieldStatus::verified, "INV-7")
        .field(FieldKey::totalAmount, FieldStatus::verified, "1234.50")
        .field(FieldKey::currency, FieldStatus::verified, "EUR");
    return b;
  };
  // The number and amount are joined with " · ", the amount gets a thousands separator and two
  // decimals, and the currency is appended only when verified.
  EXPECT_EQ(CommandPalette::documentSubtitle(m, entry()), "INV-7 · 1,234.50 EUR");
  // A currency still needing review is left out.
  EXPECT_EQ(CommandPalette::documentSubtitle(m, entry().field(FieldKey::currency, FieldStatus::needsReview, "EUR")),
            "INV-7 · 1,234.50");
  // An amount that does not parse shows as a dash.
  EXPECT_EQ(CommandPalette::documentSubtitle(m, entry().field(FieldKey::totalAmount, FieldStatus::verified, "abc")),
            "INV-7 · —");
  // With both number and amount missing, the subtitle is a single dash.
  EXPECT_EQ(CommandPalette::documentSubtitle(m, entry()
                                                    .field(FieldKey::documentNumber, FieldStatus::missing, std::nullopt)
                                                    .field(FieldKey::totalAmount, FieldStatus::missing, std::nullopt)),
            "—");
  // A confirmed correction wins over the extracted value.
  EXPECT_EQ(CommandPalette::documentSubtitle(m, entry().corrected(FieldKey::totalAmount, "99.00")),
            "INV-7 · 99.00 EUR");
}

TEST_F(CommandPaletteTest, DocumentRowTitleIsTheEffectiveVendorElseTheFileName) {
  AppModel& m = start();
  VelbroStore& store = *m.store();
  // This document's vendor is missing, so its row title falls back to the file name.
  const StoredDocument plain = store.addDocument(file("nameless.pdf").string(), "manual");
  EntryBuilder b(plain.id, plain.path);
  b.processed().field(FieldKey::vendorName, FieldStatus::missing, std::nullopt);
  store.saveResult(*b.entry.result, plain.id, "rules");
  const std::string corrected = addDocument("fixed.pdf", "Acme Old");
  // The correction replaces the vendor for matching and for the title.
  store.setCorrection(corrected, FieldKey::vendorName, "Acme New");
  m.reload();
  EXPECT_EQ(CommandPalette::items(m, actions, "nameless")[0].title, "nameless.pdf");
  EXPECT_EQ(CommandPalette::items(m, actions, "acme new")[0].title, "Acme New");
}

TEST_F(CommandPaletteTest, ActivationClosesThePaletteBeforeTheRowRuns) {
  AppModel& m = start();
  std::optional<bool> openWhileRunning;
  // Records the flag at the moment the action runs.
  actions.addDocuments = [&] { openWhileRunning = m.showCommandPalette(); };
  m.setShowCommandPalette(true);
  CommandPalette palette(m, actions);
  // Return runs the highlighted row, item 0 (c-add), which calls addDocuments.
  QTest::keyClick(palette.field(), Qt::Key_Return);
  // false shows that the palette closed before the action ran.
  EXPECT_EQ(openWhileRunning, false);
  EXPECT_FALSE(m.showCommandPalette());

  // With no rows, Return does nothing and the palette stays open.
  m.setShowCommandPalette(true);
  CommandPalette empty(m, actions);
  empty.setQuery("no such thing");
  QTest::keyClick(empty.field(), Qt::Key_Return);
  EXPECT_TRUE(m.showCommandPalette());
}

TEST_F(CommandPaletteTest, ArrowKeysStopAtTheEndsAndTypingHighlightsTheFirstRow) {
  AppModel& m = start();
  m.setShowCommandPalette(true);
  CommandPalette palette(m, actions);
  // Up at the first row stays at 0; fifteen Downs stop at the last of eleven rows, index 10;
  // typing brings the highlight back to 0.
  QTest::keyClick(palette.field(), Qt::Key_Up);
  EXPECT_EQ(palette.index(), 0);
  for (int i = 0; i < 15; ++i) QTest::keyClick(palette.field(), Qt::Key_Down);
  EXPECT_EQ(palette.index(), 10);
  QTest::keyClick(palette.field(), Qt::Key_S);
  EXPECT_EQ(palette.index(), 0);

  // With no rows, the index stays 0 under every arrow.
  palette.setQuery("zzz");
  for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down}) {
    QTest::keyClick(palette.field(), static_cast<Qt::Key>(key));
    EXPECT_EQ(palette.index(), 0);
  }
  QTest::keyClick(palette.field(), Qt::Key_Escape);
  EXPECT_FALSE(m.showCommandPalette());
}

TEST_F(CommandPaletteTest, AssistiveTechnologyReadsTheFieldTheRowsAndTheHighlightAsItMoves) {
  AppModel& m = start();
  m.setShowCommandPalette(true);
  // The recorder is made before the palette so it catches the palette's accessibility events.
  test::AccessibilityRecorder recorder;
  CommandPalette palette(m, actions);
  palette.show();
  QAccessibleInterface* field = QAccessible::queryAccessibleInterface(palette.field());
  EXPECT_EQ(field->text(QAccessible::Name), "Search documents or type a command");

  // Rows are found by their item id used as object name.
  const auto row = [&](const char* id) {
    auto* widget = palette.findChild<QWidget*>(id);
    EXPECT_NE(widget, nullptr) << id;
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  };
  QAccessibleInterface* add = row("c-add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->role(), QAccessible::ListItem);
  EXPECT_EQ(add->text(QAccessible::Name), "Add Documents…");
  EXPECT_EQ(add->text(QAccessible::Description), "Ctrl+O");
  EXPECT_EQ(add->parent()->role(), QAccessible::List);
  // A blank query lists eleven rows under one list.
  EXPECT_EQ(add->parent()->childCount(), 11);
  EXPECT_TRUE(add->state().selectable);
  // The highlighted row is reported as selected.
  EXPECT_TRUE(add->state().selected);

  recorder.clear();
  QTest::keyClick(palette.field(), Qt::Key_Down);
  QAccessibleInterface* quick = row("c-quick");
  EXPECT_TRUE(quick->state().selected);
  EXPECT_FALSE(add->state().selected);
  // Moving the highlight sends both a Selection and a Focus event for the new row.
  EXPECT_TRUE(recorder.received(quick->object(), QAccessible::Selection));
  EXPECT_TRUE(recorder.received(quick->object(), QAccessible::Focus));

  // Up returns it; at the first row a further Up changes nothing and tells nothing.
  recorder.clear();
  QTest::keyClick(palette.field(), Qt::Key_Up);
  EXPECT_TRUE(recorder.received(add->object(), QAccessible::Focus));
  recorder.clear();
  QTest::keyClick(palette.field(), Qt::Key_Up);
  EXPECT_FALSE(recorder.received(add->object(), QAccessible::Focus));
}

// Typing tells a reader the row Return would run once the typing pauses,
// once per row; Up or Down on the only row says it again.
TEST_F(CommandPaletteTest, TypingTellsTheHighlightedRowOnceAndTheOnlyRowIsSaidAgainByArrows) {
  AppModel& m = start();
  m.setShowCommandPalette(true);
  // Collects every text the palette gives to the announcer set in the actions.
  auto announcer = std::make_shared<test::RecordingAnnouncer>();
  actions.announcer = announcer;
  CommandPalette palette(m, actions);
  palette.show();

  // "Settin" leaves one row; nothing is said until the typing pauses, and waitFor polls until it
  // is.
  QTest::keyClicks(palette.field(), "Settin");
  EXPECT_TRUE(announcer->announced.isEmpty()) << "not at each keystroke";
  ASSERT_TRUE(testing::waitFor([&] { return !announcer->announced.isEmpty(); }));
  // The announcement is the title and the subtitle joined by ", ".
  EXPECT_EQ(announcer->announced, QStringList{"Settings…, Ctrl+,"});
  QTest::keyClick(palette.field(), Qt::Key_G);
  // After "g" the only row is still Settings, so waiting twice the tell delay brings no second
  // announcement.
  QTest::qWait(2 * CommandPalette::kTellDelayMs);
  EXPECT_EQ(announcer->announced.size(), 1) << "the same row is not told twice";

  // With a single row the arrows cannot move, so each arrow says that row again.
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
    announcer->announced.clear();
    QTest::keyClick(palette.field(), key);
    EXPECT_EQ(announcer->announced, QStringList{"Settings…, Ctrl+,"}) << key;
  }

  // Several rows: the arrows move the highlight, which tells of itself.
  palette.setQuery("show");
  // After the pause the first row, which has no shortcut, is said by its title alone.
  ASSERT_TRUE(testing::waitFor([&] { return announcer->announced.size() == 2; }));
  EXPECT_EQ(announcer->announced.back(), "Show Needs Review");
  QTest::keyClick(palette.field(), Qt::Key_Down);
  QTest::keyClick(palette.field(), Qt::Key_Up);
  // Moving among several rows adds nothing to the announcer, so the count stays 2.
  EXPECT_EQ(announcer->announced.size(), 2);

  // Nothing found: said once the typing pauses, and again by a key that
  // finds nothing to do (the arrows, Return); the palette stays.
  announcer->announced.clear();
  palette.setQuery("zzqx");
  ASSERT_TRUE(testing::waitFor([&] { return !announcer->announced.isEmpty(); }));
  EXPECT_EQ(announcer->announced, QStringList{"No documents or commands match."});
  // Down and Return each repeat the no-match message: one from the pause plus two gives 3.
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) QTest::keyClick(palette.field(), key);
  EXPECT_EQ(announcer->announced.size(), 3);
  EXPECT_TRUE(m.showCommandPalette());
}

// The field's placeholder reads on the card in both appearances.
TEST_F(CommandPaletteTest, ThePlaceholderReadsInBothAppearances) {
  AppModel& m = start();
  m.setShowCommandPalette(true);
  // Runs the same check for the light and the dark palette.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QWidget window;
    ui::setWindowPalette(window, dark ? ui::darkPalette() : ui::lightPalette());
    // The palette is a child of the window and is deleted with it at the end of each pass.
    auto* palette = new CommandPalette(m, actions, &window);
    window.show();
    // Polishing applies the style before the placeholder colour is read.
    palette->field()->ensurePolished();
    const QColor placeholder = palette->field()->palette().color(QPalette::PlaceholderText);
    const QColor card = palette->palette().color(QPalette::Window);
    // Requires a contrast ratio of at least 4.5 to 1 between placeholder and card.
    EXPECT_GE(ui::contrastRatio(placeholder, card), 4.5) << placeholder.name(QColor::HexArgb).toStdString();
  }
}

// The highlighted row's shortcut ("Ctrl+O") reads on the row's accent in
// both appearances: its brightest pixel, the text at full coverage.
TEST_F(CommandPaletteTest, TheHighlightedShortcutReadsInBothAppearances) {
  AppModel& m = start();
  m.setShowCommandPalette(true);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QWidget window;
    ui::setWindowPalette(window, dark ? ui::darkPalette() : ui::lightPalette());
    auto* palette = new CommandPalette(m, actions, &window);
    // The window is wider than the palette so the palette is laid out at its own width.
    window.resize(CommandPalette::kWidth + 40, 500);
    window.show();
    // Row 0 is highlighted, so c-add is drawn on the accent colour.
    ASSERT_EQ(palette->index(), 0);
    auto* row = palette->findChild<QWidget*>("c-add");
    ASSERT_TRUE(row);
    const QImage shot = row->grab().toImage();
    // The shortcut stands alone at the row's trailing end, clear of the
    // rounded corners.
    const QColor ground = ui::Colors::velbroBlue();
    // Starts at 1, the lowest possible ratio; only the trailing quarter, 8 px short of the end and
    // 6 px clear of top and bottom, is scanned, so the highest ratio found there comes from the
    // shortcut text.
    double most = 1;
    for (int y = 6; y < shot.height() - 6; ++y) {
      for (int x = shot.width() * 3 / 4; x < shot.width() - 8; ++x)
        most = std::max(most, ui::contrastRatio(shot.pixelColor(x, y), ground));
    }
    EXPECT_GE(most, 4.5);
  }
}

TEST_F(CommandPaletteTest, ClickRunsTheClickedRowNotTheHighlightedOne) {
  AppModel& m = start();
  bool folder = false, added = false;
  actions.chooseFolder = [&] { folder = true; };
  actions.addDocuments = [&] { added = true; };
  m.setShowCommandPalette(true);
  CommandPalette palette(m, actions);
  // Index 6 is c-folder, while the highlight stays on row 0.
  palette.click(6);  // "Watch a Folder…"
  EXPECT_TRUE(folder);
  EXPECT_FALSE(added);
  EXPECT_FALSE(m.showCommandPalette());
}

TEST_F(CommandPaletteTest, CommandsAndDocumentRowsSetTheWorkspaceState) {
  AppModel& m = start();
  const std::string id = addDocument("a.pdf", "Acme");
  m.reload();
  // Finds the row by id among the items for the query and runs it; a missing row records a
  // failure.
  auto run = [&](const std::string& query, const std::string& rowID) {
    for (const auto& item : CommandPalette::items(m, actions, query)) {
      if (item.id == rowID) return item.run();
    }
    ADD_FAILURE() << rowID;
  };

  // Reviewing is set so the test can see which commands end it.
  m.setReviewingDocument(true);
  run("", "c-table");
  EXPECT_EQ(m.sidebar().kind, SidebarItem::Kind::dataTables);
  EXPECT_EQ(m.viewMode(), ViewMode::data);
  EXPECT_TRUE(m.reviewingDocument());  // "Show Data" leaves the review as it is

  // Non-default filter and search, so the test can see that c-needs resets both.
  m.setStatusFilter(StatusFilter::duplicates);
  m.setSearch("x");
  run("", "c-needs");
  EXPECT_EQ(m.sidebar().kind, SidebarItem::Kind::needsReview);
  EXPECT_EQ(m.viewMode(), ViewMode::documents);
  EXPECT_FALSE(m.reviewingDocument());
  EXPECT_EQ(m.statusFilter(), StatusFilter::all);
  EXPECT_EQ(m.search(), "");

  m.setReviewingDocument(true);
  m.setViewMode(ViewMode::data);
  run("", "c-docs");
  EXPECT_EQ(m.sidebar().kind, SidebarItem::Kind::all);
  EXPECT_EQ(m.viewMode(), ViewMode::documents);
  EXPECT_FALSE(m.reviewingDocument());

  // A document opens for review; the filter and the search stay.
  m.setSidebar({SidebarItem::Kind::templates});
  m.setStatusFilter(StatusFilter::duplicates);
  m.setSearch("hidden");
  // A document row's id is the document's id.
  run("acme", id);
  EXPECT_EQ(m.sidebar().kind, SidebarItem::Kind::all);
  EXPECT_EQ(m.selectedDocumentID(), id);
  EXPECT_TRUE(m.reviewingDocument());
  EXPECT_EQ(m.statusFilter(), StatusFilter::duplicates);
  EXPECT_EQ(m.search(), "hidden");

  run("", "c-package");
  EXPECT_TRUE(m.showingAccountantPackage());
}

TEST_F(CommandPaletteTest, ExportToExcelAsksForAnXlsxFileOfTheVisibleEntries) {
  AppModel& m = start();
  // The fake dialogs record each save request instead of showing a dialog.
  actions.dialogs = fakes.dialogs;
  // "excel" matches only "Export to Excel…", so item 0 is that command.
  CommandPalette::items(m, actions, "excel")[0].run();
  ASSERT_EQ(fakes.dialogs->saved.size(), 1u);
  EXPECT_TRUE(fakes.dialogs->saved[0].proposedName.endsWith(".xlsx"));
}

TEST_F(CommandPaletteTest, TheWindowMakesAFreshPaletteAtEachOpening) {
  AppModel& m = start();
  // The window watches the model's flag; there is no palette until it is set.
  WorkspaceWindow window(m, {fakes.platform(), root.filePath("window.conf")});
  EXPECT_EQ(window.palette(), nullptr);
  m.setShowCommandPalette(true);
  ASSERT_NE(window.palette(), nullptr);
  // The query and the highlight are changed before closing, so the next opening has to start from
  // a blank query at index 0.
  window.palette()->setQuery("show");
  QTest::keyClick(window.palette()->field(), Qt::Key_Down);
  m.setShowCommandPalette(false);
  EXPECT_EQ(window.palette(), nullptr);
  m.setShowCommandPalette(true);
  ASSERT_NE(window.palette(), nullptr);
  EXPECT_EQ(window.palette()->query(), "");
  EXPECT_EQ(window.palette()->index(), 0);
  // A blank query gives the eleven commands.
  EXPECT_EQ(window.palette()->shownItems().size(), 11u);
}

// Regression: a window made while the palette was requested showed the
// click layer without a palette.
TEST_F(CommandPaletteTest, AWindowMadeWhileThePaletteIsRequestedShowsIt) {
  AppModel& m = start();
  // The flag is set before the window exists, so the window has to create the palette in its
  // constructor and not only when the flag changes later.
  m.setShowCommandPalette(true);
  WorkspaceWindow window(m, {fakes.platform(), root.filePath("window.conf")});
  EXPECT_NE(window.palette(), nullptr);
}

}  // namespace
}  // namespace velbro
