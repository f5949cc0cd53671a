#include "app/pages/CommandPalette.h"
#include "app/workspace/CellHover.h"
#include "app/workspace/DataPane.h"
#include "app/source/PreviewCard.h"
#include "app/workspace/RecordCellDelegate.h"
#include "app/workspace/RecordsTable.h"
#include "app/workspace/ReviewDot.h"
#include "app/workspace/StatusFilterBar.h"
#include "app/ui/Style.h"
#include "support/Contrast.h"

#include "support/AccessibilityRecorder.h"
#include "support/Fixtures.h"
#include "support/Menus.h"
#include "support/WorkspaceFixture.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <map>
#include <numeric>
#include <random>

namespace velbro {
namespace {

using test::EntryBuilder;

// Rows in library order with the given vendors and totals.
std::vector<RecordRow> rowsOf(const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>& values) {
  std::vector<RecordRow> rows;
  int i = 0;
  for (const auto& [vendor, total] : values) {
    EntryBuilder b("r" + std::to_string(i++));
    b.processed().field(FieldKey::vendorName, vendor ? FieldStatus::verified : FieldStatus::missing, vendor);
    b.field(FieldKey::totalAmount, total ? FieldStatus::verified : FieldStatus::missing, total);
    rows.push_back(RecordRow::make(b));
  }
  return rows;
}

std::vector<std::string> sortedIDs(std::vector<RecordRow> rows, const char* column, Qt::SortOrder order) {
  RecordsModel model("en_US");
  RecordsSortProxy proxy;
  proxy.setSourceModel(&model);
  model.reset(std::move(rows));
  proxy.sort(columnOf(column), order);
  std::vector<std::string> out;
  for (int r = 0; r < proxy.rowCount(); ++r) out.push_back(model.row(proxy.mapToSource(proxy.index(r, 0)).row()).id);
  return out;
}

TEST(RecordsSortTest, TotalsSortExactlyWithMissingAndUnreadableLowestAndTiesInLibraryOrder) {
  const auto rows = rowsOf({{"a", "10.5"}, {"b", std::nullopt}, {"c", "-3"}, {"d", "abc"}, {"e", "10.50"},
                            {"f", "9.99"}, {"g", "100"}});
  using V = std::vector<std::string>;
  EXPECT_EQ(sortedIDs(rows, "total_amount", Qt::AscendingOrder), (V{"r1", "r3", "r2", "r5", "r0", "r4", "r6"}));
  EXPECT_EQ(sortedIDs(rows, "total_amount", Qt::DescendingOrder), (V{"r6", "r0", "r4", "r5", "r2", "r1", "r3"}));
}

TEST(RecordsSortTest, TextsSortByCodePointAfterCompositionWithoutLocale) {
  // "é" composed and decomposed are one text; capitals come before small
  // letters and "é" after "z", as code points order them; no vendor is "".
  const auto rows = rowsOf({{"\u00E9clair", "1"}, {"zeta", "1"}, {"Zulu", "1"}, {"e\u0301clair", "1"},
                            {std::nullopt, "1"}, {"alpha", "1"}});
  using V = std::vector<std::string>;
  EXPECT_EQ(sortedIDs(rows, "vendor_name", Qt::AscendingOrder), (V{"r4", "r2", "r5", "r1", "r0", "r3"}));
  EXPECT_EQ(sortedIDs(rows, "vendor_name", Qt::DescendingOrder), (V{"r0", "r3", "r1", "r5", "r2", "r4"}));
}

// The sort compares the keys' first bytes before the whole keys: keys that
// differ only past them, only in length, or in a zero byte sort as the whole
// texts do, ties in library order.
TEST(RecordsSortTest, LongKeysSortAsWholeTexts) {
  std::mt19937 random(50);
  const std::string stem = "Lieferant Numm";  // two bytes short of the first 16
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> values;
  for (int i = 0; i < 300; ++i) {
    std::string vendor = stem;
    for (std::size_t n = random() % 7; n > 0; --n) vendor += "ab\0"[random() % 3];
    values.emplace_back(vendor, "1");
  }
  const auto rows = rowsOf(values);
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return *values[a].first < *values[b].first; });
  std::vector<std::string> expected;
  for (std::size_t i : order) expected.push_back("r" + std::to_string(i));
  EXPECT_EQ(sortedIDs(rows, "vendor_name", Qt::AscendingOrder), expected);
}

// Rows that came, went or changed in an update take the places a sort of
// the rows made afresh gives them.
TEST(RecordsSortTest, UpdatedRowsTakeTheirSortedPlaces) {
  const auto before = rowsOf({{"delta", "1"}, {"alpha", "1"}, {"echo", "1"}, {"bravo", "1"}, {"golf", "1"}});
  const auto after = rowsOf({{"delta", "1"}, {"zulu", "1"}, {"charlie", "1"}, {"bravo", "1"}, {"yankee", "1"}});
  RecordsModel model("en_US");
  RecordsSortProxy proxy;
  proxy.setSourceModel(&model);
  proxy.setDynamicSortFilter(true);
  const auto pointers = [](const std::vector<RecordRow>& rows, std::initializer_list<std::size_t> at) {
    std::vector<const RecordRow*> out;
    for (std::size_t i : at) out.push_back(&rows[i]);
    return out;
  };
  model.reset(pointers(before, {0, 1, 2, 3}), nullptr, {0, 1, 2, 3});
  proxy.sort(columnOf("vendor_name"), Qt::AscendingOrder);
  ASSERT_EQ(proxy.rowCount(), 4);
  // Row 1 changes, row 2 goes, row 4 comes.
  ASSERT_TRUE(model.update(pointers(after, {0, 1, 3, 4}), nullptr, {0, 1, 3, 4}));
  std::vector<std::string> shown;
  for (int r = 0; r < proxy.rowCount(); ++r) shown.push_back(*model.row(proxy.mapToSource(proxy.index(r, 0)).row()).value(FieldKey::vendorName).value);
  EXPECT_EQ(shown, (std::vector<std::string>{"bravo", "delta", "yankee", "zulu"}));
}

TEST(RecordsModelTest, KeepsTheItemModelProtocol) {
  RecordsModel model("en_US");
  RecordsSortProxy proxy;
  proxy.setSourceModel(&model);
  QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.reset(rowsOf({{"a", "1"}, {"b", "2"}}));
  proxy.sort(columnOf("vendor_name"), Qt::DescendingOrder);
  model.reset({});
  EXPECT_EQ(proxy.rowCount(), 0);
}

TEST(RecordCellTest, TextsByKindStatusAndFallback) {
  using RecordCell::displayText;
  EXPECT_EQ(displayText("1234.5", FieldKey::totalAmount, "\u2014", "de_DE"), "1.234,50");
  EXPECT_EQ(displayText("not a number", FieldKey::subtotal, "\u2014", "en_US"), "\u2014");
  EXPECT_EQ(displayText("2026-03-05", FieldKey::dueDate, "\u2014", "en_US"), "Mar 5, 2026");
  EXPECT_EQ(displayText("DE89370400440532013000", FieldKey::iban, "\u2014", "en_US"), "DE89 3704 0044 0532 0130 00");
  EXPECT_EQ(displayText(std::nullopt, FieldKey::vendorName, "scan.pdf", "en_US"), "scan.pdf");
  EXPECT_EQ(RecordCell::statusWord(ExportRecord::Status::corrected), "Confirmed");
  EXPECT_EQ(RecordCell::statusWord(ExportRecord::Status::needsReview), "Needs Review");
  EXPECT_EQ(RecordCell::copyTitle(FieldKey::taxAmount, "en_US"), "Copy Sales tax");
  EXPECT_EQ(RecordCell::inspectTitle(FieldKey::iban, "en_US"), "Inspect IBAN in Source");
  EXPECT_EQ(ReviewDot::accessibilityLabel(1), "1 fields need review");
  EXPECT_EQ(ReviewDot::toolTip(1), "1 field(s) need review");
  EXPECT_EQ(ReviewDot::symbol(0), "checkmark.circle.fill");
  EXPECT_EQ(ReviewDot::accessibilityLabel(0), "Required fields verified or confirmed");
  EXPECT_EQ(ReviewDot::toolTip(-1), "Required fields verified or confirmed; optional fields may be missing");
}

TEST(ColumnSettingsTest, RoundTripsAndDropsWhatItDoesNotKnow) {
  ColumnSettings s;
  s.visibility = {{"due_date", true}, {"vendor_name", false}};
  s.order = {"total_amount", "status"};
  EXPECT_EQ(ColumnSettings::fromJSON(s.toJSON()), s);
  const ColumnSettings odd = ColumnSettings::fromJSON(
      R"({"visible":{"due_date":true,"colour":true,"iban":"yes"},"order":["file","file","nope"]})");
  EXPECT_EQ(odd.visibility, (std::map<std::string, bool>{{"due_date", true}}));
  EXPECT_EQ(odd.order, (std::vector<std::string>{"file"}));
  EXPECT_EQ(ColumnSettings::fromJSON("[1,2]"), ColumnSettings{});
  EXPECT_EQ(ColumnSettings::fromJSON(""), ColumnSettings{});
  EXPECT_TRUE(s.visible(recordColumns()[kStatusColumn]));   // left at its default
  EXPECT_FALSE(s.visible(recordColumns()[kFileColumn]));
}

TEST(CellHoverTest, OpensAfterTheRestAndNeverWhilePassingOver) {
  QStandardItemModel cells(1, 3);
  CellHover hover(std::chrono::milliseconds(40));
  hover.hover(cells.index(0, 0));
  hover.hover(cells.index(0, 1));  // passing on before the wait ends opens nothing
  EXPECT_FALSE(hover.previewing());
  EXPECT_TRUE(test::waitFor([&] { return hover.previewing(); }));
  EXPECT_EQ(hover.cell(), QPersistentModelIndex(cells.index(0, 1)));
  hover.hover(cells.index(0, 1));  // still the same cell: stays open
  EXPECT_TRUE(hover.previewing());
  hover.hover({});
  EXPECT_FALSE(hover.previewing());  // leaving closes at once

  hover.hover(cells.index(0, 2));
  EXPECT_TRUE(test::waitFor([&] { return hover.previewing(); }));
  hover.dismiss();
  QTest::qWait(60);
  EXPECT_FALSE(hover.previewing());  // a dismissed popover waits for the pointer to leave
  hover.hover({});
  hover.hover(cells.index(0, 2));
  EXPECT_TRUE(test::waitFor([&] { return hover.previewing(); }));
}

class DataPaneTest : public test::WorkspaceFixture {
 protected:
  std::unique_ptr<AppSettings> settings;
  std::unique_ptr<DataPane> pane;

  DataPane& show(AppModel& m, std::chrono::milliseconds delay = RecordCell::kPreviewDelay) {
    pane.reset();
    settings = std::make_unique<AppSettings>(root.filePath("Velbro.conf"));
    pane = std::make_unique<DataPane>(m, *settings, DataPane::Options{fakes.dialogs, delay});
    pane->resize(1200, 600);
    pane->show();
    return *pane;
  }
  void TearDown() override {
    pane.reset();
    WorkspaceFixture::TearDown();
  }
  // The table's index of the row with `id` in `column`.
  QModelIndex cell(const std::string& id, const char* column) {
    const auto ids = pane->rowIDs();
    const int row = static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    return pane->table()->model()->index(row, columnOf(column));
  }
  // A processed record whose result carries its file name.
  std::string addNamed(const std::string& name) {
    const StoredDocument doc = model->store()->addDocument(file(name).string(), "manual");
    EntryBuilder b(doc.id, doc.path);
    b.processed();
    b.entry.result->fileName = name;
    model->store()->saveResult(*b.entry.result, doc.id, "rules");
    return doc.id;
  }
  std::string addFailed(const std::string& name) {
    const StoredDocument doc = model->store()->addDocument(file(name).string(), "manual");
    EntryBuilder b(doc.id, doc.path);
    b.processed().failed();
    model->store()->saveResult(*b.entry.result, doc.id, "rules");
    return doc.id;
  }
};

TEST_F(DataPaneTest, RowsAreRecordsWithoutErrorsAndTheHeaderCountsThem) {
  AppModel& m = start();
  DataPane& p = show(m);
  EXPECT_EQ(p.shownTitle(), "All Records");
  EXPECT_EQ(p.shownCountLine(), "0 records \u00B7 0 to review");
  EXPECT_TRUE(p.showsEmptyState());
  EXPECT_FALSE(p.exportEnabled());
  EXPECT_TRUE(p.sendButton()->isEnabled());

  const std::string open = addProcessed("open.pdf", true);
  addFailed("broken.pdf");
  m.store()->addDocument(file("waiting.pdf").string(), "manual");
  m.reload();
  EXPECT_EQ(p.entryIDs(), (std::vector<std::string>{open}));
  EXPECT_EQ(p.shownCountLine(), "1 record \u00B7 1 to review");
  EXPECT_FALSE(p.showsEmptyState());
  EXPECT_TRUE(p.exportEnabled());
  EXPECT_EQ(p.exportToolTip(), "Export every record in this table");

  p.sendButton()->click();
  EXPECT_TRUE(m.showingAccountantPackage());
  m.setSidebar(SidebarItem::flow("gone"));
  EXPECT_EQ(p.shownTitle(), "Automation");
  m.setSidebar({SidebarItem::Kind::needsReview});
  EXPECT_EQ(p.shownTitle(), "Needs Review");
}

// Regression: the header counted a later copy's open fields "to review"
// (at 50,000 documents 29,981), while Needs Review, which leaves later
// copies to their first copy, held fewer (29,401).
TEST_F(DataPaneTest, TheCountToReviewIsWhatNeedsReviewHolds) {
  AppModel& m = start();
  addProcessed("first.pdf", true, "manual", "same");
  addProcessed("copy.pdf", true, "manual", "same");
  addProcessed("other.pdf", true, "manual", "other");
  m.reload();
  m.setSidebar({SidebarItem::Kind::dataTables});
  DataPane& p = show(m);
  ASSERT_EQ(m.needsReviewCount(), 2u);
  EXPECT_EQ(p.shownCountLine(), "3 records \u00B7 2 to review");
  m.setStatusFilter(StatusFilter::needsReview);
  EXPECT_EQ(p.shownCountLine(), "2 records \u00B7 2 to review");
}

// Regression: the Data view's filter offered "Needs Review 2" and showed one
// record: a document that could not be read (a password-protected file)
// was counted in Needs Review, with nothing to review. It counts as not
// processed, and the Data view's segments count its records.
TEST_F(DataPaneTest, TheFilterCountsTheRecordsItShows) {
  AppModel& m = start();
  addProcessed("open.pdf", true);
  // As the pipeline gives it: every field missing, with the error.
  const StoredDocument broken = m.store()->addDocument(file("broken.pdf").string(), "manual");
  DocumentResult unread{.documentID = broken.id, .processingError = "The file is encrypted.", .ai = AIRunInfo("n/a")};
  for (FieldKey key : kAllFieldKeys) unread.fields.push_back(FieldResult::missing(key));
  m.store()->saveResult(unread, broken.id, "rules");
  m.reload();
  ASSERT_EQ(m.needsReviewCount(), 1u) << "what could not be read is not processed, not to review";
  m.setSidebar({SidebarItem::Kind::dataTables});
  DataPane& p = show(m);
  auto* bar = p.findChild<StatusFilterBar*>();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->control()->segments(), (QStringList{"All", "Verified", "Needs Review 1", "Duplicates"}));
  m.setStatusFilter(StatusFilter::needsReview);
  EXPECT_EQ(p.shownCountLine(), "1 record \u00B7 1 to review");
}

// Corrections, filters and searches update the rows they touch in place:
// the table shows, in its sort, what a table made afresh shows, with the
// counts, and keeps the selection of the rows that stay.
TEST_F(DataPaneTest, RowsUpdatedInPlaceAreWhatAFreshTableShows) {
  AppModel& m = start();
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(addProcessed("doc" + std::to_string(i) + ".pdf", i % 3 == 0));
  m.reload();
  DataPane& p = show(m);
  p.sortBy(columnOf("vendor_name"), Qt::AscendingOrder);
  QAbstractItemModelTester tester(p.table()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::mt19937 random(38);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char* vendors[] = {"Alpha AG", "Zeta Ltd", "Mitte KG"};
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string& id = ids[pick(ids.size())];
    const LibraryEntry entry = *std::find_if(m.entries().begin(), m.entries().end(),
                                             [&](const LibraryEntry& e) { return e.id() == id; });
    switch (pick(5)) {
      case 0: m.correct(entry, FieldKey::vendorName, std::string(vendors[pick(3)])); break;
      case 1: m.correct(entry, FieldKey::totalAmount, pick(2) ? std::optional<std::string>("2.00") : std::nullopt); break;
      case 2: m.setStatusFilter(pick(2) ? StatusFilter::needsReview : StatusFilter::all); break;
      case 3: m.setSearch(pick(2) ? "alpha" : ""); break;
      default: p.setSelection({id, ids[pick(ids.size())]}); break;
    }
    const std::set<std::string> selected = p.selection();
    const auto shown = p.rowIDs();
    const QString count = p.shownCountLine();
    AppSettings freshSettings(root.filePath("Velbro.conf"));
    DataPane fresh(m, freshSettings, DataPane::Options{fakes.dialogs, RecordCell::kPreviewDelay});
    fresh.resize(1200, 600);
    fresh.show();
    fresh.sortBy(columnOf("vendor_name"), Qt::AscendingOrder);
    ASSERT_EQ(shown, fresh.rowIDs());
    EXPECT_EQ(count, fresh.shownCountLine());
    for (const std::string& kept : selected) EXPECT_NE(std::find(shown.begin(), shown.end(), kept), shown.end());
    for (int r = 0; r < static_cast<int>(shown.size()); ++r) {
      for (int c = 0; c < p.table()->model()->columnCount(); ++c) {
        EXPECT_EQ(p.table()->model()->index(r, c).data(), fresh.table()->model()->index(r, c).data());
      }
    }
  }
}

// Rows made ahead, while the pane is hidden, are those of the entries when
// it is shown: changes in place, and entries that came, between the read
// and the first show are in them.
TEST_F(DataPaneTest, RowsMadeAheadShowTheEntriesAsTheyAreWhenShown) {
  enum class Change { none, correction, added };
  for (const Change change : {Change::none, Change::correction, Change::added}) {
    const std::string run = std::to_string(static_cast<int>(change));
    SCOPED_TRACE(run);
    pane.reset();
    model.reset();
    AppModel& m = start();
    for (int i = 0; i < 40; ++i) addProcessed("doc" + run + "-" + std::to_string(i) + ".pdf", i % 4 == 0);
    settings = std::make_unique<AppSettings>(root.filePath("Velbro.conf"));
    pane = std::make_unique<DataPane>(m, *settings, DataPane::Options{fakes.dialogs, RecordCell::kPreviewDelay});
    pane->resize(1200, 600);
    m.reload();
    if (change == Change::correction) m.correct(m.entries()[7], FieldKey::vendorName, std::string("Zeta Ltd"));
    if (change == Change::added) {
      addNamed("late.pdf");
      m.reload();
    }
    pane->show();
    AppSettings freshSettings(root.filePath("Fresh.conf"));
    DataPane fresh(m, freshSettings, DataPane::Options{fakes.dialogs, RecordCell::kPreviewDelay});
    fresh.resize(1200, 600);
    fresh.show();
    const auto shown = pane->rowIDs();
    ASSERT_EQ(shown, fresh.rowIDs());
    EXPECT_EQ(pane->shownCountLine(), fresh.shownCountLine());
    for (int r = 0; r < static_cast<int>(shown.size()); ++r) {
      for (int c = 0; c < pane->table()->model()->columnCount(); ++c) {
        EXPECT_EQ(pane->table()->model()->index(r, c).data(), fresh.table()->model()->index(r, c).data());
      }
    }
  }
}

TEST_F(DataPaneTest, ExportsFromTheDataViewCountTheRecordsItShows) {
  // A document that could not be read is listed among the documents but is
  // no record: the pane's export and the palette's agree with the count.
  AppModel& m = start();
  addProcessed("a.pdf", false);
  addProcessed("b.pdf", true);
  addFailed("broken.pdf");
  m.reload();
  m.setSidebar({SidebarItem::Kind::dataTables});
  DataPane& p = show(m);
  EXPECT_EQ(p.shownCountLine(), "2 records \u00B7 1 to review");
  const auto finish = [&](const char* name) {
    fakes.dialogs->finishSave(root.filePath(name).toStdString());
    return m.lastMessage().value_or("");
  };
  // Opened by Space, the pane's menus stand on their first entry, which a
  // reader hears; they open once Space is let go: opened while it was
  // down, Orca left the entry for the window.
  QApplication::setActiveWindow(&p);
  for (const char* name : {"Export", "Columns"}) {
    QToolButton* button = nullptr;
    for (QToolButton* b : p.findChildren<QToolButton*>()) {
      if (b->text() == name) button = b;
    }
    ASSERT_TRUE(button) << name;
    // The pane again the active window once the last menu closed.
    QApplication::setActiveWindow(&p);
    button->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); })) << name;
    EXPECT_FALSE(test::menuOpenedBeforeKeyLetGo(button, Qt::Key_Space)) << name;
    QApplication::setActiveWindow(&p);
    button->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); })) << name;
    const QString heard = test::entryHeardInMenuOpenedBy(button, Qt::Key_Space);
    ASSERT_FALSE(heard.isEmpty()) << name;
    if (QString(name) == "Export") {
      EXPECT_EQ(heard, QStringLiteral("CSV…"));
    }
  }
  p.exportRecords("csv");
  EXPECT_EQ(finish("pane.csv"), "Exported 2 records to pane.csv.");
  CommandPalette::Actions actions;
  actions.dialogs = fakes.dialogs;
  CommandPalette::items(m, actions, "excel")[0].run();
  EXPECT_EQ(finish("palette.xlsx"), "Exported 2 records to palette.xlsx.");
}

TEST_F(DataPaneTest, TabLeavesTheTableWhileArrowsMoveWithinIt) {
  AppModel& m = start();
  addProcessed("a.pdf", false);
  addProcessed("b.pdf", false);
  m.reload();
  DataPane& p = show(m);
  QApplication::setActiveWindow(&p);
  QTableView* table = p.table();
  table->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return table->hasFocus(); }));
  table->setCurrentIndex(table->model()->index(0, columnOf("vendor_name")));
  QTest::keyClick(table, Qt::Key_Right);
  EXPECT_EQ(table->currentIndex().column(), columnOf("document_number"));
  QTest::keyClick(table, Qt::Key_Down);
  EXPECT_EQ(table->currentIndex().row(), 1);
  EXPECT_TRUE(table->hasFocus());

  for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
           {Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Tab, Qt::ControlModifier}}) {
    table->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(table->hasFocus());
    const QModelIndex before = table->currentIndex();
    QTest::keyClick(table, key, modifiers);
    EXPECT_FALSE(table->hasFocus()) << key << " " << modifiers;
    EXPECT_EQ(table->currentIndex(), before);
  }
  // Shift+Tab goes back to the search field above the table.
  table->setFocus(Qt::TabFocusReason);
  QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QString(QApplication::focusWidget()->metaObject()->className()), "QLineEdit");
}

TEST_F(DataPaneTest, ValueColumnsFitTheirContentAndTheVendorTakesTheRest) {
  AppModel& m = start();
  const std::string id = addProcessed("a.pdf", false);
  m.store()->setCorrection(id, FieldKey::issueDate, std::string("2024-12-25"));
  m.store()->setCorrection(id, FieldKey::totalAmount, std::string("1234567.89"));
  m.store()->setCorrection(id, FieldKey::dueDate, std::string("2025-03-18"));
  m.reload();
  DataPane& p = show(m);
  p.resize(1100, 500);
  QTest::qWait(0);
  p.rowIDs();
  // Columns shown after the first fit (the menu, Reset Columns) are fitted too.
  p.setFieldShown(FieldKey::issueDate, false);
  p.setFieldShown(FieldKey::issueDate, true);
  p.setFieldShown(FieldKey::dueDate, true);
  QHeaderView* head = p.table()->horizontalHeader();
  int total = 0;
  for (int c = 0; c < head->count(); ++c) total += head->isSectionHidden(c) ? 0 : head->sectionSize(c);
  EXPECT_EQ(total, p.table()->viewport()->width());

  // A corrected value keeps room for its mark beside the whole text.
  for (const char* column : {"issue_date", "due_date", "total_amount"}) {
    const QModelIndex at = cell(id, column);
    const QString text = at.data(Qt::DisplayRole).toString();
    const FieldKey field = *recordColumns()[static_cast<std::size_t>(columnOf(column))].field;
    const int needed = QFontMetrics(RecordCell::font(field)).horizontalAdvance(text) +
                       2 * RecordCellDelegate::kInset + RecordCellDelegate::kMarkRoom;
    EXPECT_GE(head->sectionSize(columnOf(column)), needed) << column << " " << text.toStdString();
    // As the cell paints it: nothing elided beside the mark.
    const int room = head->sectionSize(columnOf(column)) - 2 * RecordCellDelegate::kInset - RecordCellDelegate::kMarkRoom;
    EXPECT_EQ(QFontMetrics(RecordCell::font(field)).elidedText(text, Qt::ElideRight, room), text) << column;
  }
  // The vendor takes the width the others leave, and follows the table's width.
  const int vendor = head->sectionSize(columnOf("vendor_name"));
  EXPECT_GT(vendor, recordColumns()[1].idealWidth);
  p.resize(1300, 500);
  QTest::qWait(0);
  EXPECT_EQ(head->sectionSize(columnOf("vendor_name")), vendor + 200);
}

TEST_F(DataPaneTest, ColumnChoicesPersistAndResetRestoresDefaults) {
  AppModel& m = start();
  DataPane& p = show(m);
  EXPECT_FALSE(p.columnShown("due_date"));
  EXPECT_TRUE(p.columnShown("status"));
  p.setFieldShown(FieldKey::dueDate, true);
  p.setFieldShown(FieldKey::currency, false);
  QHeaderView* head = p.table()->horizontalHeader();
  head->moveSection(head->visualIndex(columnOf("total_amount")), 0);  // a user's drag

  DataPane& again = show(m);  // a new pane reads the stored choices
  EXPECT_TRUE(again.columnShown("due_date"));
  EXPECT_FALSE(again.columnShown("currency"));
  EXPECT_EQ(again.table()->horizontalHeader()->logicalIndex(0), columnOf("total_amount"));
  auto menu = again.columnsMenu();
  ASSERT_EQ(menu->actions().size(), 12);
  EXPECT_EQ(menu->actions()[3]->text(), "Due date");
  EXPECT_TRUE(menu->actions()[3]->isChecked());
  EXPECT_EQ(menu->actions()[11]->text(), "Reset Columns");

  menu->actions()[11]->trigger();
  EXPECT_FALSE(again.columnShown("due_date"));
  EXPECT_TRUE(again.columnShown("currency"));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(again.table()->horizontalHeader()->logicalIndex(i), i);
  EXPECT_EQ(ColumnSettings::fromJSON(settings->dataColumns().value_or("")), ColumnSettings{});
}

TEST_F(DataPaneTest, ExportAndCopyTakeOnlyTheVisibleSelectionInLibraryOrder) {
  AppModel& m = start();
  const std::string alpha = addNamed("alpha.pdf");
  QThread::msleep(5);
  const std::string beta = addNamed("beta.pdf");
  QThread::msleep(5);
  const std::string gamma = addNamed("gamma.pdf");
  m.reload();
  DataPane& p = show(m);
  p.setSelection({alpha, gamma});
  EXPECT_EQ(p.exportToolTip(), "Export the 2 selected record(s)");
  m.setSearch("a.pdf");  // alpha.pdf and gamma.pdf... and beta.pdf
  EXPECT_EQ(p.selection(), (std::set<std::string>{alpha, gamma}));
  m.setSearch("gamma");  // hides alpha: it leaves the selection and the export
  EXPECT_EQ(p.selection(), (std::set<std::string>{gamma}));
  EXPECT_EQ(p.exportToolTip(), "Export the 1 selected record(s)");
  p.exportRecords("json");
  const std::filesystem::path target = root.filePath("out.json").toStdString();
  fakes.dialogs->finishSave(target);
  EXPECT_EQ(m.lastMessage(), std::optional<std::string>("Exported 1 record to out.json."));

  EXPECT_FALSE(p.recordsJSON({alpha}));  // not among the pane's entries
  m.setSearch({});
  p.setSelection({});
  p.exportRecords("csv");
  fakes.dialogs->finishSave(root.filePath("all.csv").toStdString());
  const std::string csv = fixtures::readFile(root.filePath("all.csv").toStdString());
  // Library order (newest first), whatever the table's sort.
  EXPECT_LT(csv.find("gamma.pdf"), csv.find("beta.pdf"));
  EXPECT_LT(csv.find("beta.pdf"), csv.find("alpha.pdf"));

  p.setSelection({beta});
  QGuiApplication::clipboard()->clear();
  p.table()->setFocus();
  QTest::keySequence(p.table(), QKeySequence::Copy);
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("[")) << copied.toStdString();
  EXPECT_TRUE(copied.contains("\"file\": \"beta.pdf\"")) << copied.toStdString();
  EXPECT_FALSE(copied.contains("alpha.pdf"));
}

TEST_F(DataPaneTest, MenusActOnTheirTargetSet) {
  AppModel& m = start();
  const std::string a = addProcessed("a.pdf", false);
  const std::string b = addProcessed("b.pdf", false);
  m.reload();
  DataPane& p = show(m);
  p.setSelection({a, b});
  auto texts = [](QMenu& menu) {
    QStringList out;
    for (QAction* action : menu.actions()) out << action->text();
    return out;
  };
  auto onSelected = p.contextMenu(cell(a, "status"));
  EXPECT_EQ(texts(*onSelected), (QStringList{"Show Document", "Copy Selected Records", "Export Selected as CSV…"}));
  EXPECT_FALSE(onSelected->actions()[0]->isEnabled());  // two rows: no single document
  onSelected->actions()[2]->trigger();
  fakes.dialogs->finishSave(root.filePath("two.csv").toStdString());
  EXPECT_EQ(m.lastMessage(), std::optional<std::string>("Exported 2 records to two.csv."));

  auto onValue = p.contextMenu(cell(a, "due_date"));
  EXPECT_EQ(onValue->actions()[0]->text(), "Copy Due date");
  EXPECT_FALSE(onValue->actions()[0]->isEnabled());  // no value to copy
  auto onTotal = p.contextMenu(cell(a, "total_amount"));
  onTotal->actions()[0]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "v");  // the canonical value, unformatted
  onTotal->actions()[1]->trigger();
  EXPECT_EQ(m.pendingFieldSelection(), FieldKey::totalAmount);
  EXPECT_EQ(m.selectedDocumentID(), a);
  EXPECT_TRUE(m.reviewingDocument());

  auto onEmpty = p.contextMenu({});
  EXPECT_FALSE(onEmpty->actions()[1]->isEnabled());
  onEmpty->actions()[2]->trigger();
  EXPECT_EQ(fakes.dialogs->saved.size(), 2u);  // an empty list still goes to the panel
}

// Regression: with several rows selected, a double-click opened an arbitrary
// one of them instead of the row that was double-clicked.
TEST_F(DataPaneTest, DoubleClickOpensTheRowDoubleClicked) {
  AppModel& m = start();
  std::vector<std::string> ids;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) ids.push_back(addProcessed(name, false));
  m.reload();
  m.setSidebar({SidebarItem::Kind::dataTables});
  DataPane& p = show(m);
  p.setSelection({ids[0], ids[1], ids[2]});
  const QModelIndex target = cell(ids[1], "status");
  const QPoint at = p.table()->visualRect(target).center();
  QTest::mousePress(p.table()->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
  QTest::mouseDClick(p.table()->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
  EXPECT_EQ(m.selectedDocumentID(), ids[1]);
  EXPECT_TRUE(m.reviewingDocument());
  EXPECT_EQ(m.sidebar().kind, SidebarItem::Kind::all);  // the Data item gives way
  EXPECT_EQ(m.pendingFieldSelection(), std::nullopt);
}

TEST_F(DataPaneTest, PlainClickOnAValueOpensItsFieldShiftOrCtrlOnlySelect) {
  AppModel& m = start();
  const std::string a = addProcessed("a.pdf", false);
  const std::string b = addProcessed("b.pdf", false);
  m.reload();
  m.setSidebar({SidebarItem::Kind::needsReview});
  m.setSidebar({SidebarItem::Kind::all});
  DataPane& p = show(m);
  QWidget* viewport = p.table()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, p.table()->visualRect(cell(a, "status")).center());
  EXPECT_FALSE(m.reviewingDocument());  // the status cell is no record cell
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, p.table()->visualRect(cell(b, "total_amount")).center());
  EXPECT_FALSE(m.reviewingDocument());
  EXPECT_EQ(p.selection(), (std::set<std::string>{a, b}));
  QTest::mouseClick(viewport, Qt::LeftButton, {}, p.table()->visualRect(cell(b, "issue_date")).center());
  EXPECT_TRUE(m.reviewingDocument());
  EXPECT_EQ(m.selectedDocumentID(), b);
  EXPECT_EQ(m.pendingFieldSelection(), FieldKey::issueDate);
}

// Assistive technology reads the table as a table of the shown columns,
// each value cell named by its text with its status word as value, and
// offering "Show in Source", which opens the record on that field.
TEST_F(DataPaneTest, CellsOfferShowInSourceToAssistiveTechnology) {
  AppModel& m = start();
  const std::string a = addProcessed("a.pdf", true);
  const std::string b = addProcessed("b.pdf", false);
  m.reload();
  DataPane& p = show(m);
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(p.table());
  ASSERT_TRUE(table && table->tableInterface());
  EXPECT_EQ(table->role(), QAccessible::Table);
  QAccessibleTableInterface* cells = table->tableInterface();
  ASSERT_EQ(cells->rowCount(), 2);
  const int shown = cells->columnCount();  // the default columns
  EXPECT_EQ(shown, 6);
  // A row of column headers, then the records.
  EXPECT_EQ(table->childCount(), 3 * shown);
  EXPECT_EQ(cells->columnDescription(0), "Status");

  const auto titled = [&](const QString& title) {
    for (int c = 0; c < cells->columnCount(); ++c) {
      if (cells->columnDescription(c) == title) return c;
    }
    return -1;
  };
  const QModelIndex total = cell(a, "total_amount");
  const int column = titled("Total");
  ASSERT_GE(column, 0);
  QAccessibleInterface* value = cells->cellAt(total.row(), column);
  ASSERT_TRUE(value && value->actionInterface() && value->tableCellInterface());
  EXPECT_EQ(value->role(), QAccessible::Cell);
  EXPECT_EQ(value->text(QAccessible::Name), total.data().toString());
  EXPECT_EQ(value->text(QAccessible::Value), "Needs Review");
  EXPECT_EQ(table->indexOfChild(value), (total.row() + 1) * shown + column);
  EXPECT_EQ(table->child((total.row() + 1) * shown + column), value);
  EXPECT_EQ(value->actionInterface()->actionNames(),
            (QStringList{"Show in Source", QAccessibleActionInterface::setFocusAction()}));
  // The status cell is no record cell: it only takes the focus.
  EXPECT_EQ(cells->cellAt(total.row(), 0)->actionInterface()->actionNames(),
            QStringList{QAccessibleActionInterface::setFocusAction()});

  value->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  EXPECT_TRUE(value->tableCellInterface()->isSelected());
  EXPECT_EQ(p.selection(), std::set<std::string>{a});
  EXPECT_FALSE(m.reviewingDocument());
  value->actionInterface()->doAction("Show in Source");
  EXPECT_TRUE(m.reviewingDocument());
  EXPECT_EQ(m.selectedDocumentID(), a);
  EXPECT_EQ(m.pendingFieldSelection(), FieldKey::totalAmount);

  // A shown column more is a column more; new rows are read afresh.
  m.setReviewingDocument(false);
  p.setFieldShown(FieldKey::dueDate, true);
  EXPECT_EQ(cells->columnCount(), shown + 1);
  model->store()->removeDocuments({b});
  m.reload();
  EXPECT_EQ(cells->rowCount(), 1);
  EXPECT_EQ(titled("Total"), column + 1);  // after the due date
  EXPECT_EQ(cells->cellAt(0, column + 1)->text(QAccessible::Name), cell(a, "total_amount").data().toString());
  EXPECT_FALSE(cells->cellAt(1, 0));
}

// Walking the sorted table with the keyboard, the cell assistive technology
// is told of is the cell the keyboard is on, and Return opens that record.
TEST_F(DataPaneTest, TheCellToldIsTheCellWithTheKeyboard) {
  AppModel& m = start();
  struct Record {
    const char *file, *vendor, *number, *total, *currency;
    bool open;
  };
  const std::vector<Record> records{{"c.pdf", "Cobalt", "N-3", "30.00", "EUR", false},
                                    {"a.pdf", "Alder", "N-1", "10.00", "USD", true},
                                    {"b.pdf", "Birch", "N-2", "20.00", "CHF", false}};
  std::map<std::string, std::string> ids;  // by file
  for (const Record& r : records) {
    const StoredDocument doc = model->store()->addDocument(file(r.file).string(), "manual");
    EntryBuilder b(doc.id, doc.path);
    b.processed()
        .field(FieldKey::vendorName, FieldStatus::verified, r.vendor)
        .field(FieldKey::documentNumber, FieldStatus::verified, r.number)
        .field(FieldKey::currency, FieldStatus::verified, r.currency)
        .field(FieldKey::totalAmount, r.open ? FieldStatus::needsReview : FieldStatus::verified, r.total);
    model->store()->saveResult(*b.entry.result, doc.id, "rules");
    ids[r.file] = doc.id;
  }
  m.reload();
  DataPane& p = show(m);
  p.sortBy(columnOf("vendor_name"), Qt::AscendingOrder);
  QApplication::setActiveWindow(&p);
  QTableView* table = p.table();
  test::AccessibilityRecorder recorder;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(table);
  ASSERT_TRUE(iface && iface->tableInterface());
  EXPECT_EQ(iface->text(QAccessible::Name), "All Records");
  const auto told = [&] {
    const auto focus = recorder.from(table, QAccessible::Focus);
    return focus.empty() ? QString() : focus.back().name;
  };
  // Tab in: the table, then the cell the keyboard lands on, Alder's status
  // (first by vendor).
  table->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(QTest::qWaitFor([&] { return told() == "1 field needs review."; })) << told().toStdString();
  ASSERT_EQ(table->currentIndex(), table->model()->index(0, columnOf("status")));
  struct Step {
    Qt::Key key;
    QString said;  // empty: whatever the date column shows
  };
  for (const Step& step : std::vector<Step>{{Qt::Key_Right, "Alder"},
                                            {Qt::Key_Down, "Birch"},
                                            {Qt::Key_Right, "N-2"},
                                            {Qt::Key_Right, ""},
                                            {Qt::Key_Down, ""},
                                            {Qt::Key_Right, "30.00"},
                                            {Qt::Key_Right, "EUR"},
                                            {Qt::Key_Up, "CHF"}}) {
    recorder.clear();
    QTest::keyClick(table, step.key);
    const QModelIndex at = table->currentIndex();
    EXPECT_EQ(told(), at.data(Qt::AccessibleTextRole).toString()) << step.key;
    if (!step.said.isEmpty()) {
      EXPECT_EQ(told(), step.said) << step.key;
    }
  }
  // Birch's currency has the keyboard: Return opens Birch.
  QTest::keyClick(table, Qt::Key_Return);
  ASSERT_TRUE(m.reviewingDocument());
  EXPECT_EQ(m.selectedDocumentID(), ids["b.pdf"]);

  // The columns have header objects, and each cell names its header.
  EXPECT_EQ(iface->child(0)->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(iface->child(0)->text(QAccessible::Name), "Status");
  QAccessibleInterface* total = iface->tableInterface()->cellAt(2, 4);
  ASSERT_TRUE(total && total->tableCellInterface());
  const auto headers = total->tableCellInterface()->columnHeaderCells();
  ASSERT_EQ(headers.size(), 1);
  EXPECT_EQ(headers.front()->text(QAccessible::Name), "Total");
  EXPECT_EQ(iface->indexOfChild(headers.front()), 4);
}

TEST_F(DataPaneTest, PopoverShowsTheCardOfTheRestingCellAndClosesOnLeaving) {
  AppModel& m = start();
  const std::string a = addProcessed("a.pdf", false);
  m.reload();
  DataPane& p = show(m, std::chrono::milliseconds(10));
  p.hover()->hover(cell(a, "vendor_name"));
  ASSERT_TRUE(test::waitFor([&] { return p.popover()->isVisible(); }));
  EXPECT_TRUE(p.popover()->findChild<PreviewCard*>());

  // A factory installed later makes every later card.
  std::optional<FieldKey> asked;
  setSourcePreviewFactory([&](const SourcePreviewRequest& request, QWidget* parent) {
    asked = request.field;
    auto* card = new QWidget(parent);
    card->setObjectName("card");
    return card;
  });
  p.hover()->hover(cell(a, "total_amount"));
  ASSERT_TRUE(test::waitFor([&] { return p.popover()->isVisible(); }));
  EXPECT_EQ(asked, FieldKey::totalAmount);
  EXPECT_TRUE(p.popover()->findChild<QWidget*>("card"));

  p.hover()->hover({});
  EXPECT_FALSE(p.popover()->isVisible());
  setSourcePreviewFactory({});
}

// Near the screen's right and bottom edges the card opens where it fits,
// above and to the left of the cell, whole within the screen's available
// area; in a dark window it is dark.
TEST_F(DataPaneTest, PopoverStaysOnTheScreenAndTakesTheWindowsAppearance) {
  AppModel& m = start();
  const std::string a = addProcessed("a.pdf", false);
  m.reload();
  DataPane& p = show(m, std::chrono::milliseconds(10));
  ui::setWindowPalette(p, ui::darkPalette());
  const QRect screen = p.screen()->availableGeometry();
  const QModelIndex total = cell(a, "currency");
  // The window moves (partly off the screen) until the cell's bottom-right
  // corner is just inside the screen's.
  const QRect before = p.table()->visualRect(total);
  const QPoint corner = p.table()->viewport()->mapToGlobal(before.bottomRight());
  p.move(p.pos() + (screen.bottomRight() - QPoint(4, 4) - corner));
  ASSERT_TRUE(test::waitFor([&] {
    return p.table()->viewport()->mapToGlobal(before.bottomRight()) == screen.bottomRight() - QPoint(4, 4);
  }));
  p.hover()->hover(total);
  ASSERT_TRUE(test::waitFor([&] { return p.popover()->isVisible(); }));
  const QRect card = p.popover()->frameGeometry();
  EXPECT_TRUE(screen.contains(card)) << card.x() << "," << card.y() << " " << card.width() << "x" << card.height();
  const QRect at = p.table()->visualRect(total);
  const QRect cellRect(p.table()->viewport()->mapToGlobal(at.topLeft()), at.size());
  EXPECT_FALSE(card.intersects(cellRect));  // the cell stays in sight
  EXPECT_EQ(p.popover()->palette().color(QPalette::Window), ui::darkPalette().color(QPalette::Window));
  // The appearance changed later is followed too.
  p.hover()->hover({});
  ui::setWindowPalette(p, ui::lightPalette());
  p.hover()->hover(total);
  ASSERT_TRUE(test::waitFor([&] { return p.popover()->isVisible(); }));
  EXPECT_EQ(p.popover()->palette().color(QPalette::Window), ui::lightPalette().color(QPalette::Window));
}

// Every mark of the table (the status symbols, the mark of a value
// confirmed by the user) stands at 3:1 from its row in both appearances,
// the row selected or not.
TEST_F(DataPaneTest, MarksStandOutFromTheirRowsInBothAppearances) {
  AppModel& m = start();
  const std::string done = addProcessed("a.pdf", false);
  const std::string open = addProcessed("b.pdf", true);
  m.reload();
  for (const LibraryEntry& e : m.entries()) {
    if (e.id() == open) {
      ASSERT_TRUE(m.correct(e, FieldKey::vendorName, "Acme"));
    }
  }
  DataPane& p = show(m);
  for (const bool dark : {false, true}) {
    const QPalette palette = dark ? ui::darkPalette() : ui::lightPalette();
    ui::setWindowPalette(p, palette);
    QCoreApplication::processEvents();
    for (const bool selected : {false, true}) {
      const QColor ground = palette.color(selected ? QPalette::Highlight : QPalette::Base);
      int marks = 0;
      for (const auto& [id, column] : std::vector<std::pair<std::string, const char*>>{
               {done, "status"}, {open, "status"}, {open, "vendor_name"}}) {
        SCOPED_TRACE(::testing::Message() << (dark ? "dark " : "light ") << column << (selected ? " selected" : ""));
        const QModelIndex at = cell(id, column);
        for (const QColor& fill : test::PaintedTexts::fillsOf(*p.table(), at, selected, p.table()->visualRect(at).size())) {
          if (fill.rgb() == ground.rgb()) continue;
          EXPECT_GE(ui::contrastRatio(fill, ground), 3.0) << fill.name().toStdString() << " on " << ground.name().toStdString();
          ++marks;
        }
      }
      EXPECT_GE(marks, 3);
    }
  }
}

// The card grows once its excerpt is in (a page crop is much taller than
// the progress bar it replaces): it is placed again then, below the cell
// where it fits, else above, for every row of a table as tall as the
// screen, whole within the available area and clear of the cell.
TEST_F(DataPaneTest, PopoverIsPlacedAgainOnceItsCardGrowsForEveryRow) {
  AppModel& m = start();
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(addProcessed("r" + std::to_string(i) + ".pdf", false));
  m.reload();
  DataPane& p = show(m, std::chrono::milliseconds(10));
  const QRect screen = p.screen()->availableGeometry();
  p.setGeometry(screen);
  QWidget* card = nullptr;
  setSourcePreviewFactory([&](const SourcePreviewRequest&, QWidget* parent) {
    card = new QWidget(parent);
    card->setFixedSize(340, 60);
    return card;
  });
  const int grown = screen.height() * 2 / 5;
  int rows = 0;
  for (const std::string& id : ids) {
    const QModelIndex at = cell(id, "vendor_name");
    const QRect rect = p.table()->visualRect(at);
    if (!p.table()->viewport()->rect().contains(rect)) continue;
    ++rows;
    SCOPED_TRACE(::testing::Message() << "row at " << rect.y());
    p.hover()->hover(at);
    ASSERT_TRUE(test::waitFor([&] { return p.popover()->isVisible() && card; }));
    card->setFixedHeight(grown);
    ASSERT_TRUE(test::waitFor([&] { return p.popover()->height() >= grown; }));
    QCoreApplication::processEvents();
    const QRect shown = p.popover()->frameGeometry();
    const QRect cellRect(p.table()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    EXPECT_TRUE(screen.contains(shown)) << shown.y() << " " << shown.height();
    EXPECT_FALSE(shown.intersects(cellRect)) << shown.y() << " " << shown.height();
    p.hover()->hover({});
    card = nullptr;
  }
  EXPECT_GT(rows, 10);
  setSourcePreviewFactory({});
}

}  // namespace
}  // namespace velbro
