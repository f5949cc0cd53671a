/*
 * Tests how library entries become document rows and how the DocumentList widget shows them for a
 * running AppModel. DocumentRow's static helpers combine an entry with a DocumentRowContext
 * (locale, flows, pending jobs, queued paths, duplicate ids). From these they produce the title,
 * subtitle, amount, badge, origin and symbol. The list tests drive the model through the workspace
 * fixture's helpers, the fake engine listener and the fake desktop. They check titles, empty
 * states, selection, keys, menus, row heights, painted contrast and the accessibility tree.
 * Several tests require a list updated in place to equal one built afresh from the same model.
 */
#include "app/workspace/DocumentList.h"
#include "app/workspace/DocumentRow.h"
#include "app/workspace/StatusFilterBar.h"

#include "app/ui/Style.h"
#include "support/Contrast.h"
#include "support/WorkspaceFixture.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <set>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

namespace velbro {
namespace {

using test::EntryBuilder;
using Badge = DocumentRow::Badge;

// The default context has the given locale and one flow, "flow-1", which the origin cases look up.
// Pending jobs, queued paths and duplicates stay at their defaults.
DocumentRowContext context(std::string locale = "en_US") {
  DocumentRowContext c;
  c.localeName = std::move(locale);
  Flow inbox;
  inbox.id = "flow-1";
  inbox.name = "Supplier inbox";
  c.flows = {inbox};
  return c;
}

TEST(DocumentRowTest, AmountShowsOnlyATrustedCurrencyInTheLocalesFormat) {
  struct Case {
    const char* locale;
    std::optional<std::string> total;
    std::optional<FieldStatus> currency;  // none: no currency at all
    bool confirmed;
    QString amount;
  };
  // Each case gives a locale, the total text, the currency status (nullopt: no currency field),
  // whether the user corrected the currency, and the expected text. The code appears only when the
  // currency is verified or confirmed. A non-numeric total gives the dash and drops the currency
  // too.
  const Case cases[] = {
      {"en_US", "1234.5", FieldStatus::verified, false, "1,234.50 EUR"},
      {"en_US", "1234.5", FieldStatus::needsReview, false, "1,234.50"},
      {"en_US", "1234.5", FieldStatus::needsReview, true, "1,234.50 EUR"},  // confirmed by the user
      {"de_DE", "1234.5", FieldStatus::verified, false, "1.234,50 EUR"},
      {"de_DE", "-7", std::nullopt, false, "-7,00"},
      {"en_US", std::nullopt, FieldStatus::verified, false, "\u2014"},
      {"en_US", "twelve", FieldStatus::verified, false, "\u2014"},  // no number: no currency either
  };
  for (const Case& c : cases) {
    EntryBuilder b("d1");
    b.processed().field(FieldKey::totalAmount, FieldStatus::verified, c.total);
    // A missing currency is stored with status missing and no value.
    b.field(FieldKey::currency, c.currency.value_or(FieldStatus::missing), c.currency ? "EUR" : std::optional<std::string>());
    // A user correction lets a currency still marked needsReview show its code.
    if (c.confirmed) b.corrected(FieldKey::currency, "EUR");
    EXPECT_EQ(DocumentRow::amountOf(b, c.locale), c.amount) << c.locale << " " << c.total.value_or("none");
  }
}

TEST(DocumentRowTest, SubtitleOriginSymbolAndBadgeByPrecedence) {
  EntryBuilder plain("d1", "/in/scan 7.pdf");
  plain.processed()
      .field(FieldKey::documentNumber, FieldStatus::verified, "INV-7")
      .field(FieldKey::issueDate, FieldStatus::verified, "2026-03-05");
  // The number and an ISO-form date are joined by a middle dot, with the date written for the
  // en_US locale.
  EXPECT_EQ(DocumentRow::subtitleOf(plain, false, "en_US"), "INV-7 \u00B7 Mar 5, 2026");
  EntryBuilder oddDate = plain;
  oddDate.field(FieldKey::issueDate, FieldStatus::verified, "5.3.2026");
  EXPECT_EQ(DocumentRow::subtitleOf(oddDate, false, "en_US"), "INV-7");  // a date of another form is left out
  EntryBuilder bare("d2", "/in/bare.pdf");
  bare.processed()
      .field(FieldKey::documentNumber, FieldStatus::missing, std::nullopt)
      .field(FieldKey::issueDate, FieldStatus::missing, std::nullopt)
      .field(FieldKey::vendorName, FieldStatus::missing, std::nullopt);
  // With no number, date or vendor, the title and subtitle fall back to the file name. Only two of
  // the three missing fields count toward review.
  const DocumentRow bareRow = DocumentRow::make(bare, context());
  EXPECT_EQ(bareRow.title, "bare.pdf");
  EXPECT_EQ(bareRow.subtitle, "bare.pdf");
  EXPECT_EQ(bareRow.fileName, "bare.pdf");
  EXPECT_EQ(bareRow.badge, Badge::review);  // missing core fields need review
  EXPECT_EQ(bareRow.badgeText(), "2 to review");
  EXPECT_EQ(bareRow.accessibilityStatus(), "2 fields to review");

  EntryBuilder failed("d3", "/in/broken.pdf");
  // A failed result takes precedence over missing fields. The badge is unreadable, the subtitle is
  // the file name without its extension, and the amount is the dash.
  failed.processed().failed().field(FieldKey::totalAmount, FieldStatus::missing, std::nullopt);
  const DocumentRow failedRow = DocumentRow::make(failed, context());
  EXPECT_EQ(failedRow.subtitle, "broken");
  EXPECT_EQ(failedRow.badge, Badge::unreadable);
  EXPECT_EQ(failedRow.accessibilityStatus(), "Could not read");
  EXPECT_EQ(failedRow.amount, "\u2014");

  EntryBuilder waiting("d4", "/in/new.eml");
  DocumentRowContext busy = context();
  busy.pendingJobs = 1;
  // An entry with no result counts as processing while the context reports a pending job.
  const DocumentRow waitingRow = DocumentRow::make(waiting, busy);
  EXPECT_EQ(waitingRow.subtitle, "Processing…");
  EXPECT_EQ(waitingRow.badge, Badge::processing);
  EXPECT_EQ(waitingRow.symbol, "doc.richtext");
  // Neither running nor queued and no result (a full disk stopped the
  // engine): never the green check, a neutral state of its own.
  const DocumentRow unread = DocumentRow::make(waiting, context());
  EXPECT_EQ(unread.badge, Badge::notProcessed);
  EXPECT_EQ(unread.badgeText(), "Not processed");
  EXPECT_EQ(unread.badgeLabel(), "");
  EXPECT_EQ(unread.accessibilityStatus(), "Not processed");
  // Its job waits in the store's queue: waiting, whatever the engine said.
  DocumentRowContext queued = context();
  // processing holds document paths, not ids. A path in the set makes the row processing even with
  // no pending jobs.
  queued.processing = std::make_shared<const std::set<std::string>>(std::set<std::string>{"/in/new.eml"});
  EXPECT_EQ(DocumentRow::make(waiting, queued).badge, Badge::processing);

  DocumentRowContext dups = context();
  // duplicates holds entry ids, and an id in it takes precedence over the verified badge.
  dups.duplicates = std::make_shared<const LibraryViews::IDSet>(LibraryViews::IDSet{"d1"});
  EXPECT_EQ(DocumentRow::make(plain, dups).badge, Badge::duplicate);
  EXPECT_EQ(DocumentRow::make(plain, dups).accessibilityStatus(), "Duplicate");

  // A flow id absent from the context's flows gets the same origin as a manual document, while
  // quick_extract has its own label.
  const std::pair<std::string, QString> origins[] = {
      {"manual", "Local document"}, {"flow-1", "Supplier inbox"}, {"flow-gone", "Local document"},
      {"quick_extract", "Quick Extract"}};
  for (const auto& [source, origin] : origins) {
    EntryBuilder e("d5");
    e.source(source);
    EXPECT_EQ(DocumentRow::originOf(e, context().flows), origin) << source;
  }
  // The added line ends with the origin after a middle dot.
  EXPECT_TRUE(DocumentRow::make(plain, context()).added.endsWith(" \u00B7 Local document"));

  const std::pair<DocumentFormat, std::string> symbols[] = {
      {DocumentFormat::pdf, "doc.richtext"}, {DocumentFormat::unknown, "doc.richtext"}, {DocumentFormat::eml, "envelope"},
      {DocumentFormat::text, "text.alignleft"}, {DocumentFormat::xml, "chevron.left.forwardslash.chevron.right"}};
  for (const auto& [format, symbol] : symbols) {
    EntryBuilder e("d6");
    e.processed();
    // The format is set on the result directly. unknown shares the pdf symbol.
    e.entry.result->format = format;
    EXPECT_EQ(DocumentRow::symbolOf(e), symbol);
  }
}

TEST(DocumentRowTest, AccessibilitySummaryNamesTheAmountOnlyWithATotal) {
  EntryBuilder e("d1", "/in/a.pdf");
  // A total field, even a non-numeric one, adds a third part, the dash. With the total missing,
  // that part is left out.
  e.processed().field(FieldKey::totalAmount, FieldStatus::verified, "x").field(FieldKey::vendorName, FieldStatus::verified, "ACME");
  EXPECT_EQ(DocumentRow::make(e, context()).accessibilitySummary(), "ACME, v, \u2014");
  e.field(FieldKey::totalAmount, FieldStatus::missing, std::nullopt);
  EXPECT_EQ(DocumentRow::make(e, context()).accessibilitySummary(), "ACME, v");
}

// Keeps the list in the fixture so TearDown can destroy it before the base fixture's model and
// fakes.
class DocumentListTest : public test::WorkspaceFixture {
 protected:
  std::unique_ptr<DocumentList> list;

  DocumentList& show(AppModel& m) {
    // Each call replaces any earlier list. At 700 px wide, the filters sit side by side.
    list = std::make_unique<DocumentList>(m, fakes.desktop);
    list->resize(700, 600);
    list->show();
    return *list;
  }
  // The list was built on the fixture's model, so it is reset first.
  void TearDown() override {
    list.reset();
    WorkspaceFixture::TearDown();
  }
};

TEST_F(DocumentListTest, TitlesCountsAndEmptyStatesFollowTheSidebarOnly) {
  AppModel& m = start();
  DocumentList& l = show(m);
  EXPECT_EQ(l.shownTitle(), "All Documents");
  EXPECT_EQ(l.shownSubtitle(), "0 documents");
  ASSERT_TRUE(l.shownEmptyState());
  EXPECT_EQ(l.shownEmptyState()->title, "No documents");
  EXPECT_EQ(l.shownEmptyState()->symbol, "tray");

  addProcessed("a.pdf", false);
  m.reload();
  EXPECT_EQ(l.shownSubtitle(), "1 document");
  EXPECT_FALSE(l.shownEmptyState());
  // A search with no hits falls back to the library's empty texts.
  m.setSearch("nothing like this");  // a search that finds nothing shows the library's texts
  EXPECT_EQ(l.shownSubtitle(), "0 documents");
  EXPECT_EQ(l.shownEmptyState()->description, "Drop PDF, EML or e-invoice XML files here, or press Ctrl+O.");
  m.setSearch({});

  m.setSidebar({SidebarItem::Kind::needsReview});
  EXPECT_EQ(l.shownTitle(), "Needs Review");
  EXPECT_EQ(l.shownEmptyState()->title, "Nothing to review");
  EXPECT_EQ(l.shownEmptyState()->symbol, "checkmark.seal");

  const std::string flow = addFlow("Inbox", true);
  m.reload();
  m.setSidebar(SidebarItem::flow(flow));
  EXPECT_EQ(l.shownTitle(), "Inbox");
  EXPECT_FALSE(l.automationSettingsButton()->isHidden());
  // Clicking the button takes the model out of showing the flow's documents.
  l.automationSettingsButton()->click();
  EXPECT_FALSE(m.showingFlowDocuments());
  // An unknown flow id gets the generic title, but still the flow's empty-state text.
  m.setSidebar(SidebarItem::flow("deleted"));
  EXPECT_EQ(l.shownTitle(), "Automation");
  EXPECT_EQ(l.shownEmptyState()->description,
            "New PDF, EML and e-invoice files in this folder appear here automatically.");
  // The templates item keeps the list on the All Documents title and hides the flow button.
  m.setSidebar({SidebarItem::Kind::templates});
  EXPECT_EQ(l.shownTitle(), "All Documents");
  EXPECT_TRUE(l.automationSettingsButton()->isHidden());
  EXPECT_EQ(DocumentList::subtitle(12), "12 documents");
}

// A row names the flow that found its document: a renamed flow is named
// anew; a flow's other changes keep the rows as they were.
TEST_F(DocumentListTest, RowsNameTheirFlowAsItIsNamedNow) {
  AppModel& m = start();
  DocumentList& l = show(m);
  const std::string flow = addFlow("Inbox", true);
  addProcessed("a.pdf", false, flow);
  m.reload();
  ASSERT_TRUE(l.row(0).added.endsWith("Inbox")) << l.row(0).added.toStdString();
  // Disabling the flow is saved and reloaded, yet the row's origin text stays as it was.
  Flow f = m.flows().front();
  f.enabled = false;
  m.store()->saveFlow(f);
  m.reload();
  EXPECT_TRUE(l.row(0).added.endsWith("Inbox"));
  f.name = "Post";
  m.store()->saveFlow(f);
  m.reload();
  EXPECT_TRUE(l.row(0).added.endsWith("Post")) << l.row(0).added.toStdString();
}

TEST_F(DocumentListTest, SelectionIsTheModelsAndSurvivesAReload) {
  AppModel& m = start();
  addProcessed("a.pdf", false);
  const std::string b = addProcessed("b.pdf", true);
  m.reload();
  DocumentList& l = show(m);
  const auto ids = l.rowIDs();
  // The list's row order is its own, so b's row is looked up.
  const int row = ids[0] == b ? 0 : 1;
  // Setting the view's current index writes the selection into the model.
  l.view()->setCurrentIndex(l.view()->model()->index(row, 0));
  EXPECT_EQ(m.selectedDocumentID(), b);
  // After a reload, the view selects b's row again from the id the model kept.
  m.reload();
  EXPECT_EQ(m.selectedDocumentID(), b);
  ASSERT_EQ(l.view()->selectionModel()->selectedIndexes().size(), 1);
  EXPECT_EQ(l.view()->selectionModel()->selectedIndexes().front().row(), row);
  m.setSelectedDocumentID(std::nullopt);
  EXPECT_TRUE(l.view()->selectionModel()->selectedIndexes().isEmpty());
}

// Regression: Delete removed the selected document while a search hid it,
// deleting its confirmed values without the user seeing which one.
TEST_F(DocumentListTest, DeleteAndReturnIgnoreASelectionTheSearchHides) {
  AppModel& m = start();
  const std::string a = addProcessed("alpha.pdf", false);
  addProcessed("beta.pdf", false);
  m.reload();
  DocumentList& l = show(m);
  m.setSelectedDocumentID(a);
  m.setSearch("beta");
  // a stays selected but is hidden by the search. Delete must leave both entries and the
  // selection.
  l.view()->setFocus();
  QTest::keyClick(l.view(), Qt::Key_Delete);
  EXPECT_EQ(m.entries().size(), 2u);
  EXPECT_EQ(m.selectedDocumentID(), a);
  // Return opens the row the keys are on, which a reader was told of, not
  // the hidden selection.
  l.view()->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  QTest::keyClick(l.view(), Qt::Key_Return);
  EXPECT_FALSE(m.reviewingDocument());
  EXPECT_EQ(m.selectedDocumentID(), a);
  // Return opens the current row and moves the model's selection to it.
  l.view()->selectionModel()->setCurrentIndex(l.view()->model()->index(0, 0), QItemSelectionModel::NoUpdate);
  QTest::keyClick(l.view(), Qt::Key_Return);
  EXPECT_TRUE(m.reviewingDocument());
  EXPECT_NE(m.selectedDocumentID(), a);
  m.setReviewingDocument(false);
  m.setSelectedDocumentID(a);

  m.setSearch({});
  // With the search cleared, a is visible again and Return opens it for review.
  QTest::keyClick(l.view(), Qt::Key_Return);
  EXPECT_TRUE(m.reviewingDocument());
  m.setReviewingDocument(false);
  QTest::keyClick(l.view(), Qt::Key_Delete);
  EXPECT_EQ(m.entries().size(), 1u);
  EXPECT_FALSE(m.selectedDocumentID());  // removing the selection clears it
  QTest::keyClick(l.view(), Qt::Key_Return);  // nothing selected: nothing happens
  EXPECT_FALSE(m.reviewingDocument());
}

TEST_F(DocumentListTest, RowMenuRevealsOpensRemovesAndReviews) {
  AppModel& m = start();
  const std::string a = addProcessed("a.pdf", false);
  m.reload();
  DocumentList& l = show(m);
  // Actions are addressed by position, and empty texts are separators. Indexes 0, 2, 3 and 5 are
  // review, reveal, open and remove.
  auto menu = l.contextMenu(0);
  QStringList texts;
  for (QAction* action : menu->actions()) texts << action->text();
  EXPECT_EQ(texts, (QStringList{"Review Document", "", "Show in Files", "Open Original", "", "Remove from Velbro"}));
  menu->actions()[2]->trigger();
  menu->actions()[3]->trigger();
  ASSERT_EQ(fakes.desktop->revealed.size(), 1u);
  EXPECT_EQ(fakes.desktop->revealed[0].filename(), "a.pdf");
  EXPECT_EQ(fakes.desktop->opened.size(), 1u);
  menu->actions()[0]->trigger();
  EXPECT_EQ(m.selectedDocumentID(), a);
  EXPECT_TRUE(m.reviewingDocument());
  menu->actions()[5]->trigger();
  EXPECT_TRUE(m.entries().empty());
  // Row -1 stands for empty space: the menu is still built, with review disabled.
  EXPECT_FALSE(l.contextMenu(-1)->actions()[0]->isEnabled());  // empty space: nothing to review
}

// Regression: a removal the library refused (read-only, a full disk) was
// dropped without a word; the row simply stayed.
TEST_F(DocumentListTest, ARemovalTheLibraryRefusesIsTold) {
  AppModel& m = start();
  addProcessed("a.pdf", false);
  m.reload();
  // A trigger that aborts every delete on documents makes the store's removal fail with this
  // message.
  m.store()->writer().write([](Connection& db) {
    db.execute("CREATE TRIGGER refuse BEFORE DELETE ON documents BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  });
  DocumentList& l = show(m);
  l.contextMenu(0)->actions()[5]->trigger();
  EXPECT_EQ(m.entries().size(), 1u);
  EXPECT_EQ(m.lastMessage(), "The document could not be removed: database or disk is full");
}

// A line wider than the row takes a second line and no more, and a row's
// height follows the width: a wide list shows the same row on one line.
TEST_F(DocumentListTest, LongLinesWrapToASecondLineOnlyWhereTheWidthCallsForIt) {
  AppModel& m = start();
  const std::string words = "Quarterly maintenance invoice for the north warehouse cooling plant and the loading bay ";
  const std::string longer = addProcessed(words + "doors.pdf", false);
  const std::string longest = addProcessed(words + words + "doors and the yard lights in March.pdf", false);
  const std::string brief = addProcessed("a.pdf", false);
  m.reload();
  DocumentList& l = show(m);
  l.resize(450, 600);
  const auto ids = l.rowIDs();
  // Forces a layout before reading a row's height, so a resize just made is already applied.
  const auto height = [&](const std::string& id) {
    l.view()->doItemsLayout();
    const int row = static_cast<int>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    return l.view()->visualRect(l.view()->model()->index(row, 0)).height();
  };
  // At 450 px the short name takes one line and the long one wraps. The one twice as long is still
  // capped at two lines.
  const int oneLine = height(brief), wrapped = height(longer);
  EXPECT_GT(wrapped, oneLine);
  EXPECT_EQ(height(longest), wrapped);  // twice as long: still two lines
  // At 4000 px every title fits on one line, so each height equals the one-line height.
  l.resize(4000, 600);
  EXPECT_EQ(height(longer), oneLine);
  EXPECT_EQ(height(longest), oneLine);
  l.resize(450, 600);
  EXPECT_EQ(height(longer), wrapped);

  // An entry that changes is measured again, by itself or in a read of
  // what changed; the others keep their measure.
  const auto entry = [&](const std::string& id) {
    return *std::find_if(m.entries().begin(), m.entries().end(), [&](const LibraryEntry& e) { return e.id() == id; });
  };
  // correct must succeed here. A vendor name two phrases long makes only that row wrap.
  ASSERT_TRUE(m.correct(entry(brief), FieldKey::vendorName, words + words));
  EXPECT_GT(height(brief), oneLine);
  ASSERT_TRUE(m.correct(entry(brief), FieldKey::vendorName, std::string("Short GmbH")));
  // After the reverse correction and a reload, the brief row is back to one line and the wrapped
  // row keeps its height.
  m.reload();
  EXPECT_EQ(height(brief), oneLine);
  EXPECT_EQ(height(longer), wrapped);
}

// Corrections, running jobs, filters, searches and new documents update the
// rows they touch in place: the list shows what a list made afresh shows,
// row heights included, and keeps its selection. A new document's row is
// inserted at its place, the current row and the scroll position staying.
TEST_F(DocumentListTest, RowsUpdatedInPlaceAreWhatAFreshListShows) {
  AppModel& m = start();
  std::vector<std::string> ids;
  // Twelve processed documents, every third marked for review. The thirteenth is stored with no
  // result, so it can show the processing badges.
  for (int i = 0; i < 12; ++i) ids.push_back(addProcessed("doc" + std::to_string(i) + ".pdf", i % 3 == 0));
  ids.push_back(m.store()->addDocument(file("waiting.pdf").string(), "manual").id);  // no result yet
  m.reload();
  DocumentList& l = show(m);
  l.resize(450, 600);
  // The tester checks every signal of the view's model for consistency and stops the test at the
  // first violation.
  QAbstractItemModelTester tester(l.view()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  // A fixed seed makes the 100 steps the same on every run.
  std::mt19937 random(38);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::string words = "Quarterly maintenance invoice for the north warehouse cooling plant ";
  int resets = 0;
  // Counts model resets, so the new-document step can require insertions rather than a reset.
  QObject::connect(l.view()->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  const auto idAt = [&](const QModelIndex& index) {
    return index.isValid() ? l.rowIDs()[static_cast<std::size_t>(index.row())] : std::string();
  };
  for (int step = 0; step < 100; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::string& id = ids[pick(ids.size())];
    const LibraryEntry entry = *std::find_if(m.entries().begin(), m.entries().end(),
                                             [&](const LibraryEntry& e) { return e.id() == id; });
    // Values 0 to 6 pick a change; 7 falls to default and selects the picked document.
    switch (pick(8)) {
      case 0: m.correct(entry, FieldKey::vendorName, pick(2) ? words + words : "Short GmbH"); break;
      case 1: m.correct(entry, FieldKey::totalAmount, pick(2) ? std::optional<std::string>("2.00") : std::nullopt); break;
      case 2: m.setStatusFilter(pick(2) ? StatusFilter::needsReview : StatusFilter::all); break;
      case 3: m.setSearch(pick(2) ? "doc1" : ""); break;
      case 4: {
        // Toggles the document's job through an engine event. The model applies it asynchronously,
        // hence the wait.
        const bool start = !m.processing().contains(entry.document.path);
        engine->listener({start ? EngineEvent::Kind::jobStarted : EngineEvent::Kind::jobFinished, entry.document.path});
        ASSERT_TRUE(test::waitFor([&] { return m.processing().contains(entry.document.path) == start; }));
        break;
      }
      case 5: {
        // Alternates the pending count between 0 and 2 through a queueChanged event.
        const std::int64_t pending = m.pendingJobs() > 0 ? 0 : 2;
        engine->listener({EngineEvent::Kind::queueChanged, {}, {}, {}, pending});
        ASSERT_TRUE(test::waitFor([&] { return m.pendingJobs() == pending; }));
        break;
      }
      case 6: {
        // Half the time the selection is dropped first, the only case in which the scroll value
        // must stay.
        if (pick(2)) m.setSelectedDocumentID(std::nullopt);
        QScrollBar* scroll = l.view()->verticalScrollBar();
        scroll->setValue(scroll->maximum() / 2);
        const std::string current = idAt(l.view()->currentIndex());
        const int value = scroll->value(), resetsBefore = resets;
        std::string name;
        // Adds one to three documents straight to the store, yet only the last name is announced
        // by the engine event.
        for (int n = 1 + static_cast<int>(pick(3)); n > 0; --n) {
          name = "doc" + std::to_string(step) + "-" + std::to_string(n) + ".pdf";
          ids.push_back(addProcessed(name, pick(2) == 0));
        }
        // As a watched folder's jobs end: the model reads what changed in
        // the background.
        engine->listener({EngineEvent::Kind::jobFinished, file(name).string()});
        ASSERT_TRUE(test::waitFor([&] {
          return std::any_of(m.entries().begin(), m.entries().end(), [&](const LibraryEntry& e) { return e.id() == ids.back(); });
        }));
        l.rowIDs();
        EXPECT_EQ(resets, resetsBefore) << "new documents set the rows anew";
        EXPECT_EQ(idAt(l.view()->currentIndex()), current);
        if (!m.selectedDocumentID()) {
          EXPECT_EQ(scroll->value(), value);
        }
        break;
      }
      default: m.setSelectedDocumentID(id); break;
    }
    // A list built from the model's current state is the reference. The updated list must match it
    // row by row, heights included.
    DocumentList fresh(m, fakes.desktop);
    fresh.resize(450, 600);
    fresh.show();
    const auto shown = l.rowIDs();
    ASSERT_EQ(shown, fresh.rowIDs());
    for (int r = 0; r < static_cast<int>(shown.size()); ++r) {
      const DocumentRow row = l.row(r), expected = fresh.row(r);
      EXPECT_EQ(row.title, expected.title);
      EXPECT_EQ(row.subtitle, expected.subtitle);
      EXPECT_EQ(row.badge, expected.badge);
      EXPECT_EQ(row.reviewCount, expected.reviewCount);
      EXPECT_EQ(l.view()->visualRect(l.view()->model()->index(r, 0)).height(),
                fresh.view()->visualRect(fresh.view()->model()->index(r, 0)).height());
    }
    const auto selected = l.view()->selectionModel()->selectedIndexes();
    // Exactly one index is selected when the model's selected id is among the shown rows, none
    // otherwise.
    const auto at = std::find(shown.begin(), shown.end(), m.selectedDocumentID().value_or(""));
    ASSERT_EQ(selected.size(), at == shown.end() ? 0 : 1);
    if (at != shown.end()) {
      EXPECT_EQ(selected.front().row(), at - shown.begin());
    }
  }
}

// At start a library larger than its first page shows its first rows while
// the whole is read; the whole then takes their place with nothing lost and
// the selection kept, and the count shows only then.
TEST_F(DocumentListTest, StartShowsTheFirstPageThenTheWholeLibrary) {
  start();
  std::vector<std::string> added;
  for (int i = 0; i < 5; ++i) added.push_back(addProcessed("doc-" + std::to_string(i) + ".pdf", i % 2 == 0));
  model.reset();

  // Holds the background read of the whole library, so the model first delivers only a first page
  // of 2 entries.
  test::HeldWholeRead held(seams);
  seams.firstPage = 2;
  model = std::make_unique<AppModel>(seams);
  bool started = false;
  QObject::connect(model.get(), &AppModel::started, [&] { started = true; });
  DocumentList& l = show(*model);
  ASSERT_TRUE(test::waitFor([&] { return !model->entries().empty(); }));
  const auto page = l.rowIDs();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_FALSE(model->libraryComplete());
  // The count stays blank until the library is complete.
  EXPECT_EQ(l.shownSubtitle(), "");
  // A selection made on the first page must survive the switch to the whole library.
  model->setSelectedDocumentID(page[1]);

  held.release();
  ASSERT_TRUE(test::waitFor([&] { return started; }));
  EXPECT_TRUE(model->libraryComplete());
  auto whole = l.rowIDs();
  ASSERT_EQ(whole.size(), added.size());
  // Each first-page id is still present after the switch.
  for (const std::string& id : page) EXPECT_NE(std::find(whole.begin(), whole.end(), id), whole.end());
  EXPECT_EQ(model->selectedDocumentID(), page[1]);
  const auto selected = l.view()->selectionModel()->selectedIndexes();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(whole[static_cast<std::size_t>(selected.front().row())], page[1]);
  EXPECT_EQ(l.shownSubtitle(), "5 documents");
  std::sort(whole.begin(), whole.end());
  std::sort(added.begin(), added.end());
  EXPECT_EQ(whole, added);
}

// Regression: as the whole library took the first page's place at start,
// the list painted empty until Qt's delayed layout of its rows.
TEST_F(DocumentListTest, TheWholeLibraryTakesTheFirstPagesPlaceWithoutAnEmptyPaint) {
  start();
  for (int i = 0; i < 5; ++i) addProcessed("doc-" + std::to_string(i) + ".pdf", i % 2 == 0);
  model.reset();
  seams.firstPage = 2;
  model = std::make_unique<AppModel>(seams);
  DocumentList& l = show(*model);
  std::optional<QImage> painted;
  // Connected after the list's own handler: the list has taken the library.
  QObject::connect(model.get(), &AppModel::started, [&] { painted = l.view()->viewport()->grab().toImage(); });
  ASSERT_TRUE(test::waitFor([&] { return painted.has_value(); }));
  ASSERT_EQ(l.rowIDs().size(), 5u);
  const QColor base = l.view()->palette().color(QPalette::Base);
  bool drawn = false;
  // Any pixel that differs from the Base colour means rows were drawn.
  for (int y = 0; y < painted->height() && !drawn; ++y) {
    for (int x = 0; x < painted->width() && !drawn; ++x) drawn = painted->pixelColor(x, y) != base;
  }
  EXPECT_TRUE(drawn) << "the list painted empty";
}

// Regression: at the first Tab the list showed no focus, and the first Down
// selected the second row.
TEST_F(DocumentListTest, TabShowsTheKeyboardsPlaceAndTheFirstDownSelectsTheFirstRow) {
  AppModel& m = start();
  addProcessed("a.pdf", false);
  addProcessed("b.pdf", false);
  m.reload();
  DocumentList& l = show(m);
  l.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&l));
  // Focus is cleared first so the setFocus below arrives as if by Tab.
  l.view()->clearFocus();
  const QRect first = l.view()->visualRect(l.view()->model()->index(0, 0));
  const QImage before = l.view()->viewport()->grab().toImage().copy(first);
  l.view()->setFocus(Qt::TabFocusReason);
  // The first row must look different once focused, while nothing is selected.
  EXPECT_NE(l.view()->viewport()->grab().toImage().copy(first), before);
  EXPECT_FALSE(m.selectedDocumentID());  // focus alone selects nothing
  // With no current row, the first Down lands on row 0, not row 1.
  QTest::keyClick(l.view(), Qt::Key_Down);
  EXPECT_EQ(m.selectedDocumentID(), l.rowIDs()[0]);
  QTest::keyClick(l.view(), Qt::Key_Down);
  EXPECT_EQ(m.selectedDocumentID(), l.rowIDs()[1]);
}

// Every format's symbol stands at 3:1 from its row in either appearance,
// the row selected or not (the theme's envelope is near-white), and keeps
// its shape: drawn in one colour it is an outline, not a filled blob, and
// each format has its own (an e-invoice's code symbol is no PDF's page).
TEST_F(DocumentListTest, FormatSymbolsStandOutFromTheirRowsAndKeepTheirShape) {
  AppModel& m = start();
  for (const auto& [name, format] : std::vector<std::pair<std::string, DocumentFormat>>{
           {"a.eml", DocumentFormat::eml}, {"b.txt", DocumentFormat::text},
           {"c.xml", DocumentFormat::xml}, {"d.pdf", DocumentFormat::pdf}}) {
    // Stores one document per format directly and saves a processed result carrying that format.
    const StoredDocument doc = model->store()->addDocument(file(name).string(), "manual");
    EntryBuilder b(doc.id, doc.path);
    b.processed();
    b.entry.result->format = format;
    model->store()->saveResult(*b.entry.result, doc.id, "rules");
  }
  m.reload();
  DocumentList& l = show(m);
  std::vector<QImage> looks;  // light, unselected
  for (const bool dark : {false, true}) {
    ui::setWindowPalette(l, dark ? ui::darkPalette() : ui::lightPalette());
    for (int row = 0; row < 4; ++row) {
      for (const bool selected : {false, true}) {
        SCOPED_TRACE(::testing::Message() << (dark ? "dark" : "light") << " row " << row << (selected ? " selected" : ""));
        if (selected) m.setSelectedDocumentID(l.rowIDs()[static_cast<std::size_t>(row)]);
        else m.setSelectedDocumentID(std::nullopt);
        QCoreApplication::processEvents();
        const QRect at = l.view()->visualRect(l.view()->model()->index(row, 0));
        const QImage shown = l.view()->viewport()->grab().toImage();
        // The symbol's frame at the row's top-left; the row's ground beside it.
        const QRect symbol(at.left() + 10, at.top() + 6, 22, 22);
        const QColor ground = shown.pixelColor(at.left() + 40, at.bottom() - 5);
        // best starts at 1, the lowest contrast ratio, and keeps the strongest pixel found.
        double best = 1;
        for (int y = symbol.top(); y <= symbol.bottom(); ++y) {
          for (int x = symbol.left(); x <= symbol.right(); ++x)
            best = std::max(best, ui::contrastRatio(shown.pixelColor(x, y), ground));
        }
        EXPECT_GE(best, 3.0);
        // The shape checks run only in the light, unselected look, giving one image per format.
        if (dark || selected) continue;
        // The share of the symbol's box it covers, and its look.
        QRect box;
        // box becomes the bounding rectangle of every pixel at 3:1 or more.
        for (int y = symbol.top(); y <= symbol.bottom(); ++y) {
          for (int x = symbol.left(); x <= symbol.right(); ++x) {
            if (ui::contrastRatio(shown.pixelColor(x, y), ground) >= 3.0) box |= QRect(x, y, 1, 1);
          }
        }
        int covered = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
          for (int x = box.left(); x <= box.right(); ++x) covered += ui::contrastRatio(shown.pixelColor(x, y), ground) >= 3.0;
        }
        // An outline covers under 70% of its box. In a 20 by 20 box, for example, 20*20*7/10 =
        // 280, so at most 279 pixels may pass.
        EXPECT_LT(covered, box.width() * box.height() * 7 / 10) << covered << " of " << box.width() << "x" << box.height();
        looks.push_back(shown.copy(symbol));
      }
    }
  }
  // Four images, one per format, and every pair must differ.
  ASSERT_EQ(looks.size(), 4u);
  for (std::size_t a = 0; a < looks.size(); ++a) {
    for (std::size_t b = a + 1; b < looks.size(); ++b) EXPECT_NE(looks[a], looks[b]) << a << " " << b;
  }
}

// A row's status mark (the check of a verified document, the triangle of
// an unreadable one) stands at 3:1 from its row in both appearances, the
// row selected or not.
TEST_F(DocumentListTest, StatusMarksStandOutFromTheirRows) {
  AppModel& m = start();
  addProcessed("a.pdf", false);
  const StoredDocument broken = model->store()->addDocument(file("b.pdf").string(), "manual");
  EntryBuilder b(broken.id, broken.path);
  b.processed().failed();
  model->store()->saveResult(*b.entry.result, broken.id, "rules");
  m.reload();
  DocumentList& l = show(m);
  for (const bool dark : {false, true}) {
    const QPalette palette = dark ? ui::darkPalette() : ui::lightPalette();
    ui::setWindowPalette(l, palette);
    QCoreApplication::processEvents();
    for (const bool selected : {false, true}) {
      // The ground is the palette's Highlight for a selected row, Base otherwise.
      const QColor ground = palette.color(selected ? QPalette::Highlight : QPalette::Base);
      int marks = 0;
      for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(::testing::Message() << (dark ? "dark" : "light") << " row " << row << (selected ? " selected" : ""));
        const QModelIndex at = l.view()->model()->index(row, 0);
        // Each painted fill other than the ground counts as a mark and must reach 3:1 against it.
        for (const QColor& fill : test::PaintedTexts::fillsOf(*l.view(), at, selected, l.view()->visualRect(at).size())) {
          if (fill.rgb() == ground.rgb()) continue;
          EXPECT_GE(ui::contrastRatio(fill, ground), 3.0) << fill.name().toStdString() << " on " << ground.name().toStdString();
          ++marks;
        }
      }
      // The two rows together must give at least two marks: the verified check and the unreadable
      // triangle.
      EXPECT_GE(marks, 2);
    }
  }
}

// Each row is one item named and valued as the user reads it, offering
// "Open Review" and selection; the items follow a reload.
TEST_F(DocumentListTest, RowsOfferOpenReviewToAssistiveTechnology) {
  AppModel& m = start();
  addProcessed("a.pdf", false);
  addProcessed("b.pdf", true);
  m.reload();
  DocumentList& l = show(m);
  const auto ids = l.rowIDs();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(l.view());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), 2);
  for (int i = 0; i < 2; ++i) {
    QAccessibleInterface* row = list->child(i);
    ASSERT_TRUE(row && row->actionInterface());
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), l.row(i).accessibilitySummary());
    EXPECT_EQ(row->text(QAccessible::Value), l.row(i).accessibilityStatus());
    EXPECT_EQ(list->indexOfChild(row), i);
    EXPECT_EQ(row->actionInterface()->actionNames(),
              (QStringList{"Open Review", QAccessibleActionInterface::setFocusAction()}));
  }
  // The focus action selects without opening review; Open Review both selects and opens.
  list->child(1)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  EXPECT_EQ(m.selectedDocumentID(), ids[1]);
  EXPECT_TRUE(list->child(1)->state().selected);
  EXPECT_FALSE(m.reviewingDocument());
  list->child(0)->actionInterface()->doAction("Open Review");
  EXPECT_EQ(m.selectedDocumentID(), ids[0]);
  EXPECT_TRUE(m.reviewingDocument());

  m.setReviewingDocument(false);
  // After a removal and reload, the tree has one child and asking for index 1 gives null.
  m.store()->removeDocuments({ids[0]});
  m.reload();
  ASSERT_EQ(list->childCount(), 1);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), l.row(0).accessibilitySummary());
  EXPECT_FALSE(list->child(1));
}

TEST_F(DocumentListTest, FiltersStackWhenTheyDoNotFitSideBySide) {
  AppModel& m = start();
  DocumentList& l = show(m);
  EXPECT_FALSE(l.filtersStacked());
  l.resize(300, 600);
  EXPECT_TRUE(l.filtersStacked());
  l.resize(900, 600);
  EXPECT_FALSE(l.filtersStacked());
}

// Beside a column that may still give way, the list is never narrower
// than its status filter, also once the counts have made it wider.
TEST_F(DocumentListTest, TheInspectorGivesWayBeforeTheStatusFilterIsCut) {
  AppModel& m = start();
  QSplitter split(Qt::Horizontal);
  // The splitter takes ownership of both widgets. The inspector's 260 px minimum and the
  // non-collapsible children leave the widths to be shared out.
  auto* documents = new DocumentList(m, fakes.desktop);
  auto* inspector = new QWidget;
  inspector->setMinimumWidth(260);
  split.addWidget(documents);
  split.addWidget(inspector);
  split.setChildrenCollapsible(false);
  split.setSizes({200, 400});
  split.resize(640, 500);
  split.show();
  for (int i = 0; i < 12; ++i) addProcessed("doc" + std::to_string(i) + ".pdf", true);
  m.reload();
  auto* filter = documents->findChild<StatusFilterBar*>();
  ASSERT_TRUE(filter);
  // Waits for the counts to widen the filter: four buttons, the third reading Needs Review 12. The
  // list must be at least 20 px wider than the filter's hint, and the filter no narrower than its
  // hint.
  ASSERT_TRUE(test::waitFor([&] {
    QApplication::processEvents();
    return documents->width() >= filter->sizeHint().width() + 20 && filter->width() >= filter->sizeHint().width() &&
           filter->findChildren<QToolButton*>().size() == 4 &&
           filter->findChildren<QToolButton*>()[2]->text() == "Needs Review 12";
  }));
}

}  // namespace
}  // namespace velbro
