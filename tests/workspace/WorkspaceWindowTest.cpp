#include "app/workspace/WorkspaceWindow.h"

#include "app/ui/ContentUnavailable.h"
#include "app/workspace/MessageBanner.h"
#include "app/ui/ShortcutBar.h"
#include "app/workspace/Sidebar.h"
#include "support/WorkspaceFixture.h"

#include <QAction>
#include <QLabel>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QUrl>

namespace velbro {
namespace {

using K = SidebarItem::Kind;
using C = WorkspaceContent;

class WorkspaceWindowTest : public test::WorkspaceFixture {
 protected:
  std::unique_ptr<WorkspaceWindow> window;

  void TearDown() override {
    window.reset();
    WorkspaceFixture::TearDown();
  }

  WorkspaceWindow& open() {
    window = std::make_unique<WorkspaceWindow>(
        *model, WorkspaceWindow::Options{fakes.platform(), root.filePath("Velbro.conf"), std::chrono::seconds(4)});
    window->resize(1360, 840);
    window->show();
    return *window;
  }

  // A started model past the first-run screen, with one document selected.
  AppModel& library() {
    AppModel& m = start();
    m.setSelectedDocumentID(addProcessed("a.pdf", true));
    m.reload();
    m.finishOnboarding();
    return m;
  }
};

TEST_F(WorkspaceWindowTest, StartupFailureReplacesEverything) {
  std::ofstream(root.filePath("blocker").toStdString()) << "x";
  qputenv("VELBRO_LIBRARY_DIRECTORY", root.filePath("blocker").toUtf8());
  AppModel& m = start();
  ASSERT_TRUE(m.startupError());
  WorkspaceWindow& w = open();
  EXPECT_EQ(w.content(), C::startupFailure);
  auto* screen = qobject_cast<ui::ContentUnavailable*>(w.contentWidget());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->title(), "The library could not be opened");
  EXPECT_EQ(screen->description(),
            QString::fromStdString(*m.startupError()) + ". Check available storage and access, then reopen Velbro.");
  EXPECT_TRUE(screen->isVisible());
  // On a first run the toolbar is absent too.
  EXPECT_FALSE(w.toolbar()->isVisible());
}

// The read-only notice stays for the run; a message about files not added
// stays until dismissed, not a banner that vanishes.
TEST_F(WorkspaceWindowTest, NoticesThatStayAboveTheContent) {
  { VelbroStore(VelbroStore::defaultURL()).addDocument(file("old.pdf").string(), "manual"); }
  std::filesystem::permissions(VelbroStore::defaultURL(), std::filesystem::perms::owner_read);
  AppModel& m = start();
  WorkspaceWindow& w = open();
  ASSERT_TRUE(w.libraryNotice()->isVisible());
  EXPECT_EQ(w.libraryNotice()->text(), "The library is read-only: nothing can be added or changed.");
  EXPECT_FALSE(w.stickyNotice()->isVisible());
  m.add({file("a.pdf")});
  ASSERT_TRUE(w.stickyNotice()->isVisible());
  EXPECT_EQ(w.stickyNotice()->text(), "1 file could not be added: the library is read-only. a.pdf.");
  EXPECT_TRUE(fakes.announcer->announced.contains(w.stickyNotice()->text()));
  QTest::qWait(50);
  EXPECT_TRUE(w.stickyNotice()->isVisible());
  QTest::mouseClick(w.dismissButton(), Qt::LeftButton);
  EXPECT_FALSE(m.stickyMessage());
  EXPECT_FALSE(w.stickyNotice()->isVisible());
  EXPECT_TRUE(w.libraryNotice()->isVisible());
}

TEST_F(WorkspaceWindowTest, ContentFollowsTheModel) {
  AppModel& m = start();
  WorkspaceWindow& w = open();
  EXPECT_EQ(w.content(), C::onboarding);
  EXPECT_FALSE(w.toolbar()->isVisible());
  m.setSelectedDocumentID(addProcessed("a.pdf", true));
  m.reload();
  m.finishOnboarding();
  const std::string flow = addFlow("Inbox", true);
  m.reload();

  struct Case {
    SidebarItem item;
    ViewMode mode;
    bool reviewing;
    C content;
    const char* widget;
    bool inspectorButton;
  };
  const Case cases[] = {
      {{K::all}, ViewMode::documents, false, C::documentList, "documentList", true},
      {{K::all}, ViewMode::documents, true, C::review, "review", false},
      {{K::needsReview}, ViewMode::data, false, C::data, "dataView", false},
      {{K::dataTables}, ViewMode::documents, false, C::data, "dataView", false},
      {{K::templates}, ViewMode::documents, false, C::templates, "", false},
      {{K::history}, ViewMode::documents, false, C::history, "", false},
      {SidebarItem::flow(flow), ViewMode::documents, false, C::flowPage, "FlowWorkspace", false},
      {SidebarItem::flow("gone"), ViewMode::documents, false, C::documentList, "documentList", false},
  };
  for (const Case& c : cases) {
    m.setSidebar(c.item);
    m.setViewMode(c.mode);
    m.setReviewingDocument(c.reviewing);
    EXPECT_EQ(w.content(), c.content);
    EXPECT_TRUE(w.contentWidget()->isVisible());
    if (*c.widget) {
      EXPECT_EQ(w.contentWidget()->objectName(), c.widget);
    }
    EXPECT_TRUE(w.toolbar()->isVisible());
    EXPECT_EQ(w.inspectorAction()->isVisible(), c.inspectorButton) << static_cast<int>(c.content);
    EXPECT_EQ(w.shortcutBar()->items(), workspaceShortcuts(WorkspaceState::of(m)));
  }
}

TEST_F(WorkspaceWindowTest, InspectorToggleIsStoredAcrossWindows) {
  library();
  WorkspaceWindow& w = open();
  EXPECT_TRUE(w.inspectorShown());
  EXPECT_TRUE(w.inspectorColumn()->isVisible());
  EXPECT_EQ(w.inspectorAction()->toolTip(), "Hide the extracted-data inspector (Ctrl+Alt+I)");
  w.inspectorAction()->trigger();
  EXPECT_FALSE(w.inspectorColumn()->isVisible());
  EXPECT_EQ(w.inspectorAction()->toolTip(), "Show the extracted-data inspector (Ctrl+Alt+I)");
  window.reset();
  WorkspaceWindow& again = open();
  EXPECT_FALSE(again.inspectorShown());
  EXPECT_FALSE(again.inspectorColumn()->isVisible());
}

TEST_F(WorkspaceWindowTest, PanelsOpenOnceAndResetTheirRequestOnClose) {
  AppModel& m = library();
  WorkspaceWindow& w = open();
  w.request(WorkspaceWindow::kOpen);
  w.addDocumentsAction()->trigger();  // a second request while the panel is open
  ASSERT_EQ(fakes.dialogs->opened.size(), 1u);
  EXPECT_EQ(fakes.dialogs->opened[0].title, "Add Documents");
  EXPECT_TRUE(fakes.dialogs->opened[0].multiple);
  EXPECT_TRUE(w.importing());
  fakes.dialogs->finishOpen(std::nullopt);
  EXPECT_FALSE(w.importing());

  w.sidebar()->watchFolder();
  ASSERT_EQ(fakes.dialogs->opened.size(), 2u);
  EXPECT_EQ(fakes.dialogs->opened[1].title, "Watch a Folder");
  EXPECT_TRUE(fakes.dialogs->opened[1].directories);
  const std::filesystem::path folder = root.filePath("watched").toStdString();
  std::filesystem::create_directories(folder);
  fakes.dialogs->finishOpen(std::vector{folder});
  EXPECT_FALSE(w.choosingFolder());
  ASSERT_TRUE(test::waitFor([&] { return m.flows().size() == 1; }));
}

TEST_F(WorkspaceWindowTest, PaletteRequestOpensButTheToolbarButtonToggles) {
  AppModel& m = library();
  WorkspaceWindow& w = open();
  w.request(WorkspaceWindow::kShowPalette);
  w.request(WorkspaceWindow::kShowPalette);
  EXPECT_TRUE(m.showCommandPalette());
  EXPECT_TRUE(w.paletteLayer()->isVisible());
  w.searchAction()->trigger();
  EXPECT_FALSE(m.showCommandPalette());
  EXPECT_FALSE(w.paletteLayer()->isVisible());
}

TEST_F(WorkspaceWindowTest, DropOfMixedFilesCallsAddOnceAndIsAccepted) {
  AppModel& m = library();
  WorkspaceWindow& w = open();
  const auto pdf = file("new.pdf");
  const auto txt = file("notes.txt", "hello");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(pdf.string())),
                QUrl::fromLocalFile(QString::fromStdString(txt.string()))});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(w.dropTargeted());
  EXPECT_TRUE(w.dropOverlay()->isVisible());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_FALSE(w.dropTargeted());
  ASSERT_TRUE(test::waitFor([&] { return m.entries().size() == 2; }));
  EXPECT_EQ(engine->submitted, std::vector<std::filesystem::path>{pdf});
  EXPECT_EQ(m.lastMessage(), std::optional<std::string>("Only PDF, EML and e-invoice XML files can be added."));
}

TEST_F(WorkspaceWindowTest, EscapeInTheReviewReturnsToTheListWithTheSameSelection) {
  AppModel& m = library();
  WorkspaceWindow& w = open();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  const auto selected = m.selectedDocumentID();
  m.setReviewingDocument(true);
  ASSERT_EQ(w.content(), C::review);
  auto* back = w.contentWidget()->findChild<QPushButton*>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text(), "Documents");
  back->setFocus();
  QTest::keyClick(back, Qt::Key_Escape);
  EXPECT_FALSE(m.reviewingDocument());
  EXPECT_EQ(m.selectedDocumentID(), selected);
  EXPECT_EQ(w.content(), C::documentList);
}

TEST_F(WorkspaceWindowTest, ClosingHidesAndKeepsTheWindow) {
  library();
  WorkspaceWindow& w = open();
  w.close();
  EXPECT_FALSE(w.isVisible());
  w.show();
  EXPECT_EQ(w.content(), C::documentList);
}

// Regression: the list and inspector columns took a share of the window's
// width in place of their ideal widths.
TEST_F(WorkspaceWindowTest, ColumnsOpenAtTheirIdealWidths) {
  AppModel& m = library();
  WorkspaceWindow& w = open();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.sidebar()->width(), 220);
  EXPECT_EQ(w.findChild<QWidget*>("inspector")->width(), 320);
  m.setSidebar({SidebarItem::Kind::history});
  QCoreApplication::processEvents();
  EXPECT_EQ(w.findChild<QWidget*>("HistoryList")->width(), 300);
}

// Regression: the banner, 16 above the window's bottom edge, covered half of
// the shortcut bar along the bottom of the detail column.
TEST_F(WorkspaceWindowTest, TheBannerStandsCentredAboveTheShortcutBar) {
  AppModel& m = library();
  WorkspaceWindow& w = open();
  m.setLastMessage("Exported 1 record to a.csv.");
  auto* banner = w.findChild<MessageBanner*>();
  auto* bar = w.findChild<ShortcutBar*>();
  ASSERT_TRUE(banner && bar);
  ASSERT_TRUE(test::waitFor([&] { return banner->progress() == 1.0; }));
  const QRect shown(banner->mapTo(&w, QPoint(0, 0)), banner->size());
  EXPECT_EQ(shown.bottom() + 1, bar->mapTo(&w, QPoint(0, 0)).y() - 16);
  EXPECT_LE(std::abs(shown.center().x() - w.rect().center().x()), 1);
}

// Regression: a window destroyed while its banner showed a message redrew
// itself from the cleared message halfway through its destruction and crashed.
TEST_F(WorkspaceWindowTest, DestroyingTheWindowWithAMessageShownClearsItSafely) {
  AppModel& m = library();
  open();
  m.setLastMessage("Exported 1 record to a.csv.");
  window.reset();
  EXPECT_FALSE(m.lastMessage());
}

}  // namespace
}  // namespace velbro
