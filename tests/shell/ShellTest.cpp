// The shell in this process: commands, shortcut, launch files and the
// harness's exit status when nothing can be captured.
#include "model/StubEngine.h"
#include "app/shell/AppShell.h"
#include "app/shell/QuickExtractController.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/SnapshotHarness.h"
#include "app/shell/MainWindow.h"
#include "app/ui/ContentUnavailable.h"
#include "Persistence/StoreTestSupport.h"
#include "support/QtWait.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace velbro {
namespace {

// Builds a whole AppShell on a temporary folder: each test gets its own settings file and library,
// and the seams let a test swap how the library is opened or hold its start.
class ShellTest : public ::testing::Test {
 protected:
  // Holds the settings file, the library and the touched files; the directory is removed with the
  // fixture, so no test sees another's files.
  QTemporaryDir root;
  // Points at the last stub engine the shell made. The shell owns it, so looped tests reset this
  // to nullptr each round and never read a previous round's engine.
  test::StubEngine* engine = nullptr;

  // Returns a fresh set on every call, so a test can replace one member, such as openStore or a
  // hold hook, before handing the set to AppShell.
  AppModelSeams seams() {
    AppModelSeams s;
    s.settingsFile = root.filePath("Velbro.conf");
    s.localeName = [] { return std::string("en_US"); };
    // Accepts every path, so no handed-over file is turned away for its kind.
    s.isCandidate = [](const std::filesystem::path&) { return true; };
    s.openStore = [this] { return std::make_unique<VelbroStore>(root.filePath("library").toStdString()); };
    // Records each engine it makes in `engine`, so a test can read what was submitted after
    // ownership passes to the shell.
    s.makeEngine = [this](VelbroStore& store, ExtractionMode, const CSVFormat&) {
      auto e = std::make_unique<test::StubEngine>(store);
      engine = e.get();
      return e;
    };
    return s;
  }

  // Clears the pending URLs first because that list is static and would carry files from an
  // earlier test into this shell. It then waits, up to the deadline, for AppModel::started; a
  // timeout fails the test but still returns the shell.
  std::unique_ptr<AppShell> started(const QStringList& arguments = {"velbro"}) {
    AppModel::pendingURLs().clear();
    auto shell = std::make_unique<AppShell>(arguments, seams());
    bool done = false;
    QObject::connect(&shell->model(), &AppModel::started, [&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, testing::kEventDeadlineMs));
    return shell;
  }

  // Opening for writing creates the file empty under root; it is closed when `file` leaves scope,
  // and its full path is returned.
  QString touch(const QString& name) {
    QFile file(root.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  }
};

// Every case starts in the data view while reviewing. The Documents command must always switch to
// documents and end the review, but it moves the sidebar to all only from dataTables; the other
// kinds stay put.
TEST_F(ShellTest, DocumentsAndDataCommandsMoveTheSidebarOnlyFromDataTables) {
  auto shell = started();
  auto& model = shell->model();
  using Kind = SidebarItem::Kind;
  struct Case {
    Kind before;
    Kind after;
  };
  for (const Case c : {Case{Kind::dataTables, Kind::all}, Case{Kind::history, Kind::history},
                       Case{Kind::needsReview, Kind::needsReview}, Case{Kind::templates, Kind::templates}}) {
    model.setSidebar({c.before});
    model.setViewMode(ViewMode::data);
    model.setReviewingDocument(true);
    shell->workspace().documentsAction()->trigger();
    EXPECT_EQ(model.sidebar().kind, c.after);
    EXPECT_EQ(model.viewMode(), ViewMode::documents);
    EXPECT_FALSE(model.reviewingDocument());
  }
  // The Data command goes the other way, to dataTables in the data view.
  shell->workspace().dataAction()->trigger();
  EXPECT_EQ(model.sidebar().kind, Kind::dataTables);
  EXPECT_EQ(model.viewMode(), ViewMode::data);
}

TEST_F(ShellTest, QuickExtractKeysFollowTheChosenShortcutAndOffscreenRegistersNothingSilently) {
  auto shell = started();
  auto& model = shell->model();
  // Pairs each shortcut choice with the key text the menu action must show after the model
  // changes.
  const std::pair<QuickExtractShortcut, const char*> cases[] = {
      {QuickExtractShortcut::commandShiftE, "Ctrl+Shift+E"},
      {QuickExtractShortcut::controlOptionE, "Meta+Alt+E"},
      {QuickExtractShortcut::optionCommandE, "Ctrl+Alt+E"},
  };
  for (const auto& [shortcut, keys] : cases) {
    model.setQuickShortcut(shortcut);
    EXPECT_EQ(shell->workspace().quickExtractAction()->shortcut().toString().toStdString(), keys);
    // The hot key object exists for each choice, even though registering it cannot succeed
    // offscreen.
    ASSERT_NE(shell->quickExtract().hotKey(), nullptr);
    // No global-shortcut service offscreen: nothing to choose instead.
    EXPECT_FALSE(shell->quickExtract().hotKey()->registered());
    EXPECT_FALSE(shell->quickExtract().hotKey()->refused());
  }
  // Neither outcome may post a message, since there is nothing the user could do about it.
  EXPECT_FALSE(model.lastMessage().has_value());
}

// toggle() flips the panel each time, so two calls show it and then hide it again.
TEST_F(ShellTest, HotKeyActionTogglesTheQuickExtractPanel) {
  auto shell = started();
  auto& quick = shell->quickExtract();
  quick.toggle();
  ASSERT_NE(quick.panel(), nullptr);
  EXPECT_TRUE(quick.panel()->isVisible());
  quick.toggle();
  EXPECT_FALSE(quick.panel()->isVisible());
  // The menu command always shows it.
  shell->workspace().quickExtractAction()->trigger();
  // Triggering twice leaves it visible, so the menu action only shows the panel and never toggles
  // it.
  shell->workspace().quickExtractAction()->trigger();
  EXPECT_TRUE(quick.panel()->isVisible());
}

TEST_F(ShellTest, LaunchFilesAreAddedOnceAndEnableSendToAccountant) {
  const QString pdf = touch("a.pdf");
  // Passes a flag and a path that does not exist alongside the real file; only the real file may
  // reach the engine.
  auto shell = started({"velbro", "-v", pdf, "missing.pdf"});
  EXPECT_FALSE(shell->workspace().reviewAction()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->model().entries().empty(); }, testing::kEventDeadlineMs));
  EXPECT_TRUE(shell->workspace().sendToAccountantAction()->isEnabled());
  // Hiding and showing the workspace, then waiting, gives a repeated hand-over the chance to
  // submit the file twice; exactly one submission must remain.
  shell->workspace().hide();
  shell->workspace().show();
  QTest::qWait(50);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->submitted.size(), 1u);
  EXPECT_EQ(engine->submitted[0], pdf.toStdString());
}

// Regression: files handed over while the library could not be opened
// waited for a start that never came, and nothing said so.
TEST_F(ShellTest, FilesHandedOverToALibraryThatCouldNotOpenAreNamedAsNotAdded) {
  AppModel::pendingURLs().clear();
  auto s = seams();
  // The store throws at open, so the model starts with a startup error and no library.
  s.openStore = []() -> std::unique_ptr<VelbroStore> { throw LibraryDamagedError("database disk image is malformed"); };
  AppShell shell({"velbro"}, s);
  ASSERT_TRUE(shell.model().startupError());
  // Both files are handed over after the failure; the sticky message names the count, the reason
  // and each file, and none stays pending for a later start.
  shell.openFiles({touch("a.pdf").toStdString(), touch("b.xml").toStdString()});
  EXPECT_EQ(shell.model().stickyMessage(),
            "2 files could not be added: the library could not be opened. a.pdf and b.xml.");
  EXPECT_TRUE(AppModel::pendingURLs().empty());
}

// Regression: files handed over while the library was being checked were
// answered as taken while kept in memory only: an end of the application
// then lost them, and a library found damaged dropped them unsaid.
TEST_F(ShellTest, AHandOverDuringTheLibrarysCheckIsAnsweredOnlyOnceKeptOrNamedAsNotAdded) {
  // kept: the library opens and takes the file. damaged: the library is found damaged at open.
  // senderGaveUp: the sender stops waiting before any answer.
  enum class Then { kept, damaged, senderGaveUp };
  for (const Then then : {Then::kept, Then::damaged, Then::senderGaveUp}) {
    SCOPED_TRACE(static_cast<int>(then));
    AppModel::pendingURLs().clear();
    engine = nullptr;
    auto s = seams();
    // Each round gets its own library folder, so the damaged library cannot affect the next round.
    const QString folder = root.filePath(QStringLiteral("library%1").arg(static_cast<int>(then)));
    QDir().mkpath(folder);
    const std::filesystem::path library = (folder + "/velbro.sqlite").toStdString();
    if (then == Then::damaged) testing::makeDamagedLibrary(library);
    s.openStore = [library] { return std::make_unique<VelbroStore>(library); };
    // The start holds until the test lets it go on.
    auto checking = std::make_shared<std::atomic<bool>>(true);
    // Spins in 5 ms steps until released, and gives up by itself after the event deadline so a
    // failed test cannot hang.
    s.beforeWholeRead = [checking] {
      for (int waited = 0; *checking && waited < testing::kEventDeadlineMs; waited += 5) QThread::msleep(5);
    };
    AppShell shell({"velbro"}, s);
    bool started = false;
    QObject::connect(&shell.model(), &AppModel::started, [&] { started = true; });
    const std::filesystem::path pdf = touch("handed.pdf").toStdString();
    std::optional<std::pair<std::vector<std::filesystem::path>, std::string>> answer;
    // The first callback reports whether the sender still waits for an answer; the second receives
    // the paths not added and the reason.
    shell.openFiles({pdf}, {[then] { return then != Then::senderGaveUp; },
                            [&](const std::vector<std::filesystem::path>& notAdded, const std::string& reason) {
                              answer.emplace(notAdded, reason);
                            }});
    // While the check is held the file exists only in memory, so no answer may be sent yet.
    QTest::qWait(100);
    EXPECT_FALSE(answer) << "answered while the files were kept in memory only";
    *checking = false;
    ASSERT_TRUE(testing::waitFor([&] { return started; }));
    // A sender that gave up gets no answer at all, so that round waits only for the start.
    ASSERT_TRUE(testing::waitFor([&] { return answer.has_value() || then == Then::senderGaveUp; }));
    switch (then) {
      case Then::kept:
        EXPECT_EQ(answer->first, std::vector<std::filesystem::path>{}) << answer->second;
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->submitted, std::vector<std::filesystem::path>{pdf});
        break;
      case Then::damaged:
        EXPECT_EQ(answer->first, std::vector<std::filesystem::path>{pdf});
        EXPECT_EQ(answer->second, "the library could not be opened");
        EXPECT_EQ(shell.model().stickyMessage(), "1 file could not be added: the library could not be opened. handed.pdf.");
        break;
      case Then::senderGaveUp:
        // Its user was told the file was not opened.
        QTest::qWait(100);
        // After a further wait there is still no answer, and the file was never submitted.
        EXPECT_FALSE(answer);
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(engine->submitted.empty());
        break;
    }
  }
}

// An older version's library is brought up to date behind the window: the
// window shows at once and says so, a launch meanwhile is answered once the
// library is open, and the workspace follows; an update that fails shows
// its error as any library that cannot be opened.
TEST_F(ShellTest, AnOlderLibrarysUpdateRunsBehindTheWindowAndHandsOverOnceOpen) {
  // The test points the library at its own folder through the environment, so the user's value is
  // saved here and put back at the end.
  const QByteArray userLibrary = qgetenv("VELBRO_LIBRARY_DIRECTORY");
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "fails" : "succeeds");
    AppModel::pendingURLs().clear();
    engine = nullptr;
    const QString folder = root.filePath(QStringLiteral("older%1").arg(fails));
    QDir().mkpath(folder);
    const std::filesystem::path library = (folder + "/velbro.sqlite").toStdString();
    {
      VelbroStore older(library);
      older.saveResult(testing::tenFieldResult("1", "hash-1"), older.addDocument("/in/1.pdf", "manual").id, "rules");
    }
    // Its table kept, the summaries' update fails.
    testing::forgetSummaries(library, fails);
    qputenv("VELBRO_LIBRARY_DIRECTORY", folder.toUtf8());
    auto s = seams();
    // Without openStore the shell opens the library at the environment's folder, which runs its
    // update.
    s.openStore = nullptr;
    auto updating = std::make_shared<std::atomic<bool>>(true);
    // Holds the update, the same way as the read hold above, so the window's state mid-update can
    // be checked.
    s.beforeUpdate = [updating] {
      for (int waited = 0; *updating && waited < testing::kEventDeadlineMs; waited += 5) QThread::msleep(5);
    };
    AppShell shell({"velbro"}, s);
    bool started = false;
    QObject::connect(&shell.model(), &AppModel::started, [&] { started = true; });
    const std::filesystem::path pdf = touch("handed.pdf").toStdString();
    std::optional<std::pair<std::vector<std::filesystem::path>, std::string>> answer;
    shell.openFiles({pdf}, {[] { return true; }, [&](const std::vector<std::filesystem::path>& notAdded,
                                                     const std::string& reason) { answer.emplace(notAdded, reason); }});
    // While held, the workspace is already visible with the updating screen, and neither the start
    // nor an answer has come.
    QTest::qWait(100);
    EXPECT_TRUE(shell.workspace().isVisible());
    EXPECT_EQ(shell.workspace().content(), WorkspaceContent::updating);
    const auto* screen = shell.workspace().findChild<ui::ContentUnavailable*>(QStringLiteral("libraryUpdate"));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->title(), QStringLiteral("Updating the library…"));
    EXPECT_FALSE(answer) << "answered before the library was open";
    EXPECT_FALSE(started);

    *updating = false;
    // Once released, both the start and the single answer must arrive, whatever the outcome.
    ASSERT_TRUE(testing::waitFor([&] { return started && answer.has_value(); }));
    EXPECT_FALSE(shell.model().libraryUpdate());
    if (fails) {
      // A failed update ends like any library that cannot be opened: the failure screen, its error
      // text, and the file returned as not added.
      EXPECT_EQ(shell.workspace().content(), WorkspaceContent::startupFailure);
      EXPECT_EQ(shell.model().startupError(),
                "The library database could not be opened: table \"record_summaries\" already exists");
      EXPECT_EQ(answer->first, std::vector<std::filesystem::path>{pdf});
    } else {
      EXPECT_NE(shell.workspace().content(), WorkspaceContent::updating);
      // Zero steps left means the library is now fully up to date.
      EXPECT_EQ(VelbroStore::updateSteps(library), 0u);
      EXPECT_EQ(answer->first, std::vector<std::filesystem::path>{}) << answer->second;
      ASSERT_NE(engine, nullptr);
      EXPECT_EQ(engine->submitted, std::vector<std::filesystem::path>{pdf});
      ASSERT_TRUE(testing::waitFor([&] { return !shell.model().entries().empty(); }));
    }
  }
  qputenv("VELBRO_LIBRARY_DIRECTORY", userLibrary);
}

TEST_F(ShellTest, SendToAccountantIsDisabledWhileTheLibraryIsEmpty) {
  auto shell = started();
  EXPECT_FALSE(shell->workspace().sendToAccountantAction()->isEnabled());
  EXPECT_FALSE(shell->workspace().reviewAction()->isEnabled());
}

// The workspace opens within the screen's available area, and its least
// size, whatever it shows, fits a 1366x768 screen at a scale of 1.5
// (910x512, less a panel and a title bar).
TEST_F(ShellTest, WorkspaceOpensWithinTheScreenAndFitsASmallScaledScreen) {
  auto shell = started();
  MainWindow& workspace = shell->workspace();
  AppModel& model = shell->model();
  model.finishOnboarding();
  const QRect area = workspace.screen()->availableGeometry();
  EXPECT_TRUE(area.contains(workspace.geometry())) << area.width() << "x" << area.height();
  // 910 wide, and 460 high from the 512 of the scaled screen less 52 for a panel and a title bar.
  const QSize small(910, 460);
  const std::pair<SidebarItem, ViewMode> places[] = {
      {{SidebarItem::Kind::all}, ViewMode::documents},   {{SidebarItem::Kind::all}, ViewMode::data},
      {{SidebarItem::Kind::templates}, ViewMode::documents}, {{SidebarItem::Kind::history}, ViewMode::documents}};
  for (const auto& [item, mode] : places) {
    model.setSidebar(item);
    model.setViewMode(mode);
    QApplication::processEvents();
    // The window cannot shrink below either its size hint or a set minimum, so the larger of the
    // two must fit.
    const QSize least = workspace.minimumSizeHint().expandedTo(workspace.minimumSize());
    EXPECT_LE(least.width(), small.width()) << static_cast<int>(item.kind) << " " << static_cast<int>(mode);
    EXPECT_LE(least.height(), small.height()) << static_cast<int>(item.kind) << " " << static_cast<int>(mode);
  }
}

// Settings… sits in the File menu with Ctrl+, and opens the Settings window
// centred on the workspace, wholly on its screen, with every General
// section shown without scrolling.
TEST_F(ShellTest, SettingsCommandOpensSettingsCentredOnTheWorkspace) {
  auto shell = started();
  MainWindow& workspace = shell->workspace();
  QAction* command = workspace.settingsAction();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->text(), "Settings…");
  EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  const QList<QAction*> menus = workspace.menuBar()->actions();
  ASSERT_FALSE(menus.isEmpty());
  EXPECT_TRUE(menus.front()->menu()->actions().contains(command));  // the File menu

  // The available area leaves out panels, so the frame must fit inside it.
  const QRect screen = workspace.screen()->availableGeometry();
  struct Case {
    const char* name;
    QRect workspace;
  };
  // The second case puts the workspace in the bottom right corner, where a centred Settings window
  // would spill off the screen and must be moved back onto it.
  const Case cases[] = {
      {"middle of the screen", QRect(screen.x() + 100, screen.y() + 80, 1000, 700)},
      {"against the bottom right corner", QRect(screen.right() - 900, screen.bottom() - 620, 900, 620)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    workspace.setGeometry(c.workspace);
    workspace.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&workspace));
    // Sends Ctrl+comma as a key press, so the shortcut has to reach the action through the window.
    QTest::keyClick(&workspace, Qt::Key_Comma, Qt::ControlModifier);
    SettingsWindow& settings = shell->settings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.isVisible(); }));
    const QRect frame = settings.frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
    // Centring is checked only when the workspace has 400 pixels of room on every side; within 2
    // pixels allows for rounding.
    if (screen.contains(c.workspace.adjusted(-400, -400, 400, 400))) {
      EXPECT_LE((frame.center() - workspace.frameGeometry().center()).manhattanLength(), 2);
    }
    // The General tab is a scroll area; a hidden vertical bar means every section fits.
    auto* page = qobject_cast<QScrollArea*>(settings.tabs()->widget(0));
    ASSERT_TRUE(page);
    settings.tabs()->setCurrentIndex(0);
    QTest::qWait(10);
    EXPECT_FALSE(page->verticalScrollBar()->isVisible()) << "General scrolls";
    settings.close();
  }
}

// The harness is asked to capture Settings on the privacy tab, but with the workspace closed
// nothing opens it, so it reports status 3 and writes no image.
TEST_F(ShellTest, SettingsSnapshotWithoutSettingsOrKeyWindowExitsThree) {
  auto shell = started();
  // With the workspace closed nothing answers the request to open Settings.
  shell->workspace().close();
  QTest::qWait(50);
  std::optional<int> status;
  const QString out = root.filePath("settings.png");
  auto* harness = SnapshotHarness::startIfRequested({"velbro", "--snapshot", out, "--settings", "privacy"},
                                                    shell->quickExtract(), [&](int s) { status = s; });
  ASSERT_NE(harness, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, testing::kEventDeadlineMs));
  EXPECT_EQ(*status, 3);
  EXPECT_FALSE(QFile::exists(out));
  EXPECT_FALSE(shell->settings().isVisible());
  // The harness returned by startIfRequested is deleted here by the test.
  delete harness;
}

TEST_F(ShellTest, HarnessStaysIdleWithoutItsModeOptions) {
  auto shell = started();
  // --quick with --layout lacks --snapshot, and --snapshot alone lacks its output path, so neither
  // starts the harness.
  for (const QStringList& args : {QStringList{"velbro", "--quick", "--layout"}, QStringList{"velbro", "--snapshot"}}) {
    EXPECT_EQ(SnapshotHarness::startIfRequested(args, shell->quickExtract(), [](int) {}), nullptr);
  }
}

}  // namespace
}  // namespace velbro
