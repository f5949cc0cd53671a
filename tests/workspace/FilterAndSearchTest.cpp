/*
 * Tests that the status filter bar and the library search field stay tied to one shared AppModel.
 * Segment labels carry a count only where it is nonzero, counted over the list the sidebar picked.
 * Several bars follow the model's single filter, and the search field and the model's search text
 * mirror each other both ways.
 */
#include "app/workspace/LibrarySearchField.h"
#include "app/workspace/StatusFilterBar.h"

#include "support/WorkspaceFixture.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace velbro {
namespace {

class FilterAndSearchTest : public test::WorkspaceFixture {};

TEST_F(FilterAndSearchTest, SegmentTextsCarryNonZeroCounts) {
  AppModel& m = start();
  StatusFilterBar bar(m);
  // With no documents yet, no segment shows a count.
  EXPECT_EQ(bar.control()->segments(), (QStringList{"All", "Verified", "Needs Review", "Duplicates"}));
  addProcessed("a.pdf", true, "manual", "h1");
  addProcessed("b.pdf", true, "manual", "h1");
  addProcessed("c.pdf", true);
  addProcessed("d.pdf", false);
  m.reload();
  // b.pdf is a later copy of a.pdf and leaves the review queue.
  EXPECT_EQ(bar.control()->segments(), (QStringList{"All", "Verified", "Needs Review 2", "Duplicates 2"}));
}

// Regression: a flow's list of 2,000 documents offered "Needs Review 5881",
// the library's count, and showed 1,261 when picked. A segment counts what
// it shows of the list the sidebar picked.
TEST_F(FilterAndSearchTest, SegmentCountsAreThoseOfTheListShown) {
  AppModel& m = start();
  StatusFilterBar bar(m);
  const std::string flow = addFlow("Inbox", true);
  addProcessed("a.pdf", true, "manual", "h1");
  addProcessed("b.pdf", true, flow, "h1");
  addProcessed("c.pdf", true, flow);
  addProcessed("d.pdf", false, flow, "h2");
  addProcessed("e.pdf", false, "manual", "h2");
  addProcessed("f.pdf", true);
  m.reload();
  // Worked counts for the whole library: review holds a, c and f, since b is a later copy of a.
  // Duplicates are a, b (h1) and d, e (h2), so 4. Within the flow, review holds only c, and
  // duplicates are b and d. Within Needs Review, only a has a copy.
  const std::pair<SidebarItem, QStringList> cases[] = {
      {SidebarItem{}, {"All", "Verified", "Needs Review 3", "Duplicates 4"}},
      {SidebarItem::flow(flow), {"All", "Verified", "Needs Review 1", "Duplicates 2"}},
      {SidebarItem{SidebarItem::Kind::needsReview}, {"All", "Verified", "Needs Review 3", "Duplicates 1"}},
  };
  for (const auto& [sidebar, segments] : cases) {
    SCOPED_TRACE(segments.join(" ").toStdString());
    m.setSidebar(sidebar);
    EXPECT_EQ(bar.control()->segments(), segments);
    for (const StatusFilter filter : {StatusFilter::needsReview, StatusFilter::duplicates}) {
      m.setStatusFilter(filter);
      // An absent count is read as zero, so the label's number must equal the rows the filter
      // actually leaves visible.
      EXPECT_EQ(StatusFilterBar::count(m, filter).value_or(0), static_cast<std::int64_t>(m.visibleEntryPointers().size()));
    }
    // Resetting to All keeps the next sidebar case from starting under a leftover filter.
    m.setStatusFilter(StatusFilter::all);
  }
}

TEST_F(FilterAndSearchTest, TwoBarsShareTheModelsFilter) {
  AppModel& m = start();
  StatusFilterBar list(m), data(m);
  // Segment 2 is "Needs Review" and 3 is "Duplicates", in the order checked above.
  list.control()->click(2);
  EXPECT_EQ(m.statusFilter(), StatusFilter::needsReview);
  EXPECT_EQ(data.control()->current(), 2);
  data.control()->click(3);
  EXPECT_EQ(list.control()->current(), 3);
}

TEST_F(FilterAndSearchTest, SearchFieldEditsClearsAndLeavesOnEscape) {
  AppModel& m = start();
  QWidget window;
  auto* field = new LibrarySearchField(m, &window);
  window.show();
  window.activateWindow();
  // Typed keys reach the field only in an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->edit()->setFocus();
  QTest::keyClicks(field->edit(), " ");
  EXPECT_EQ(m.search(), " ");
  EXPECT_FALSE(field->clearButton()->isHidden());  // a single space still offers clearing
  field->clearButton()->click();
  EXPECT_EQ(m.search(), "");
  EXPECT_TRUE(field->clearButton()->isHidden());

  m.setSearch("acme");  // a change made elsewhere shows in the field
  EXPECT_EQ(field->edit()->text(), "acme");
  // Escape both clears the search and gives up focus.
  QTest::keyClick(field->edit(), Qt::Key_Escape);
  EXPECT_EQ(m.search(), "");
  EXPECT_FALSE(field->edit()->hasFocus());
}

}  // namespace
}  // namespace velbro
