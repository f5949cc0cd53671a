// The tray menu built from the model, its commands, and the login item's
// autostart entry.
#include "app/shell/Tray.h"

#include "app/shell/MainWindow.h"
#include "app/shell/QuickExtractController.h"
#include "app/ui/Style.h"
#include "support/WorkspaceFixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>

namespace velbro {
namespace {

// Fixture whose tray is built over the fixture's model, with each of the tray's four actions
// appending its own name to calls.
class TrayTest : public test::WorkspaceFixture {
 protected:
  // Names appended by the actions in the order they fired; tests compare the whole list, so a
  // missing or repeated call shows.
  QStringList calls;
  // Owned here and reset in TearDown before the base teardown runs, so the tray, built over
  // *model, is gone before the fixture tears its own state down.
  std::unique_ptr<Tray> tray;

  void TearDown() override {
    tray.reset();
    WorkspaceFixture::TearDown();
  }

  // Call only after start(), since it dereferences model; the Actions are positional, in the order
  // quick, workspace, settings, quit.
  Tray& make() {
    tray = std::make_unique<Tray>(*model, Tray::Actions{[this] { calls << "quick"; }, [this] { calls << "workspace"; },
                                                        [this] { calls << "settings"; }, [this] { calls << "quit"; }});
    return *tray;
  }

  // The rows as shown: text, then " [off]" for an inactive row, then the keys.
  QStringList rows() const {
    QStringList out;
    for (QAction* a : tray->menu()->actions()) {
      if (a->isSeparator()) {
        // Separators are rendered as "---" so a row list shows where the menu's groups split.
        out << "---";
        continue;
      }
      QString row = a->text();
      if (!a->isEnabled()) row += " [off]";
      // The shortcut is appended as its QKeySequence text, e.g. "Ctrl+Alt+E", so a changed binding
      // shows in the row string.
      if (!a->shortcut().isEmpty()) row += " " + a->shortcut().toString();
      out << row;
    }
    return out;
  }

  // Returns the first action whose text equals the argument exactly (no " [off]" or keys
  // appended), or nullptr when none does.
  QAction* row(const QString& text) const {
    for (QAction* a : tray->menu()->actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }
};

// The menu takes the chosen appearance, and its status lines, inactive
// rows, read at 4.5:1 on it in either.
TEST_F(TrayTest, MenuFollowsTheAppearanceAndItsStatusLinesRead) {
  AppModel& m = start();
  Tray& t = make();
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(std::string(rawValue(appearance)));
    m.setAppearance(appearance);
    QMenu* menu = t.menu();
    // The menu is popped up and exposed first so that grab() returns what is actually painted in
    // this appearance.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QPalette expected = appearance == Appearance::dark ? ui::darkPalette() : ui::lightPalette();
    EXPECT_EQ(menu->palette().color(QPalette::Window), expected.color(QPalette::Window));
    const QImage shown = menu->grab().toImage();
    for (const QString& line : {QStringLiteral("Nothing to review"), QStringLiteral("0 automations enabled")}) {
      const QRect at = menu->actionGeometry(row(line));
      // The background is sampled 2 pixels in from the row's right edge at mid-height, a spot the
      // test takes to be free of text.
      const QColor ground = shown.pixelColor(at.right() - 2, at.center().y());
      // Starts at 1, the ratio of a colour against itself; the row passes when any one pixel
      // reaches 4.5 against the sampled ground.
      double best = 1;
      for (int y = at.top(); y <= at.bottom(); ++y) {
        for (int x = at.left(); x <= at.right(); ++x) best = std::max(best, ui::contrastRatio(shown.pixelColor(x, y), ground));
      }
      EXPECT_GE(best, 4.5) << line.toStdString();
    }
    // Closed before the next appearance so the next popup is painted afresh.
    menu->close();
  }
}

TEST_F(TrayTest, MenuIsBuiltFromTheModelInEachState) {
  AppModel& m = start();
  Tray& t = make();
  // On a fresh model both status rows are disabled, counts read zero, and no Review Now row
  // exists.
  EXPECT_EQ(rows(), (QStringList{"Nothing to review [off]", "0 automations enabled [off]", "---",
                                 "Quick Extract Ctrl+Alt+E", "Open Workspace", "---", "Settings…", "Quit Velbro Ctrl+Q"}));
  EXPECT_FALSE(t.showsReview());

  addProcessed("a.pdf", true);
  addFlow("Inbox", true);
  addFlow("Paused", false);
  m.reload();
  // Only the processed document flagged true and the enabled flow count; the "Paused" flow does
  // not, and Review Now appears after Open Workspace.
  EXPECT_EQ(rows(), (QStringList{"1 document to review [off]", "1 automation enabled [off]", "---",
                                 "Quick Extract Ctrl+Alt+E", "Open Workspace", "Review Now Ctrl+R", "---", "Settings…",
                                 "Quit Velbro Ctrl+Q"}));
  EXPECT_TRUE(t.showsReview());

  addProcessed("b.pdf", true);
  addFlow("Second", true);
  m.reload();
  // Changing the model's shortcut rebinds the Quick Extract row's keys.
  m.setQuickShortcut(QuickExtractShortcut::commandShiftE);
  EXPECT_EQ(rows().mid(0, 4), (QStringList{"2 documents to review [off]", "2 automations enabled [off]", "---",
                                           "Quick Extract Ctrl+Shift+E"}));

  // Queued jobs take the activity line, whatever the flows; then it returns.
  engine->listener(EngineEvent{.kind = EngineEvent::Kind::queueChanged, .pending = 3});
  // The queue event's effect is awaited through the model's pending count rather than assumed to
  // have landed immediately.
  ASSERT_TRUE(test::waitFor([&] { return m.pendingJobs() == 3; }));
  EXPECT_EQ(rows()[1], "Processing 3… [off]");
  engine->listener(EngineEvent{.kind = EngineEvent::Kind::queueChanged, .pending = 0});
  ASSERT_TRUE(test::waitFor([&] { return m.pendingJobs() == 0; }));
  EXPECT_EQ(rows()[1], "2 automations enabled [off]");
}

TEST_F(TrayTest, CommandsCallTheirActionsAndReviewNowOpensTheFirstInTheQueue) {
  AppModel& m = start();
  const std::string id = addProcessed("a.pdf", true);
  m.reload();
  // The sidebar starts on history so the later check shows Review Now switched it to all.
  m.setSidebar(SidebarItem{SidebarItem::Kind::history});
  Tray& t = make();
  for (const char* text : {"Quick Extract", "Open Workspace", "Settings…", "Quit Velbro"}) row(text)->trigger();
  EXPECT_EQ(calls, (QStringList{"quick", "workspace", "settings", "quit"}));

  calls.clear();
  row("Review Now")->trigger();
  // Of the four actions, Review Now calls only the workspace one; it also selects the queued
  // document for review.
  EXPECT_EQ(calls, QStringList{"workspace"});
  EXPECT_EQ(m.selectedDocumentID(), std::optional<std::string>(id));
  EXPECT_TRUE(m.reviewingDocument());
  EXPECT_EQ(m.sidebar().kind, SidebarItem::Kind::all);
  (void)t;
}

TEST_F(TrayTest, WorkspaceMenuKeepsQuitForDesktopsWithoutATray) {
  start();
  QuickExtractController quick(model.get());
  MainWindow window(*model, quick);
  ASSERT_NE(window.quitAction(), nullptr);
  EXPECT_EQ(window.quitAction()->text(), "Quit Velbro");
  EXPECT_EQ(window.quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST(LoginItemTest, AutostartEntryRunsThisProgramAndAnEntrySwitchedOffCountsAsOff) {
  QTemporaryDir root;
  // The autostart entry is written under this temporary root, in autostart/velbro.desktop.
  qputenv("XDG_CONFIG_HOME", root.path().toUtf8());
  auto login = ui::Platform::system().loginItem;
  EXPECT_FALSE(login->enabled());
  QString error;
  ASSERT_TRUE(login->setEnabled(true, &error)) << error.toStdString();
  EXPECT_TRUE(login->enabled());
  QFile entry(root.filePath("autostart/velbro.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  entry.close();
  EXPECT_TRUE(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n")) << text.toStdString();

  ASSERT_TRUE(entry.open(QIODevice::Append));
  // Appending Hidden=true to an existing entry must make enabled() report off.
  entry.write("Hidden=true\n");
  entry.close();
  EXPECT_FALSE(login->enabled());

  ASSERT_TRUE(login->setEnabled(false, &error));
  // Switching off removes the entry file rather than editing it.
  EXPECT_FALSE(QFile::exists(root.filePath("autostart/velbro.desktop")));
  EXPECT_FALSE(login->enabled());
}

}  // namespace
}  // namespace velbro
