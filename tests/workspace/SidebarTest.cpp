/*
 * Tests the workspace sidebar against a live AppModel from the WorkspaceFixture. The checks cover
 * its rows, counts and badges, its flow rows and their menu, keyboard and reader behaviour, and
 * the colours of its secondary texts. Each test gets the model from start(), adds flows and
 * processed documents through the fixture, reloads, then builds a Sidebar over the model with the
 * fake desktop and a watch-folder callback. The sidebar shows the model's selection and counts and
 * writes choices back to it. So tests check both sides: sidebar.row() for what a row shows, and
 * m.sidebar(), the filter and the search for what a choice did.
 */
#include "app/workspace/Sidebar.h"
#include "app/workspace/StatusFilterBar.h"

#include "support/AccessibilityRecorder.h"
#include "support/WorkspaceFixture.h"

#include "app/ui/Style.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace velbro {
namespace {

using K = SidebarItem::Kind;

// An empty subclass so TEST_F can name the fixture; start(), addFlow, addProcessed, model, seams
// and fakes all come from WorkspaceFixture.
class SidebarTest : public test::WorkspaceFixture {};

TEST_F(SidebarTest, EmptyLibraryShowsZeroCountsAndPausedFooter) {
  AppModel& m = start();
  Sidebar sidebar(m, fakes.desktop, {});
  // titles() lists every row in order, the headings Library, Automations and Workspace and the
  // Watch a Folder… row among the places.
  EXPECT_EQ(sidebar.titles(), (QStringList{"Library", "All Documents", "Needs Review", "Automations",
                                           "Watch a Folder…", "Activity", "Workspace", "Data", "Templates"}));
  for (K kind : {K::all, K::needsReview, K::templates}) {
    const auto row = sidebar.row({kind});
    ASSERT_TRUE(row);
    // On an empty library a counted row shows "0", not an absent count.
    EXPECT_EQ(row->count, QString("0"));
    EXPECT_FALSE(row->highlighted);
  }
  // Activity has no count at all, so a count is optional and absent differs from "0".
  EXPECT_FALSE(sidebar.row({K::history})->count);
  // With no enabled flow the footer reads paused.
  EXPECT_EQ(sidebar.status()->shownText(), "Automations paused");
}

TEST_F(SidebarTest, CountsBadgesAndFlowRowsFollowTheLibrary) {
  AppModel& m = start();
  const std::string watched = addFlow("Inbox", true);
  const std::string idle = addFlow("Archive", true);
  const std::string a = addProcessed("a.pdf", true, watched);
  addProcessed("b.pdf", false, watched);
  addProcessed("c.pdf", true);
  m.reload();
  Sidebar sidebar(m, fakes.desktop, {});
  // Looks up the model's entry by id and dereferences find_if unchecked, so the id must be among
  // m.entries().
  const auto entry = [&](const std::string& id) {
    return *std::find_if(m.entries().begin(), m.entries().end(), [&](const LibraryEntry& e) { return e.id() == id; });
  };
  EXPECT_EQ(sidebar.row({K::all})->count, QString("3"));
  // Two of the three documents count as needing review, a.pdf among them, as the correction below
  // shows.
  EXPECT_EQ(sidebar.row({K::needsReview})->count, QString("2"));
  // Highlighted with a count above zero, unlike the "0" rows of the empty library.
  EXPECT_TRUE(sidebar.row({K::needsReview})->highlighted);
  // A flow's badge counts all its documents; an empty flow shows none.
  EXPECT_EQ(sidebar.row(SidebarItem::flow(watched))->count, QString("2"));
  // A flow row gets no count rather than "0", unlike the fixed places.
  EXPECT_FALSE(sidebar.row(SidebarItem::flow(idle))->count);
  // The symbol of an enabled flow; a paused one shows "folder", as the menu test shows.
  EXPECT_EQ(sidebar.row(SidebarItem::flow(watched))->symbol, "folder.badge.gearshape");
  EXPECT_EQ(sidebar.status()->shownText(), "2 automations enabled");

  // A change that moves no count leaves the rows as they are; one that does shows it.
  const auto watchButtons = [&] { return sidebar.findChildren<QPushButton*>("watchFolder"); };
  // Button pointers are kept so that a rebuild of the rows, which would make new buttons, shows as
  // a changed list.
  const auto before = watchButtons();
  // A vendor name moves no count, so the rows must not be rebuilt.
  ASSERT_TRUE(m.correct(entry(a), FieldKey::vendorName, "Acme"));
  EXPECT_EQ(watchButtons(), before);
  // Correcting the total takes a.pdf out of review: Needs Review goes from 2 to 1.
  ASSERT_TRUE(m.correct(entry(a), FieldKey::totalAmount, "1.00"));
  EXPECT_EQ(sidebar.row({K::needsReview})->count, QString("1"));
  // Only counts changed: the rows stay (an Accept costs what it changed),
  // and a reader hears the new count.
  const auto spoken = [&](const QString& title) {
    // Reads the AccessibleTextRole of the list item whose visible text is the title, or an empty
    // string if no row has it.
    for (int i = 0; i < sidebar.list()->count(); ++i) {
      if (sidebar.list()->item(i)->text() == title) return sidebar.list()->item(i)->data(Qt::AccessibleTextRole).toString();
    }
    return QString();
  };
  EXPECT_EQ(watchButtons(), before);
  EXPECT_EQ(spoken("Needs Review"), "Needs Review, 1");
  EXPECT_TRUE(sidebar.row({K::needsReview})->highlighted);
  // One more document in the watched flow: All goes from 3 to 4, Inbox from 2 to 3.
  addProcessed("d.pdf", false, watched);
  m.reload();
  EXPECT_EQ(sidebar.row({K::all})->count, QString("4"));
  EXPECT_EQ(sidebar.row(SidebarItem::flow(watched))->count, QString("3"));
  EXPECT_EQ(spoken("Inbox"), "Inbox, 3");
  // A badge that comes shows on its row.
  addProcessed("e.pdf", false, idle);
  m.reload();
  EXPECT_EQ(sidebar.row(SidebarItem::flow(idle))->count, QString("1"));
  EXPECT_EQ(spoken("Archive"), "Archive, 1");
}

// At start the counts show as soon as they are read, before the whole
// library is: a large one takes seconds. Later copies and corrected fields
// count as the whole library's views count them.
TEST_F(SidebarTest, AtStartTheCountsShowBeforeTheWholeLibraryIsRead) {
  start();
  const std::string inbox = addFlow("Inbox", true);
  // a.pdf and b.pdf share the key "same"; b.pdf is the later copy in the manual flow.
  addProcessed("a.pdf", true, inbox, "same");
  addProcessed("b.pdf", true, "manual", "same");  // a later copy
  const std::string corrected = addProcessed("c.pdf", true, inbox);
  // The correction goes straight to the store, so the model built below must read it there at
  // start.
  model->store()->setCorrection(corrected, FieldKey::totalAmount, "2.00");
  addProcessed("d.pdf", true);
  addProcessed("e.pdf", false);
  // Dropping the model makes the next one read the library afresh from the store.
  model.reset();

  // Holds back the whole-library read until release(), so only the read ahead has happened when
  // the first counts are checked.
  test::HeldWholeRead held(seams);
  // Set before the model is built, since the model takes its seams when constructed.
  seams.firstPage = 2;
  model = std::make_unique<AppModel>(seams);
  bool started = false;
  // started marks the end of the whole read; the test waits on it after release().
  QObject::connect(model.get(), &AppModel::started, [&] { started = true; });
  Sidebar sidebar(*model, fakes.desktop, {});
  // Before anything is read, All shows no count.
  EXPECT_FALSE(sidebar.row({K::all})->count);
  ASSERT_TRUE(test::waitFor([&] { return sidebar.row({K::all})->count.has_value(); }));
  // Counts have arrived while the library is still incomplete: 5 documents, 2 needing review.
  EXPECT_FALSE(model->libraryComplete());
  EXPECT_EQ(sidebar.row({K::all})->count, QString("5"));
  EXPECT_EQ(sidebar.row({K::needsReview})->count, QString("2"));
  // The status filter's counts too, of the list the sidebar picked.
  StatusFilterBar filters(*model);
  // For three places (All, Needs Review, the Inbox flow), two filters each in the default and the
  // records row mode: twelve texts. It puts the sidebar back to All so later checks see the
  // default place.
  const auto segments = [&] {
    std::vector<QString> texts;
    for (const SidebarItem& item : {SidebarItem{}, SidebarItem{K::needsReview}, SidebarItem::flow(inbox)}) {
      model->setSidebar(item);
      for (StatusFilter f : {StatusFilter::needsReview, StatusFilter::duplicates}) {
        texts.push_back(StatusFilterBar::segmentText(*model, f));
        texts.push_back(StatusFilterBar::segmentText(*model, f, StatusFilterBar::Rows::records));
      }
    }
    model->setSidebar({});
    return texts;
  };
  const std::vector<QString> ahead = segments();
  // Both row modes give the same text for each place and filter here.
  EXPECT_EQ(ahead, (std::vector<QString>{"Needs Review 2", "Needs Review 2", "Duplicates 2", "Duplicates 2",
                                         "Needs Review 2", "Needs Review 2", "Duplicates 1", "Duplicates 1",
                                         "Needs Review 1", "Needs Review 1", "Duplicates 1", "Duplicates 1"}));
  // Kept to compare against the counts once the whole library is read.
  const auto countsAhead = model->counts();

  held.release();
  ASSERT_TRUE(test::waitFor([&] { return started; }));
  EXPECT_EQ(sidebar.row({K::all})->count, QString("5"));
  EXPECT_EQ(sidebar.row({K::needsReview})->count, QString("2"));
  EXPECT_EQ(sidebar.row(SidebarItem::flow(inbox))->count, QString("2"));
  // Read ahead or of the whole library's entries, the counts are the same.
  EXPECT_EQ(model->counts(), countsAhead);
  EXPECT_EQ(segments(), ahead);
}

TEST_F(SidebarTest, AssistiveTechnologyReadsTheListItsRowsTheirCountsAndTheWatchButton) {
  AppModel& m = start();
  const std::string inbox = addFlow("Inbox", true);
  addProcessed("a.pdf", true, inbox);
  addProcessed("b.pdf", false);
  m.reload();
  Sidebar sidebar(m, fakes.desktop, {});
  // The list is the sidebar's accessible root for a reader.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar.list());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "Sidebar");
  // A reader hears the places counted, not the headings above them.
  QStringList names, headings;
  // Children are split by role, so headings are kept apart from the places a reader lands on.
  for (int i = 0; i < list->childCount(); ++i) {
    QAccessibleInterface* child = list->child(i);
    if (child->role() == QAccessible::ListItem) names << child->text(QAccessible::Name);
    if (child->role() == QAccessible::Heading) headings << child->text(QAccessible::Name);
  }
  // A count is spoken after a comma; rows without one, the Watch a Folder… row among them, are
  // spoken by title alone.
  EXPECT_EQ(names, (QStringList{"All Documents, 2", "Needs Review, 1", "Inbox, 1", "Watch a Folder…", "Activity",
                                "Data", "Templates, 0"}));
  EXPECT_EQ(headings, (QStringList{"Library", "Automations", "Workspace"}));
}

TEST_F(SidebarTest, ArrowKeysPassOverHeadingsAndTheWatchButtonRow) {
  AppModel& m = start();
  const std::string inbox = addFlow("Inbox", true);
  m.reload();
  Sidebar sidebar(m, fakes.desktop, {});
  // The sidebar must be shown and active for key events to reach the focused list.
  sidebar.show();
  QApplication::setActiveWindow(&sidebar);
  sidebar.list()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar.list()->hasFocus(); }));
  std::vector<SidebarItem> visited;
  // From All, Down passes over the Automations heading and the watch row before Activity, and the
  // Workspace heading before Data.
  for (int i = 0; i < 6; ++i) {
    QTest::keyClick(sidebar.list(), Qt::Key_Down);
    visited.push_back(m.sidebar());
  }
  // The sixth press, at the last row, leaves Templates selected: Down does not wrap.
  const std::vector<SidebarItem> down = {{K::needsReview}, SidebarItem::flow(inbox), {K::history},
                                         {K::dataTables}, {K::templates}, {K::templates}};
  EXPECT_EQ(visited, down);
  // Up retraces the same rows and stops at All, since the Library heading above it is not
  // selectable.
  for (const SidebarItem& expected : {SidebarItem{K::dataTables}, SidebarItem{K::history}, SidebarItem::flow(inbox),
                                      SidebarItem{K::needsReview}, SidebarItem{K::all}, SidebarItem{K::all}}) {
    QTest::keyClick(sidebar.list(), Qt::Key_Up);
    EXPECT_EQ(m.sidebar(), expected);
  }

  // From the watch button, to the place beside it, the keyboard with it.
  auto* button = sidebar.findChild<QPushButton*>("watchFolder");
  // Down from the watch button goes to Activity below its row and Up to Inbox above, with focus
  // moving back to the list.
  for (const auto& [key, expected] : {std::pair{Qt::Key_Down, SidebarItem{K::history}},
                                      std::pair{Qt::Key_Up, SidebarItem::flow(inbox)}}) {
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
    QTest::keyClick(button, key);
    EXPECT_EQ(m.sidebar(), expected) << key;
    EXPECT_TRUE(sidebar.list()->hasFocus()) << key;
    EXPECT_EQ(sidebar.list()->currentItem()->text(), expected == SidebarItem{K::history} ? "Activity" : "Inbox");
  }
}

// Tab from a place to the watch button tells a reader of the button alone
// (the place keeps its selection), and Shift+Tab back speaks the place.
TEST_F(SidebarTest, TabToTheWatchButtonAndBackTellsOnlyWhereTheKeyboardIs) {
  AppModel& m = start();
  Sidebar sidebar(m, fakes.desktop, {});
  sidebar.show();
  QApplication::setActiveWindow(&sidebar);
  // Data is chosen before the list has focus, so its row is current when Tab leaves it.
  sidebar.select({K::dataTables});
  QListWidget* list = sidebar.list();
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
  const int data = list->currentRow();
  auto* button = sidebar.findChild<QPushButton*>("watchFolder");
  // Records accessibility events from here on.
  test::AccessibilityRecorder recorder;

  QTest::keyClick(list, Qt::Key_Tab);
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
  // Queued accessibility events are delivered before the recorder is read.
  QCoreApplication::processEvents();
  // No focus or selection event may come from the list, so a reader hears only the button.
  for (const auto& e : recorder.events()) {
    const bool listEvent = e.object == list && (e.type == QAccessible::Focus || e.type == QAccessible::SelectionAdd ||
                                                e.type == QAccessible::SelectionRemove || e.type == QAccessible::Selection);
    EXPECT_FALSE(listEvent) << e.type << " " << e.name.toStdString();
  }
  EXPECT_TRUE(recorder.received(button, QAccessible::Focus));
  EXPECT_EQ(list->currentRow(), data);
  EXPECT_EQ(m.sidebar(), SidebarItem{K::dataTables});

  recorder.clear();
  QTest::keyClick(button, Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }));
  // Several focus events may come from the list; the last one must name Data.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.from(list, QAccessible::Focus).empty() &&
                                           recorder.from(list, QAccessible::Focus).back().name == "Data"; }));
}

TEST_F(SidebarTest, SelectResetsReviewFilterSearchAndViewModeExceptForData) {
  AppModel& m = start();
  Sidebar sidebar(m, fakes.desktop, {});
  // Every place but Data switches the view back to documents. The flow "f" is not among the
  // model's flows, so it has no row.
  const std::pair<SidebarItem, ViewMode> cases[] = {
      {{K::needsReview}, ViewMode::documents}, {{K::history}, ViewMode::documents},
      {{K::templates}, ViewMode::documents},   {SidebarItem::flow("f"), ViewMode::documents},
      {{K::dataTables}, ViewMode::data},
  };
  for (const auto& [item, mode] : cases) {
    // Each case starts with every state that select() resets set away from its default.
    m.setViewMode(ViewMode::data);
    m.setReviewingDocument(true);
    m.setShowingFlowDocuments(true);
    m.setStatusFilter(StatusFilter::duplicates);
    m.setSearch("acme");
    sidebar.select(item);
    EXPECT_EQ(m.sidebar(), item);
    EXPECT_FALSE(m.reviewingDocument());
    EXPECT_FALSE(m.showingFlowDocuments());
    EXPECT_EQ(m.statusFilter(), StatusFilter::all);
    EXPECT_EQ(m.search(), "");
    EXPECT_EQ(m.viewMode(), mode);
    // An item without a row, here only the unknown flow, passes.
    EXPECT_TRUE(sidebar.row(item) ? sidebar.row(item)->selected : item.kind == K::flow);
  }
}

TEST_F(SidebarTest, SelectionMadeElsewhereIsShownWithoutResettingFilterOrSearch) {
  AppModel& m = start();
  Sidebar sidebar(m, fakes.desktop, {});
  m.setStatusFilter(StatusFilter::needsReview);
  m.setSearch("acme");
  // Set on the model, not through the sidebar: the row follows but filter and search stay.
  m.setSidebar({K::templates});
  EXPECT_TRUE(sidebar.row({K::templates})->selected);
  EXPECT_EQ(m.statusFilter(), StatusFilter::needsReview);
  EXPECT_EQ(m.search(), "acme");
}

TEST_F(SidebarTest, FlowMenuPausesShowsAndRemoves) {
  AppModel& m = start();
  const std::string id = addFlow("Inbox", true);
  m.reload();
  Sidebar sidebar(m, fakes.desktop, {});
  sidebar.select(SidebarItem::flow(id));

  auto menu = sidebar.flowMenu(id);
  QStringList titles;
  for (QAction* a : menu->actions()) titles << (a->isSeparator() ? "-" : a->text());
  // The separator sits at index 2, so the actions used below are 0, 1 and 3.
  EXPECT_EQ(titles, (QStringList{"Pause", "Show in Files", "-", "Remove Automation"}));
  menu->actions()[0]->trigger();
  // Pausing shows in the model's flows only after a wait.
  ASSERT_TRUE(test::waitFor([&] { return !m.flows().empty() && !m.flows()[0].enabled; }));
  EXPECT_EQ(sidebar.row(SidebarItem::flow(id))->symbol, "folder");
  // The menu is built anew for each call, and now offers Resume.
  EXPECT_EQ(sidebar.flowMenu(id)->actions()[0]->text(), "Resume");
  // The only flow is paused, so the footer reads paused again.
  EXPECT_EQ(sidebar.status()->shownText(), "Automations paused");

  sidebar.flowMenu(id)->actions()[1]->trigger();
  // Show in Files opens the flow's folder through the fake desktop.
  EXPECT_EQ(fakes.desktop->opened, std::vector<std::filesystem::path>{m.flows()[0].folderPath});

  sidebar.flowMenu(id)->actions()[3]->trigger();
  ASSERT_TRUE(test::waitFor([&] { return m.flows().empty(); }));
  // The chosen flow is gone, so the selection falls back to All.
  EXPECT_EQ(m.sidebar(), SidebarItem{K::all});
}

// A right click is for the row's menu: the place, the search and the filter
// stay until the row is chosen with the left button.
TEST_F(SidebarTest, ARightClickOnAFlowOpensNoPlace) {
  AppModel& m = start();
  const std::string id = addFlow("Inbox", true);
  m.reload();
  Sidebar sidebar(m, fakes.desktop, {});
  sidebar.show();
  // The window must be exposed for visualItemRect to give the row's place on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
  m.setSearch("acme");
  QListWidget* list = sidebar.list();
  QListWidgetItem* flowRow = list->findItems("Inbox", Qt::MatchExactly).value(0);
  ASSERT_TRUE(flowRow);
  const QPoint at = list->visualItemRect(flowRow).center();
  // The right click leaves both the place and the search as they were.
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
  EXPECT_EQ(m.sidebar(), SidebarItem{K::all});
  EXPECT_EQ(m.search(), "acme");
  // The left click on the same point chooses the flow and clears the search.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(m.sidebar(), SidebarItem::flow(id));
  EXPECT_EQ(m.search(), "");
}

TEST_F(SidebarTest, WatchAFolderAsksTheWindowForItsChooser) {
  AppModel& m = start();
  int asked = 0;
  // The callback only counts calls; watchFolder() must call it exactly once.
  Sidebar sidebar(m, fakes.desktop, [&] { ++asked; });
  sidebar.watchFolder();
  EXPECT_EQ(asked, 1);
}

// Regression: secondary texts kept the colour of the appearance they were
// built in, so they stayed dark in a window switched to the dark appearance.
TEST_F(SidebarTest, SecondaryTextsFollowTheWindowPaletteAndTheReviewCountStaysOrange) {
  AppModel& m = start();
  addProcessed("a.pdf", true);
  addProcessed("b.pdf", false);
  m.reload();
  // The counts' rows unselected: on the selection a count reads on the selection's colour.
  m.setSidebar({SidebarItem::Kind::history});
  QWidget window;
  // Made a child of the window so the window's palette reaches it.
  auto* sidebar = new Sidebar(m, fakes.desktop, {}, &window);
  // Returns the first label with that text: "2" is the All Documents count, "1" the Needs Review
  // count.
  auto label = [&](const QString& text) -> QLabel* {
    for (QLabel* l : sidebar->findChildren<QLabel*>()) {
      if (l->text() == text) return l;
    }
    return nullptr;
  };
  auto* watch = sidebar->findChild<QPushButton*>("watchFolder");
  ASSERT_TRUE(watch && label("2") && label("1"));
  const QColor lightSecondary = label("2")->palette().color(QPalette::WindowText);

  // The QPalette(button, window) constructor builds the dark appearance from two colours.
  QPalette dark(QColor(0x2b, 0x2b, 0x2e), QColor(0x1e, 0x1e, 0x20));
  dark.setColor(QPalette::WindowText, Qt::white);
  window.setPalette(dark);
  // The expected secondary colour is derived from the palette, so it must differ from the light
  // one for the check to mean anything.
  const QColor darkSecondary = ui::secondaryText(dark);
  EXPECT_NE(darkSecondary, lightSecondary);
  EXPECT_EQ(label("2")->palette().color(QPalette::WindowText), darkSecondary);  // the All Documents count
  EXPECT_EQ(watch->palette().color(QPalette::ButtonText), darkSecondary);
  EXPECT_EQ(sidebar->status()->palette().color(QPalette::WindowText), darkSecondary);
  // The review count keeps the fixed orange whatever the palette.
  EXPECT_EQ(label("1")->palette().color(QPalette::WindowText), ui::Colors::orange());
  // Painted so too: a label in the list's viewport would otherwise draw with
  // the viewport's text role.
  window.resize(300, 600);
  window.show();
  // Renders the label and counts pixels in a red-high, green-middle, blue-low band, so the orange
  // must reach the painted text, not just the palette.
  const QImage painted = label("1")->grab().toImage();
  int orangePixels = 0;
  for (int y = 0; y < painted.height(); ++y) {
    for (int x = 0; x < painted.width(); ++x) {
      const QColor c = painted.pixelColor(x, y);
      orangePixels += c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 90;
    }
  }
  EXPECT_GT(orangePixels, 0);
  // Rows built later, after a change of the library, take the dark colour too.
  addProcessed("c.pdf", false);
  m.reload();
  ASSERT_TRUE(label("3"));
  EXPECT_EQ(label("3")->palette().color(QPalette::WindowText), darkSecondary);
}

}  // namespace
}  // namespace velbro
