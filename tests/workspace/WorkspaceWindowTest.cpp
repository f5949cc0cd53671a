#include "app/workspace/WorkspaceWindow.h"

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
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <map>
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
    const QPalette palette = c.appearance == A::dark ? ui::darkPalette() : QApplication::style()->standardPalette();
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
    ui::setWindowPalette(w, appearance == A::dark ? ui::darkPalette() : QApplication::style()->standardPalette());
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

// Screen readers speak what appears as a notification: the message banner
// and the review's finished banner each become one while shown, named by
// what they say, and report that they appeared.
TEST_F(WorkspaceWindowTest, AnnouncementsComeFromANotificationNamedByTheirText) {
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
  screen->setSelectedField(FieldKey::totalAmount);
  ASSERT_TRUE(screen->fieldsPanel()->detail()->press("Accept"));
  ASSERT_TRUE(screen->bannerShown());
  auto* finished = screen->findChild<QWidget*>("finishedBanner");
  auto said = recorder.from(finished, QAccessible::ObjectShow);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back().role, QAccessible::Notification);
  EXPECT_EQ(said.back().name, "All documents reviewed.");

  auto* banner = window->findChild<MessageBanner*>();
  ASSERT_TRUE(banner);
  for (const QString text : {"Exported 2 records to a.csv.", "Export failed: disk full"}) {
    m.setLastMessage(text.toStdString());
    said = recorder.from(banner, QAccessible::ObjectShow);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().role, QAccessible::Notification);
    EXPECT_EQ(said.back().name, text);
  }
  m.setLastMessage(std::nullopt);
  ASSERT_TRUE(test::waitFor([&] { return banner->isHidden(); }));
  EXPECT_NE(QAccessible::queryAccessibleInterface(banner)->role(), QAccessible::Notification);
  window.reset();
}

}  // namespace
}  // namespace velbro
