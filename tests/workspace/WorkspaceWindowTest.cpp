#include "app/workspace/WorkspaceWindow.h"

#include "ExtractionEngine/TemplateRegistry.h"
#include "app/model/Messages.h"
#include "app/pages/CommandPalette.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/Style.h"
#include "app/pages/AccountantPackageSheet.h"
#include "app/review/DocumentInspector.h"
#include "app/review/FieldDetail.h"
#include "app/review/FieldsPanel.h"
#include "app/review/ReviewScreen.h"
#include "app/review/SourcePane.h"
#include "app/source/TextSourceView.h"
#include "app/workspace/DataPane.h"
#include "app/workspace/DocumentList.h"
#include "app/workspace/MessageBanner.h"
#include "app/ui/ShortcutBar.h"
#include "app/workspace/Sidebar.h"
#include "support/AccessibilityRecorder.h"
#include "support/Contrast.h"
#include "support/WorkspaceFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <functional>
#include <map>
#include <set>
#include <utility>

namespace velbro {
namespace {

using K = SidebarItem::Kind;
using C = WorkspaceContent;

using test::Contrast;

class WorkspaceWindowTest : public test::WorkspaceFixture {
 protected:
  std::unique_ptr<WorkspaceWindow> window;

  void TearDown() override {
    window.reset();
    WorkspaceFixture::TearDown();
  }

  // The window's widget of a class without a meta-object of its own.
  template <class T>
  T* part(const char* name) {
    return dynamic_cast<T*>(window->findChild<QWidget*>(QString::fromLatin1(name)));
  }

  WorkspaceWindow& openActive() {
    WorkspaceWindow& w = open();
    w.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
    return w;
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
  EXPECT_EQ(w.windowTitle(), "Velbro");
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
    const char* title;  // before " — Velbro"
  };
  const Case cases[] = {
      {{K::all}, ViewMode::documents, false, C::documentList, "documentList", true, "All Documents"},
      {{K::all}, ViewMode::documents, true, C::review, "review", false, "a.pdf"},
      {{K::needsReview}, ViewMode::data, false, C::data, "dataView", false, "Needs Review"},
      {{K::dataTables}, ViewMode::documents, false, C::data, "dataView", false, "All Records"},
      {{K::templates}, ViewMode::documents, false, C::templates, "", false, "Templates"},
      {{K::history}, ViewMode::documents, false, C::history, "", false, "a.pdf"},
      {SidebarItem::flow(flow), ViewMode::documents, false, C::flowPage, "FlowWorkspace", false, "Inbox"},
      {SidebarItem::flow("gone"), ViewMode::documents, false, C::documentList, "documentList", false, "Automation"},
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
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.title) + " — Velbro");
  }
  // The template shown names the window; the activity log names it while no document is chosen.
  m.setSidebar({K::templates});
  m.setSelectedTemplateID(TemplateRegistry::builtInTemplates().front().id);
  EXPECT_EQ(w.windowTitle(), QString::fromStdString(TemplateRegistry::builtInTemplates().front().vendorName) + " — Velbro");
  m.setSidebar({K::history});
  m.setSelectedDocumentID(std::nullopt);
  EXPECT_EQ(w.windowTitle(), "Activity — Velbro");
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

TEST_F(WorkspaceWindowTest, KeyboardFocusFollowsThePaletteAndLandsOnANewFlowsPage) {
  library();
  WorkspaceWindow& w = open();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QWidget* list = w.contentWidget()->findChild<QAbstractItemView*>();
  ASSERT_NE(list, nullptr);
  list->setFocus();

  // Escape returns the keyboard where it was.
  w.request(WorkspaceWindow::kShowPalette);
  ASSERT_TRUE(test::waitFor([&] { return w.palette() && w.palette()->field()->hasFocus(); }));
  QTest::keyClick(w.palette()->field(), Qt::Key_Escape);
  EXPECT_EQ(QApplication::focusWidget(), list);

  // "Watch a Folder…", a folder, Return: the new flow's page has the keyboard.
  w.request(WorkspaceWindow::kShowPalette);
  ASSERT_TRUE(test::waitFor([&] { return w.palette() && w.palette()->field()->hasFocus(); }));
  QTest::keyClicks(w.palette()->field(), "watch");
  QTest::keyClick(w.palette()->field(), Qt::Key_Return);
  ASSERT_EQ(fakes.dialogs->opened.size(), 1u);
  const std::filesystem::path folder = root.filePath("watched").toStdString();
  std::filesystem::create_directories(folder);
  fakes.dialogs->finishOpen(std::vector{folder});
  ASSERT_EQ(w.content(), C::flowPage);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_TRUE(w.contentWidget()->isAncestorOf(QApplication::focusWidget()));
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
  auto back = [&] {
    m.setReviewingDocument(true);
    EXPECT_EQ(w.content(), C::review);
    return w.contentWidget()->findChild<QPushButton*>();
  };
  auto expectList = [&] {
    EXPECT_FALSE(m.reviewingDocument());
    EXPECT_EQ(m.selectedDocumentID(), selected);
    EXPECT_EQ(w.content(), C::documentList);
  };
  QPushButton* documents = back();
  ASSERT_TRUE(documents);
  EXPECT_EQ(documents->text(), "Documents");
  documents->setFocus();
  QTest::keyClick(documents, Qt::Key_Escape);
  expectList();

  // Focus outside the review page (the sidebar), or none at all.
  back();
  w.sidebar()->setFocus();
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_Escape);
  expectList();
  back();
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  QTest::keyClick(&w, Qt::Key_Escape);
  expectList();

  // An open editor takes the first Escape; the next leaves the review.
  back();
  auto* detail = w.contentWidget()->findChild<FieldDetail*>();
  ASSERT_TRUE(detail);
  const QStringList titles = detail->actionTitles();
  const auto edit = std::find_if(titles.begin(), titles.end(), [](const QString& t) { return t.endsWith("…"); });
  ASSERT_NE(edit, titles.end());
  ASSERT_TRUE(detail->press(*edit));
  auto* draft = detail->findChild<QLineEdit*>("draft");
  ASSERT_TRUE(draft);
  draft->setFocus();
  QTest::keyClick(draft, Qt::Key_Escape);
  EXPECT_FALSE(detail->editing());
  EXPECT_TRUE(m.reviewingDocument());
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_Escape);
  expectList();

  // An open palette closes first.
  back();
  m.setShowCommandPalette(true);
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(m.showCommandPalette());
  EXPECT_TRUE(m.reviewingDocument());
  QTest::keyClick(&w, Qt::Key_Escape);
  expectList();

  // Outside the review Escape leaves the window as it is.
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_EQ(w.content(), C::documentList);
}

// However a review is opened by keyboard, the keyboard lands on the fields
// list's selected field, not on the "Documents" button above it.
TEST_F(WorkspaceWindowTest, AReviewOpenedByKeyboardTakesTheKeyboardOnTheSelectedField) {
  AppModel& m = library();
  const std::string a = *m.selectedDocumentID();
  const std::string b = addProcessed("b.pdf", true);
  m.reload();
  WorkspaceWindow& w = openActive();
  auto* list = part<DocumentList>("DocumentList");
  ASSERT_TRUE(list);
  const auto fieldsHaveTheKeyboard = [&](const std::string& id) {
    ReviewScreen* screen = nullptr;  // the shown one; the one before goes later
    for (auto* s : w.contentWidget()->findChildren<ReviewScreen*>()) {
      if (!s->isHidden()) screen = s;
    }
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->documentID(), id);
    QListWidget* fields = screen->fieldsPanel()->list();
    EXPECT_EQ(QApplication::focusWidget(), fields);
    ASSERT_TRUE(fields->currentItem());
    EXPECT_TRUE(fields->currentItem()->isSelected());
    EXPECT_EQ(kAllFieldKeys[static_cast<std::size_t>(fields->currentItem()->data(Qt::UserRole).toInt())],
              screen->selectedField());
  };
  struct Opening {
    const char* how;
    std::function<void()> open;
    std::string id;
  };
  for (const Opening& o : std::vector<Opening>{
           {"Return on a document", [&] {
              m.setSelectedDocumentID(a);
              list->view()->setFocus(Qt::TabFocusReason);
              QTest::keyClick(list->view(), Qt::Key_Return);
            }, a},
           {"the next document", [&] { m.reviewNext(a); }, b},
           {"the review queue", [&] { m.reviewNext(std::nullopt); }, ""}}) {
    SCOPED_TRACE(o.how);
    o.open();
    ASSERT_EQ(w.content(), C::review);
    fieldsHaveTheKeyboard(o.id.empty() ? *m.selectedDocumentID() : o.id);
  }
}

// The keyboard goes from a screen that goes away straight to the screen
// that follows: Qt handing it on through the sidebar made a reader speak
// the sidebar on the way.
TEST_F(WorkspaceWindowTest, TheKeyboardGoesStraightToTheNextScreen) {
  AppModel& m = start();
  WorkspaceWindow& w = openActive();
  auto* sidebar = w.findChild<Sidebar*>();
  auto* data = part<DataPane>("DataPane");
  ASSERT_TRUE(sidebar && data);
  std::vector<QWidget*> stops;
  QObject watching;  // gone before `stops`
  QObject::connect(qApp, &QApplication::focusChanged, &watching, [&](QWidget*, QWidget* now) { stops.push_back(now); });
  const auto throughSidebar = [&] {
    return std::any_of(stops.begin(), stops.end(), [&](QWidget* at) { return at && sidebar->isAncestorOf(at); });
  };

  // "Continue" on the first-run screen: on to the Data view's records.
  ASSERT_EQ(w.content(), C::onboarding);
  const std::string first = addProcessed("a.pdf", true);
  m.setFirstDocumentPath(file("a.pdf").string());
  m.reload();
  m.setSelectedDocumentID(first);
  ASSERT_EQ(w.content(), C::onboarding);
  QWidget* firstRun = QApplication::focusWidget();
  ASSERT_TRUE(firstRun && w.contentWidget()->isAncestorOf(firstRun));
  stops.clear();
  m.setSidebar({K::dataTables});
  m.setViewMode(ViewMode::data);
  m.finishOnboarding();
  ASSERT_EQ(w.content(), C::data);
  EXPECT_FALSE(throughSidebar());
  EXPECT_EQ(QApplication::focusWidget(), data->table());
  // Ctrl+F finds in the records, as in the document list.
  QTest::keyClick(data->table(), Qt::Key_F, Qt::ControlModifier);
  auto* find = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(find);
  EXPECT_EQ(find->accessibleName(), "Search records");
  data->table()->setFocus();

  // The next document, from a control of the finished review.
  const std::string a = *m.selectedDocumentID();
  addProcessed("b.pdf", true);
  m.reload();
  m.setSidebar({K::all});
  m.setViewMode(ViewMode::documents);
  m.setReviewingDocument(true);
  ASSERT_EQ(w.content(), C::review);
  auto* screen = w.contentWidget()->findChild<ReviewScreen*>();
  ASSERT_TRUE(screen);
  QWidget* control = QApplication::focusWidget();
  ASSERT_TRUE(control && screen->isAncestorOf(control));
  stops.clear();
  m.reviewNext(a);
  ASSERT_NE(m.selectedDocumentID(), a);
  EXPECT_FALSE(throughSidebar());
  ASSERT_TRUE(QApplication::focusWidget());
  auto* next = qobject_cast<QListWidget*>(QApplication::focusWidget());
  ASSERT_TRUE(next);
  EXPECT_NE(next, screen->fieldsPanel()->list());
}

// Ctrl+2 and Ctrl+1 (which set the view as below) take the keys from the
// page they leave to the view they name: the stack gave them to the
// control the page last had, else to its first stop (Columns).
TEST_F(WorkspaceWindowTest, TheViewCommandsTakeTheKeysToTheViewTheyName) {
  AppModel& m = library();
  WorkspaceWindow& w = openActive();
  auto* list = part<DocumentList>("DocumentList");
  auto* data = part<DataPane>("DataPane");
  ASSERT_TRUE(list && data);
  const auto toData = [&] {
    m.setSidebar(SidebarItem{K::dataTables});
    m.setViewMode(ViewMode::data);
    ASSERT_EQ(w.content(), C::data);
  };
  const auto toDocuments = [&] {
    m.setViewMode(ViewMode::documents);
    m.setReviewingDocument(false);
    m.setSidebar(SidebarItem{});
    ASSERT_EQ(w.content(), C::documentList);
  };
  list->view()->setFocus();
  toData();
  EXPECT_EQ(QApplication::focusWidget(), data->table());
  // Columns had the keys last in the Data view.
  QToolButton* columns = nullptr;
  for (auto* b : data->findChildren<QToolButton*>()) {
    if (b->text() == "Columns") columns = b;
  }
  ASSERT_TRUE(columns);
  columns->setFocus();
  toDocuments();
  EXPECT_EQ(QApplication::focusWidget(), list->view());
  toData();
  EXPECT_EQ(QApplication::focusWidget(), data->table());
  // From the sidebar the keys stay there, on the view's own item.
  auto* sidebar = w.findChild<Sidebar*>();
  ASSERT_TRUE(sidebar);
  toDocuments();
  auto* inSidebar = sidebar->findChild<QAbstractItemView*>();
  ASSERT_TRUE(inSidebar);
  inSidebar->setFocus();
  toData();
  EXPECT_EQ(QApplication::focusWidget(), inSidebar);
}

// Escape returns to the document list, also from a review opened in the
// Data view, with the keyboard on the reviewed row; the user's search and
// status filter stay as they were, even where they hide that row.
TEST_F(WorkspaceWindowTest, EscapeReturnsToTheDocumentListKeepingSearchAndFilter) {
  AppModel& m = library();
  const std::string a = *m.selectedDocumentID();
  const std::string b = addProcessed("b.pdf", true);
  m.reload();
  WorkspaceWindow& w = openActive();
  auto* list = part<DocumentList>("DocumentList");
  auto* data = part<DataPane>("DataPane");
  ASSERT_TRUE(list && data);
  const auto currentRow = [&] {
    const QModelIndex at = list->view()->currentIndex();
    return at.isValid() ? list->rowIDs()[static_cast<std::size_t>(at.row())] : std::string();
  };

  // From the document list, with a search that the next document misses.
  m.setSearch("a.pdf");
  m.setSelectedDocumentID(a);
  ASSERT_TRUE(list->focusSelected());
  QTest::keyClick(list->view(), Qt::Key_Return);
  ASSERT_EQ(w.content(), C::review);
  m.reviewNext(a);
  ASSERT_EQ(m.selectedDocumentID(), b);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(w.content(), C::documentList);
  EXPECT_EQ(m.search(), "a.pdf");
  EXPECT_EQ(QApplication::focusWidget(), list->view());

  // Without the search the reviewed row has the keyboard.
  m.setSearch({});
  m.setReviewingDocument(true);
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_Escape);
  EXPECT_EQ(w.content(), C::documentList);
  EXPECT_EQ(QApplication::focusWidget(), list->view());
  EXPECT_EQ(currentRow(), b);

  // From the Data view, under a status filter: to the list as well.
  m.setStatusFilter(StatusFilter::needsReview);
  m.setSidebar({K::dataTables});
  m.setViewMode(ViewMode::data);
  ASSERT_EQ(w.content(), C::data);
  ASSERT_TRUE(data->focusRecord(a));
  QTest::keyClick(data->table(), Qt::Key_Return);
  ASSERT_EQ(w.content(), C::review);
  EXPECT_EQ(m.selectedDocumentID(), a);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(w.content(), C::documentList);
  EXPECT_EQ(m.viewMode(), ViewMode::documents);
  EXPECT_EQ(m.statusFilter(), StatusFilter::needsReview);
  EXPECT_EQ(QApplication::focusWidget(), list->view());
}

// Down in the sidebar keeps the reader's focus in the sidebar while the
// document list follows the model; Tab into the list speaks its row.
TEST_F(WorkspaceWindowTest, TheReaderIsToldOfDocumentRowsOnlyWhileTheListHasTheKeyboard) {
  AppModel& m = library();
  openActive();
  auto* list = part<DocumentList>("DocumentList");
  ASSERT_TRUE(list);
  test::AccessibilityRecorder recorder;
  QListWidget* sidebar = window->sidebar()->list();
  sidebar->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->hasFocus(); }));
  recorder.clear();
  QTest::keyClick(sidebar, Qt::Key_Down);
  ASSERT_EQ(m.sidebar().kind, K::needsReview);
  ASSERT_TRUE(list->view()->currentIndex().isValid());  // the document stays selected
  EXPECT_FALSE(recorder.received(list->view(), QAccessible::Focus));
  EXPECT_TRUE(sidebar->hasFocus());

  recorder.clear();
  list->view()->setFocus(Qt::TabFocusReason);
  const auto told = [&] { return recorder.from(list->view(), QAccessible::Focus); };
  // The list, then the row the keyboard is on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return told().size() >= 2 && told().back().role == QAccessible::ListItem; }));
  ASSERT_FALSE(told().empty());
  EXPECT_EQ(told().back().name, list->row(list->view()->currentIndex().row()).accessibilitySummary());

  // With nothing selected, the first Down selects the row the keyboard is
  // on, and the reader hears of it.
  m.setSelectedDocumentID(std::nullopt);
  ASSERT_FALSE(list->view()->selectionModel()->hasSelection());
  recorder.clear();
  QTest::keyClick(list->view(), Qt::Key_Down);
  ASSERT_TRUE(m.selectedDocumentID());
  ASSERT_FALSE(told().empty());
  EXPECT_EQ(told().back().role, QAccessible::ListItem);
  EXPECT_EQ(told().back().name, list->row(list->view()->currentIndex().row()).accessibilitySummary());

  // With nothing selected, Return opens the row the reader was told of.
  m.setSelectedDocumentID(std::nullopt);
  ASSERT_FALSE(list->view()->selectionModel()->hasSelection());
  const int toldRow = list->view()->currentIndex().row();
  QTest::keyClick(list->view(), Qt::Key_Return);
  EXPECT_TRUE(m.reviewingDocument());
  ASSERT_TRUE(m.selectedDocumentID());
  EXPECT_EQ(list->view()->currentIndex().row(), toldRow);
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

// The review (field detail grid, evidence line, section titles, the
// selected field's row), the inspector with a selected field, the
// accountant package sheet and the pick menu read in the dark appearance,
// whether it was chosen before the review opened or while it was open, and
// in the light appearance.
TEST_F(WorkspaceWindowTest, TextsReadInBothAppearancesAndOnSelectedRows) {
  AppModel& m = start();
  const std::string message =
      "From: Billing <billing@acme.test>\r\nSubject: Invoice INV-7\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "Dear customer,\r\nTotal due: 1.234,50 EUR\r\nThanks\r\n";
  const StoredDocument doc = m.store()->addDocument(file("inv.eml", message).string(), "manual");
  test::EntryBuilder b(doc.id, doc.path);
  b.processed().field(FieldKey::totalAmount, FieldStatus::needsReview, "1234.50");
  b.entry.result->format = DocumentFormat::eml;
  m.store()->saveResult(*b.entry.result, doc.id, "rules");
  m.reload();
  m.finishOnboarding();

  using A = Contrast::Appearance;
  struct Case {
    const char* name;
    A appearance;
    bool beforeReview;
  };
  for (const Case& c : {Case{"dark before the review", A::dark, true}, Case{"dark while reviewing", A::dark, false},
                        Case{"light", A::light, false}}) {
    SCOPED_TRACE(c.name);
    const QPalette palette = c.appearance == A::dark ? ui::darkPalette() : ui::lightPalette();
    WorkspaceWindow& w = open();
    if (c.beforeReview) ui::setWindowPalette(w, palette);
    m.setSelectedDocumentID(doc.id);
    m.setReviewingDocument(true);
    auto* screen = w.findChild<ReviewScreen*>();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitFor([&] { return screen->sourcePane()->state() == SourcePane::State::viewer; }));
    if (!c.beforeReview) ui::setWindowPalette(w, palette);
    QCoreApplication::processEvents();

    Contrast review(c.appearance);
    review.walk(*w.contentWidget());
    EXPECT_GT(review.checked, 20);
    EXPECT_GT(review.onSelection, 0);  // the selected field's row
    EXPECT_TRUE(review.faults.empty()) << ::testing::PrintToString(review.faults);

    auto* view = w.findChild<TextSourceView*>();
    ASSERT_TRUE(view);
    const auto at = view->layout().shown().find(u"1.234,50");
    ASSERT_NE(at, std::u16string::npos);
    auto menu = view->pickMenuAt(at + 3);
    ASSERT_TRUE(menu);
    menu->popup(w.geometry().center());
    Contrast pick(c.appearance);
    pick.walk(*menu);
    EXPECT_GT(pick.checked, 1);
    EXPECT_TRUE(pick.faults.empty()) << ::testing::PrintToString(pick.faults);
    menu.reset();  // a child of the viewer: gone before the window

    m.setReviewingDocument(false);
    QCoreApplication::processEvents();
    // The document list with its status filter's segments.
    Contrast documents(c.appearance);
    documents.walk(*w.findChild<QWidget*>("DocumentList"));
    EXPECT_GE(documents.segments, 1);
    EXPECT_TRUE(documents.faults.empty()) << ::testing::PrintToString(documents.faults);

    auto* inspector = w.findChild<DocumentInspector*>();
    ASSERT_TRUE(inspector);
    inspector->setField(FieldKey::totalAmount);
    QCoreApplication::processEvents();
    Contrast list(c.appearance);
    list.walk(*inspector);
    EXPECT_GT(list.onSelection, 0);
    EXPECT_TRUE(list.faults.empty()) << ::testing::PrintToString(list.faults);

    m.setShowingAccountantPackage(true);
    auto* sheet = w.findChild<AccountantPackageSheet*>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(test::waitFor([&] { return sheet->isVisible(); }));
    Contrast package(c.appearance);
    package.walk(*sheet);
    EXPECT_GE(package.checked, 5);
    EXPECT_TRUE(package.faults.empty()) << ::testing::PrintToString(package.faults);
    m.setShowingAccountantPackage(false);
    window.reset();
  }
}

// Documents finishing while the window shows are told once per burst, when
// the queue has run dry; duplicates keep their own message and jobs that end
// with the window hidden are not told. Events of one turn are of one burst; a
// later turn's jobs are told apart.
TEST_F(WorkspaceWindowTest, FinishedDocumentsAreToldOncePerBurstWhileTheWindowShows) {
  using O = FlowExecution::Outcome;
  using Kind = EngineEvent::Kind;
  struct Case {
    const char* name;
    bool shown;
    std::vector<std::vector<EngineEvent>> turns;
    std::vector<std::string> told;
  };
  auto started = [](const char* path) { return EngineEvent{Kind::jobStarted, path}; };
  auto finished = [](const char* path, O outcome) { return EngineEvent{Kind::jobFinished, path, std::nullopt, outcome}; };
  auto pending = [](std::int64_t n) { return EngineEvent{Kind::queueChanged, {}, std::nullopt, O::failed, n}; };
  const Case cases[] = {
      {"a burst",
       true,
       {{pending(2), started("/a.pdf"), pending(1), started("/b.pdf"), pending(0), finished("/a.pdf", O::needsReview),
         started("/c.pdf"), finished("/b.pdf", O::verified), finished("/c.pdf", O::needsReview)}},
       {"3 documents processed, 2 need review"}},
      {"a burst over turns",
       true,
       {{pending(1), started("/a.pdf"), pending(0)}, {started("/b.pdf"), finished("/a.pdf", O::verified)},
        {finished("/b.pdf", O::needsReview)}},
       {"2 documents processed, 1 needs review"}},
      {"one, then another",
       true,
       {{started("/a.pdf"), finished("/a.pdf", O::verified)}, {started("/b.pdf"), finished("/b.pdf", O::failed)}},
       {"1 document processed", "1 document processed, 1 could not be read"}},
      {"a duplicate", true, {{started("/a.pdf"), finished("/a.pdf", O::duplicate)}}, {Messages::duplicate("a.pdf")}},
      {"the window hidden", false, {{started("/a.pdf"), finished("/a.pdf", O::needsReview)}}, {}},
  };
  AppModel& m = library();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceWindow& w = open();
    if (!c.shown) w.hide();
    std::vector<std::string> told;
    int jobs = 0, ended = 0;
    QObject::connect(&m, &AppModel::changed, &w, [&](AppModel::Property p) {
      if (p == AppModel::Property::lastMessage && m.lastMessage()) told.push_back(*m.lastMessage());
    });
    QObject::connect(&m, &AppModel::jobFinished, &w, [&] { ++ended; });
    for (const auto& turn : c.turns) {
      for (const EngineEvent& e : turn) {
        engine->listener(e);
        jobs += e.kind == Kind::jobFinished ? 1 : 0;
      }
      // The model takes the turn's events; the summary settles in the turn after.
      ASSERT_TRUE(test::waitFor([&] { return ended == jobs; }));
      QCoreApplication::processEvents();
    }
    EXPECT_TRUE(m.processing().empty());
    EXPECT_EQ(m.pendingJobs(), 0);
    EXPECT_EQ(told, c.told);
    m.setLastMessage(std::nullopt);
    window.reset();
  }
}

// The sidebar's status line says the library's disk is full for as long as
// the engine says so, before the queue it holds up; then the queue again.
TEST_F(WorkspaceWindowTest, TheStatusLineSaysTheLibrarysDiskIsFullWhileItIs) {
  using Kind = EngineEvent::Kind;
  AppModel& m = library();
  WorkspaceWindow& w = open();
  auto* status = w.findChild<AutomationStatus*>();
  ASSERT_TRUE(status);
  struct Step {
    std::int64_t pending;
    bool full;
    const char* said;
    bool busy;
  };
  const Step steps[] = {
      {3, true, "The library's disk is full", false},
      {3, true, "The library's disk is full", false},
      {3, false, "Processing 3\u2026", true},
      {0, true, "The library's disk is full", false},
      {0, false, "Automations paused", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.said);
    EngineEvent event{Kind::queueChanged, {}, std::nullopt, FlowExecution::Outcome::failed, step.pending};
    event.diskFull = step.full;
    engine->listener(event);
    ASSERT_TRUE(test::waitFor([&] { return m.pendingJobs() == step.pending && m.diskFull() == step.full; }));
    EXPECT_EQ(status->shownText(), QString::fromUtf8(step.said));
    EXPECT_EQ(status->busy(), step.busy);
  }
}

// A confirmation the user asked for keeps its time: documents finishing
// meanwhile are told once it has gone.
TEST_F(WorkspaceWindowTest, TheSummaryOfABurstWaitsForAConfirmationShown) {
  using Kind = EngineEvent::Kind;
  AppModel& m = library();
  open();
  int ended = 0;
  QObject::connect(&m, &AppModel::jobFinished, window.get(), [&] { ++ended; });
  m.setLastMessage("Template for ACME learned.");
  engine->listener({Kind::jobStarted, "/a.pdf"});
  engine->listener({Kind::jobFinished, "/a.pdf", std::nullopt, FlowExecution::Outcome::verified});
  ASSERT_TRUE(test::waitFor([&] { return ended == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(m.lastMessage(), "Template for ACME learned.");
  m.setLastMessage(std::nullopt);  // as the banner does when its time is up
  EXPECT_TRUE(test::waitFor([&] { return m.lastMessage() == "1 document processed"; }));
}

// The review's finished banner lies on a translucent tint of the accent:
// its texts read on the tint as shown over the window, in both appearances.
TEST_F(WorkspaceWindowTest, TheFinishedBannerReadsOnItsTranslucentTint) {
  AppModel& m = start();
  m.finishOnboarding();
  using A = Contrast::Appearance;
  for (const A appearance : {A::light, A::dark}) {
    SCOPED_TRACE(appearance == A::dark ? "dark" : "light");
    const std::string id = addProcessed(appearance == A::dark ? "dark.pdf" : "light.pdf", true);
    m.reload();
    WorkspaceWindow& w = open();
    // Light as the system appearance gives it: the application's palette.
    if (appearance == A::dark) ui::setWindowPalette(w, ui::darkPalette());
    m.setSelectedDocumentID(id);
    m.setReviewingDocument(true);
    auto* screen = w.findChild<ReviewScreen*>();
    ASSERT_TRUE(screen);
    screen->setSelectedField(FieldKey::totalAmount);
    ASSERT_TRUE(screen->fieldsPanel()->detail()->press("Accept"));
    ASSERT_TRUE(screen->bannerShown());
    QCoreApplication::processEvents();
    Contrast c(appearance);
    c.walk(*screen->findChild<QWidget*>("finishedBanner"));
    EXPECT_GE(c.checked, 2);
    EXPECT_TRUE(c.faults.empty()) << ::testing::PrintToString(c.faults);
    m.setReviewingDocument(false);
    window.reset();
  }
}

// Texts in a status colour (the counts to review, the delete button) read
// on their own ground, in both appearances: the sidebar's, the document
// list's and the activity list's rows on the list and on the selection,
// and the template's page.
TEST_F(WorkspaceWindowTest, StatusColouredTextsReadOnTheirRowsInBothAppearances) {
  AppModel& m = start();
  const std::string toReview = addProcessed("a.pdf", true);
  addProcessed("b.pdf", false);
  model->store()->log(FlowExecution(std::nullopt, toReview, "a.pdf", FlowExecution::Outcome::needsReview, "total_amount",
                                    120.0, std::chrono::time_point_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now())));
  TemplateDefinition learned;
  learned.id = "t1";
  learned.vendorName = "ACME";
  learned.vendorAnchors = {"ACME"};
  learned.fieldPatterns = {{FieldKey::totalAmount, "Total:\\s*(\\S+)"}};
  learned.isUserDefined = true;
  model->store()->saveTemplate(learned);
  m.reload();
  m.finishOnboarding();

  using A = Contrast::Appearance;
  for (const A appearance : {A::light, A::dark}) {
    SCOPED_TRACE(appearance == A::dark ? "dark" : "light");
    WorkspaceWindow& w = open();
    ui::setWindowPalette(w, appearance == A::dark ? ui::darkPalette() : ui::lightPalette());
    Contrast c(appearance);

    // "Needs Review" with its orange count, unselected and selected.
    for (const auto kind : {K::all, K::needsReview}) {
      m.setSidebar({kind});
      QCoreApplication::processEvents();
      c.walk(*w.sidebar());
    }
    ASSERT_TRUE(w.sidebar()->row({K::needsReview})->highlighted);

    // The document list's painted rows: "1 to review" and the rest.
    m.setSidebar({K::all});
    QCoreApplication::processEvents();
    auto* documents = static_cast<DocumentList*>(w.findChild<QWidget*>("DocumentList"));
    ASSERT_TRUE(documents);
    QListView* list = documents->view();
    ASSERT_EQ(list->model()->rowCount(), 2);
    const int reviewRow = list->model()->index(0, 0).data(Qt::UserRole + 1).toString().toStdString() == toReview ? 0 : 1;
    for (const bool selected : {false, true}) {
      EXPECT_EQ(c.paintedRow(*list, list->model()->index(reviewRow, 0), selected), 1);  // "1 to review"
      c.paintedRow(*list, list->model()->index(1 - reviewRow, 0), selected);
    }

    // The activity list: its row of the selected document is highlighted.
    m.setSidebar({K::history});
    m.setSelectedDocumentID(toReview);
    QCoreApplication::processEvents();
    auto* history = w.findChild<QWidget*>("HistoryList")->findChild<QListView*>();
    ASSERT_TRUE(history && history->model()->rowCount() == 1);
    for (const bool selected : {false, true}) {
      m.setSelectedDocumentID(selected ? std::optional(toReview) : std::nullopt);
      c.paintedRow(*history, history->model()->index(0, 0), selected);
    }

    // The template's page with its red "Delete Template".
    m.setSidebar({K::templates});
    m.setSelectedTemplateID("t1");
    QCoreApplication::processEvents();
    auto* detail = w.findChild<QWidget*>("TemplateDetail");
    ASSERT_TRUE(detail);
    c.walk(*detail);

    EXPECT_GT(c.checked, 10);
    EXPECT_TRUE(c.faults.empty()) << ::testing::PrintToString(c.faults);
    window.reset();
  }
}

// Screen readers speak what appears as a notification. Each message is one
// event, from the window's voice, named by what it says; a confirmation and
// the message that follows it in the same step are said as one sentence,
// not two that cut each other off; the banners that show them stay silent.
TEST_F(WorkspaceWindowTest, AnnouncementsAreOneEventEachFromANotificationNamedByTheirText) {
  AppModel& m = library();
  test::AccessibilityRecorder recorder;
  ui::Platform platform = fakes.platform();
  platform.announcer = ui::Platform::system().announcer;
  window = std::make_unique<WorkspaceWindow>(
      m, WorkspaceWindow::Options{platform, root.filePath("Velbro.conf"), std::chrono::seconds(4)});
  window->resize(1360, 840);
  window->show();
  m.setReviewingDocument(true);
  auto* screen = window->findChild<ReviewScreen*>();
  ASSERT_TRUE(screen);
  // Every notification event sent since the recorder was cleared.
  const auto said = [&] {
    QCoreApplication::processEvents();
    std::vector<test::AccessibilityRecorder::Event> out;
    for (const auto& e : recorder.events()) {
      if ((e.type == QAccessible::ObjectShow || e.type == QAccessible::Alert) && e.role == QAccessible::Notification)
        out.push_back(e);
    }
    return out;
  };
  screen->setSelectedField(FieldKey::totalAmount);
  FieldDetail* detail = screen->fieldsPanel()->detail();
  ASSERT_TRUE(detail->press("Edit…"));
  detail->setDraft("7.25");
  recorder.clear();
  ASSERT_TRUE(detail->press("Save"));
  ASSERT_TRUE(screen->bannerShown());
  auto told = said();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told.back().name, "All documents reviewed. Total set to 7.25.");

  auto* banner = window->findChild<MessageBanner*>();
  ASSERT_TRUE(banner);
  // The first appears with the banner, the second replaces it in view.
  for (const QString text : {"Exported 2 records to a.csv.", "Export failed: disk full"}) {
    recorder.clear();
    m.setLastMessage(text.toStdString());
    told = said();
    ASSERT_EQ(told.size(), 1u) << text.toStdString();
    EXPECT_EQ(told.back().name, text);
  }
  m.setLastMessage(std::nullopt);
  ASSERT_TRUE(test::waitFor([&] { return banner->isHidden(); }));
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(banner)->state().invisible);
  window.reset();
}

}  // namespace
}  // namespace velbro
