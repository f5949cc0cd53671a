/*
 * Tests the activity log list and the flow workspace page against a model started by the shared
 * workspace fixture. ActivityTest adds a helper that writes FlowExecution entries straight into
 * the model's store, each dated a given number of seconds in the past. The tests call reload
 * afterwards so the model and the widgets built on it see those entries. The Activity tests check
 * the text helpers (flow names, subtitles, durations, relative times per locale) and the
 * HistoryList rows, highlighting, accessibility and copying. FlowPageTest checks FlowWorkspace's
 * state, review count, recent activity, folder warning and editor reuse.
 */
#include "app/pages/ActivityList.h"

#include "app/pages/FlowEditor.h"
#include "app/pages/FlowWorkspace.h"
#include "support/WorkspaceFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace velbro {
namespace {

using Outcome = FlowExecution::Outcome;
using namespace std::chrono_literals;

// Extends the workspace fixture with a timestamp helper and a log helper; FlowPageTest derives
// from it unchanged so it can use both.
class ActivityTest : public test::WorkspaceFixture {
 protected:
  // Now is cast to milliseconds before the seconds are subtracted, so the result has millisecond
  // precision; at(30) is 30 s before the current millisecond.
  Timestamp at(int secondsAgo) {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) -
           std::chrono::seconds(secondsAgo);
  }
  // A larger secondsAgo makes an older entry, and the lists show entries newest first. Entries
  // reach the store only, so each test calls reload before it checks the model or a widget.
  void log(std::optional<std::string> flow, std::optional<std::string> document, const std::string& name,
           Outcome outcome, int secondsAgo, std::optional<std::string> detail = {},
           std::optional<double> ms = {}) {
    // Argument order for FlowExecution is flow, document, name, outcome, detail, duration in ms,
    // then time.
    model->store()->log(FlowExecution(std::move(flow), std::move(document), name, outcome, std::move(detail), ms,
                                      at(secondsAgo)));
  }
};

TEST_F(ActivityTest, FlowTextNamesManualLiveAndRemovedFlows) {
  AppModel& m = start();
  const std::string live = addFlow("Inbox", true);
  // The model is reloaded after the flow is added so that flowName can find the flow by its id.
  m.reload();
  EXPECT_EQ(Activity::flowName(m, std::nullopt), "Added manually");
  EXPECT_EQ(Activity::flowName(m, live), "Flow Inbox");
  // An id that no flow in the model has reads as a removed flow, while nullopt reads as a manual
  // addition.
  EXPECT_EQ(Activity::flowName(m, std::string("gone")), "Removed flow");
  const FlowExecution withDetail(live, std::nullopt, "a.pdf", Outcome::failed, "encrypted");
  // The subtitle joins the flow text and the detail with " · ".
  EXPECT_EQ(Activity::subtitle(m, withDetail), "Flow Inbox · encrypted");
  // The fields left to review read by their titles, as elsewhere in the window.
  const FlowExecution open(live, std::nullopt, "a.pdf", Outcome::needsReview, "tax_amount, currency, odd");
  // Known field keys are replaced by their titles in the given locale, and an unknown key ("odd")
  // stays as written; the order of the keys is kept.
  EXPECT_EQ(Activity::detail(open, "en_US"), "Sales tax, Currency, odd");
  EXPECT_EQ(Activity::subtitle(m, open), "Flow Inbox · Sales tax, Currency, odd");
}

TEST_F(ActivityTest, DurationsAndTimesReadAsTheLogShowsThem) {
  // Durations are rounded to whole milliseconds: 12.6 gives 13 and 0.2 gives 0.
  EXPECT_EQ(Activity::duration(12.6), "13 ms");
  EXPECT_EQ(Activity::duration(0.2), "0 ms");
  const Timestamp now = at(0);
  // Each offset is paired with its en_US text; 26 hours reads as "yesterday" rather than as hours,
  // and 72 hours as "3 days ago".
  const std::pair<std::chrono::seconds, const char*> cases[] = {
      {0s, "now"},
      {5min, "5 minutes ago"},
      {3h, "3 hours ago"},
      {24h + 2h, "yesterday"},
      {72h, "3 days ago"},
  };
  for (const auto& [ago, text] : cases) {
    // Passing now explicitly keeps the result independent of the clock; the offset in seconds is
    // printed on a failure.
    EXPECT_EQ(Activity::relativeTime(now - ago, now, "en_US"), text) << ago.count();
  }
  // Each time in its own locale, also when the locales take turns.
  for (int turn = 0; turn < 2; ++turn) {
    // The locales alternate twice, so formatting for one locale must not carry over into the next
    // call.
    EXPECT_EQ(Activity::relativeTime(now - 5min, now, "de_DE"), "vor 5 Minuten");
    EXPECT_EQ(Activity::relativeTime(now - 5min, now, "en_US"), "5 minutes ago");
    // Only that the two date formats differ is checked, not their exact text.
    EXPECT_NE(Activity::dateTime(now, "de_DE"), Activity::dateTime(now, "en_US"));
  }
  EXPECT_EQ(Activity::outcomeTitle(Outcome::needsReview), "Needs Review");
}

TEST_F(ActivityTest, RowsListTheLogAndHighlightEveryRowOfTheChosenDocument) {
  AppModel& m = start();
  HistoryList empty(m);
  // With nothing logged, the list shows its empty state.
  EXPECT_TRUE(empty.showsEmptyState());

  // Newest first, the rows are a.pdf verified (10 s ago), broken.pdf (20 s ago) and a.pdf needing
  // review (30 s ago), so rows 0 and 2 belong to doc-1.
  log(std::nullopt, std::string("doc-1"), "a.pdf", Outcome::needsReview, 30);
  log(std::nullopt, std::nullopt, "broken.pdf", Outcome::failed, 20);
  log(std::nullopt, std::string("doc-1"), "a.pdf", Outcome::verified, 10);
  m.reload();
  HistoryList list(m);
  EXPECT_FALSE(list.showsEmptyState());
  ASSERT_EQ(list.rowCount(), 3);
  // A reader hears the list's name and, for each row, its outcome (a mark)
  // with the file and its flow and time (painted).
  QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list.list());
  EXPECT_EQ(rows->text(QAccessible::Name), "Activity");
  ASSERT_GE(rows->childCount(), 3);
  // Child 1 is the middle row, broken.pdf; its name joins the file name and the outcome title.
  EXPECT_EQ(rows->child(1)->text(QAccessible::Name), "broken.pdf, Failed");
  // The description starts with the flow text for an entry without a flow, followed by the time.
  EXPECT_TRUE(rows->child(1)->text(QAccessible::Description).startsWith("Added manually, "))
      << rows->child(1)->text(QAccessible::Description).toStdString();
  // Choosing a row selects its document and highlights every row of that document, here rows 0 and
  // 2.
  list.choose(0);
  EXPECT_EQ(m.selectedDocumentID(), "doc-1");
  EXPECT_TRUE(list.highlighted(0));
  EXPECT_FALSE(list.highlighted(1));
  EXPECT_TRUE(list.highlighted(2));
  // A row without a document clears the selection.
  list.choose(1);
  // Row 1 has no document, so choosing it leaves no selection and no highlight.
  EXPECT_EQ(m.selectedDocumentID(), std::nullopt);
  EXPECT_FALSE(list.highlighted(0));
}

// Shown, the list follows the log at once; hidden, it is right again when
// shown, its selection's rows highlighted.
TEST_F(ActivityTest, RowsFollowTheLogShownOrShownAgain) {
  AppModel& m = start();
  HistoryList list(m);
  // The list is sized and shown so that it is visible when the first entry is logged.
  list.resize(400, 300);
  list.show();
  log(std::nullopt, std::string("doc-1"), "a.pdf", Outcome::verified, 30);
  m.reload();
  // While the list is shown, reload alone brings it up to date.
  ASSERT_EQ(list.rowCount(), 1);
  // While the list is hidden, two entries are added and the selection changes; the list has to
  // match all of this once it is shown again.
  list.hide();
  log(std::nullopt, std::nullopt, "b.pdf", Outcome::failed, 20);
  log(std::nullopt, std::string("doc-1"), "c.pdf", Outcome::needsReview, 10);
  m.reload();
  m.setSelectedDocumentID("doc-1");
  list.show();
  // After showing, the rows are c.pdf (10 s ago), b.pdf (20 s ago) and a.pdf (30 s ago); rows 0
  // and 2 belong to doc-1.
  ASSERT_EQ(list.rowCount(), 3);
  EXPECT_EQ(list.list()->item(0)->text(), "c.pdf");
  EXPECT_TRUE(list.highlighted(0));
  EXPECT_FALSE(list.highlighted(1));
  EXPECT_TRUE(list.highlighted(2));
}

// The row cuts a long detail to one line; the copy key and the row's menu
// give it whole, the fields by their titles, and leave the clipboard alone
// for a row without one.
TEST_F(ActivityTest, TheCopyKeyAndTheRowMenuCopyAnEntrysDetail) {
  AppModel& m = start();
  // A long detail, so the test can tell the whole text from the one-line text drawn in the row.
  const std::string reason = "encrypted: document is password protected and no password was given for it";
  log(std::nullopt, std::nullopt, "locked.pdf", Outcome::failed, 30, reason);
  log(std::nullopt, std::nullopt, "open.pdf", Outcome::needsReview, 20, std::string("tax_amount, iban"));
  log(std::nullopt, std::nullopt, "plain.pdf", Outcome::verified, 10);
  m.reload();
  HistoryList list(m);
  ASSERT_EQ(list.rowCount(), 3);
  // A known clipboard text shows whether a copy replaced it.
  QGuiApplication::clipboard()->setText("before");
  list.list()->setCurrentRow(0);  // newest first: plain.pdf, without a detail
  QTest::keySequence(list.list(), QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  // The first action of the row's menu is disabled when the row has no detail.
  EXPECT_FALSE(list.contextMenu(0)->actions().front()->isEnabled());

  // Row 2 is the oldest entry, locked.pdf, whose detail is the full reason.
  list.list()->setCurrentRow(2);
  QTest::keySequence(list.list(), QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(reason));
  // Row 1 is open.pdf; its detail keys are copied by their titles, "Sales tax, IBAN".
  auto menu = list.contextMenu(1);
  EXPECT_EQ(menu->actions().front()->text(), "Copy Detail");
  menu->actions().front()->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Sales tax, IBAN");
  // The menu copied row 1 while the current row stays 2.
  EXPECT_EQ(list.list()->currentRow(), 2);  // copying moved nothing
}

class FlowPageTest : public ActivityTest {};

TEST_F(FlowPageTest, StateReviewCountAndRecentActivity) {
  AppModel& m = start();
  const std::string id = addFlow("Inbox", true);
  // The flow's folder exists, so no folder warning is expected.
  QDir().mkpath(root.filePath("Inbox"));
  // Only open.pdf should count toward the review count of 1: done.pdf is added with false,
  // manual.pdf has no flow, settled.pdf gets a correction, and copy.pdf shares "same" with the
  // earlier first.pdf.
  addProcessed("open.pdf", true, id);
  addProcessed("done.pdf", false, id);
  addProcessed("manual.pdf", true);
  // An open field with a correction no longer counts, nor one of a later
  // copy, which Needs Review leaves to its first copy.
  const std::string settled = addProcessed("settled.pdf", true, id);
  m.store()->setCorrection(settled, FieldKey::totalAmount, "1.00");
  addProcessed("first.pdf", true, "manual", "same");
  addProcessed("copy.pdf", true, id, "same");
  m.reload();

  FlowWorkspace page(m, fakes.platform());
  // The flow added above is the only one, so it is at the front.
  page.setFlow(m.flows().front());
  EXPECT_EQ(page.stateText(), "Active");
  EXPECT_EQ(page.reviewCountText(), "1");
  EXPECT_FALSE(page.showsFolderWarning());
  // With no run of this flow logged, the recent list holds only the kNoActivity placeholder.
  EXPECT_EQ(page.activityTitles(), QStringList{FlowWorkspace::kNoActivity});

  // Twenty runs of this flow, f0 the oldest (100 s ago) to f19 the newest (81 s ago), plus a newer
  // manual entry; the page keeps eight, newest first, and skips the manual one.
  for (int i = 0; i < 20; ++i) log(id, std::nullopt, "f" + std::to_string(i) + ".pdf", Outcome::verified, 100 - i);
  log(std::nullopt, std::nullopt, "elsewhere.pdf", Outcome::failed, 1);
  m.reload();
  // setFlow is not called again, so the page follows the reload by itself.
  const QStringList titles = page.activityTitles();
  ASSERT_EQ(titles.size(), 8);
  EXPECT_EQ(titles.front(), "f19.pdf — Verified");

  // The button switches the model to showing this flow's documents.
  page.showDocumentsButton()->click();
  EXPECT_TRUE(m.showingFlowDocuments());

  Flow paused = m.flows().front();
  paused.enabled = false;
  // updateFlow alone, without setFlow, updates the state text.
  m.updateFlow(paused);
  EXPECT_EQ(page.stateText(), "Paused");
}

// The window redraws the page at every change of the model: the activity
// is made again only when other files came.
TEST_F(FlowPageTest, RecentActivityIsMadeAgainOnlyWhenItChanged) {
  AppModel& m = start();
  const std::string id = addFlow("Inbox", true);
  log(id, std::nullopt, "a.pdf", Outcome::verified, 20);
  m.reload();
  FlowWorkspace page(m, fakes.platform());
  page.setFlow(m.flows().front());
  // QPointer becomes null once its label is deleted, so a null pointer later shows that the list
  // was rebuilt.
  auto names = [&] {
    std::vector<QPointer<QLabel>> out;
    for (QLabel* label : page.findChild<QWidget*>("RecentActivity")->findChildren<QLabel*>()) out.emplace_back(label);
    return out;
  };
  const auto before = names();
  ASSERT_FALSE(before.empty());
  // This entry has no flow, so neither the reload nor the repeated setFlow should rebuild this
  // flow's labels.
  log(std::nullopt, std::nullopt, "manual.pdf", Outcome::verified, 10);  // another flow's file
  m.reload();
  page.setFlow(m.flows().front());
  // Runs pending deferred deletions, so labels scheduled with deleteLater are really gone before
  // the pointers are checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& label : before) EXPECT_TRUE(label) << "made again without a change";
  // A new run of this flow has to rebuild the list, newest first.
  log(id, std::nullopt, "b.pdf", Outcome::failed, 5);
  m.reload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page.activityTitles(), (QStringList{"b.pdf — Failed", "a.pdf — Verified"}));
}

// Each recent item is a stop of the keys, read as an entry of a list by its
// file, outcome, detail and time, and not offered as something to select.
TEST_F(FlowPageTest, RecentActivityItemsAreReachedByTabAndReadWhole) {
  AppModel& m = start();
  const std::string id = addFlow("Inbox", true);
  log(id, std::nullopt, "a.pdf", Outcome::verified, 20);
  log(id, std::nullopt, "b.pdf", Outcome::needsReview, 10, "total_amount");
  m.reload();
  FlowWorkspace page(m, fakes.platform());
  page.setFlow(m.flows().front());
  page.resize(800, 600);
  // The page is shown and exposed so that Tab really moves the focus.
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  page.showDocumentsButton()->setFocus();
  QStringList reached, descriptions;
  // Tabs at most 60 times and stops after two activity items; any other focus stops are passed
  // over.
  for (int i = 0; i < 60 && reached.size() < 2; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->objectName() == "activityItem") {
      QAccessibleInterface* item = QAccessible::queryAccessibleInterface(focus);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->role(), QAccessible::ListItem);
      EXPECT_TRUE(item->state().focused);
      // The item can take focus but is not offered as selectable.
      EXPECT_FALSE(item->state().selectable);
      EXPECT_EQ(item->parent()->role(), QAccessible::List);
      EXPECT_EQ(item->parent()->text(QAccessible::Name), "Recent Activity");
      reached << item->text(QAccessible::Name);
      descriptions << item->text(QAccessible::Description);
    }
  }
  // Items are reached newest first.
  EXPECT_EQ(reached, (QStringList{"b.pdf, Needs Review", "a.pdf, Verified"}));
  ASSERT_EQ(descriptions.size(), 2);
  // The detail "total_amount" reads by its title "Total", followed by ". " and the time.
  EXPECT_TRUE(descriptions[0].startsWith("Total. ")) << descriptions[0].toStdString();
  EXPECT_FALSE(descriptions[1].isEmpty());  // its time
}

TEST_F(FlowPageTest, AMissingFolderShowsTheWarningUntilItIsBack) {
  AppModel& m = start();
  addFlow("Gone", true);  // its folder was never made
  m.reload();
  FlowWorkspace page(m, fakes.platform());
  page.setFlow(m.flows().front());
  // The folder of the flow "Gone" was never created, so the warning shows.
  EXPECT_TRUE(page.showsFolderWarning());
  QDir().mkpath(root.filePath("Gone"));
  // Reload alone, without setFlow, rechecks the folder and removes the warning.
  m.reload();
  EXPECT_FALSE(page.showsFolderWarning());
}

TEST_F(FlowPageTest, TheEditorIsKeptForTheSameFlowAndRenewedForAnother) {
  AppModel& m = start();
  addFlow("A", true);
  addFlow("B", true);
  m.reload();
  FlowWorkspace page(m, fakes.platform());
  page.setFlow(m.flows()[0]);
  // The editor pointer is kept so the test can compare it: the same flow keeps the object, and
  // another flow replaces it with an editor for that flow's id.
  FlowEditor* first = page.editor();
  page.setFlow(m.flows()[0]);
  EXPECT_EQ(page.editor(), first);
  page.setFlow(m.flows()[1]);
  EXPECT_NE(page.editor(), first);
  EXPECT_EQ(page.editor()->flow().id, m.flows()[1].id);
}

}  // namespace
}  // namespace velbro
