// The hot key, and a later launch's dialog, on a real X server: a virtual
// one (Xvfb) driven by xdotool. Skips when either program is missing.
#include "app/model/AppModel.h"
#include "app/model/Messages.h"
#include "app/shell/HotKey.h"
#include "app/shell/LibraryLock.h"
#include "app/shell/QuickExtractController.h"
#include "support/QtWait.h"
#include "X11Session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace velbro {
namespace {

// Runs xdotool and lets the event loop turn while it does.
void xdotool(const QStringList& arguments) {
  QProcess process;
  process.start("xdotool", arguments);
  ASSERT_TRUE(process.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, testing::kEventDeadlineMs));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

class HotKeyX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x11::haveServer()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
};

TEST_F(HotKeyX11Test, FiresOncePerPressAlsoWithNumLockAndWhileHeld) {
  int presses = 0;
  auto hotKey = std::make_unique<HotKey>(14, 0x900, [&] { ++presses; });
  ASSERT_TRUE(hotKey->registered());
  EXPECT_FALSE(hotKey->refused());

  xdotool({"key", "ctrl+alt+e"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, testing::kEventDeadlineMs));

  xdotool({"key", "Num_Lock"});
  xdotool({"key", "ctrl+alt+e"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 2; }, testing::kEventDeadlineMs));
  xdotool({"key", "Num_Lock"});

  // Held past the auto-repeat delay: one press.
  xdotool({"keydown", "ctrl+alt+e"});
  QTest::qWait(1200);
  xdotool({"keyup", "ctrl+alt+e"});
  QTest::qWait(300);
  EXPECT_EQ(presses, 3);

  // Released on destruction: another client can take the combination.
  hotKey.reset();
  HotKey again(14, 0x900, [&] { ++presses; });
  EXPECT_TRUE(again.registered());
}

TEST_F(HotKeyX11Test, CombinationHeldByAnotherClientIsRefusedWithTheMessage) {
  // The other client: its own connection grabs Ctrl+Shift+E on the root.
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x65);
  ASSERT_NE(codes, nullptr);
  const xcb_keycode_t e = codes[0];
  std::free(codes);
  xcb_key_symbols_free(symbols);
  ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, e,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
            nullptr);

  HotKey refused(14, 0x300, [] {});
  EXPECT_FALSE(refused.registered());
  EXPECT_TRUE(refused.refused());

  QTemporaryDir root2;
  AppModelSeams seams;
  seams.settingsFile = root2.filePath("Velbro.conf");
  seams.openStore = [] { return std::unique_ptr<VelbroStore>(); };
  AppModel model(seams);
  model.setQuickShortcut(QuickExtractShortcut::commandShiftE);
  QuickExtractController controller(&model);
  controller.installHotKey();
  EXPECT_EQ(model.lastMessage(), std::string(Messages::kShortcutUnavailable));
  xcb_disconnect(other);
}

// A panel left open on one desktop is there on the next: the hot key pressed
// there hides what the user sees, not a window elsewhere.
TEST_F(HotKeyX11Test, ThePanelIsOnEveryDesktop) {
  if (!x11::haveWindowManager()) GTEST_SKIP() << "openbox is not installed";
  QTemporaryDir root2;
  AppModelSeams seams;
  seams.settingsFile = root2.filePath("Velbro.conf");
  seams.openStore = [] { return std::unique_ptr<VelbroStore>(); };
  AppModel model(seams);
  QuickExtractController controller(&model);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const xcb_atom_t desktopAtom = x11::atomNamed(c, "_NET_WM_DESKTOP");
  // The desktop the window manager gave the panel once it put it on screen.
  const auto desktop = [&]() -> std::optional<std::uint32_t> {
    const auto window = static_cast<xcb_window_t>(controller.panel()->winId());
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) return std::nullopt;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, desktopAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<std::uint32_t> value;
    if (reply && xcb_get_property_value_length(reply) == 4) {
      value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
  };
  for (int shown = 0; shown < 2; ++shown) {  // and again after it was hidden
    controller.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop().has_value(); }, testing::kEventDeadlineMs));
    QTest::qWait(100);
    EXPECT_EQ(desktop(), std::optional<std::uint32_t>(0xFFFFFFFF)) << "showing " << shown + 1;
    controller.toggle();
    EXPECT_FALSE(controller.panel()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop(); }, testing::kEventDeadlineMs));
  }
  xcb_disconnect(c);
}

// Regression: the dialog of a launch that could not go on (here: the
// library cannot be locked) stayed open through SIGTERM, for minutes, as
// the termination signals quit only a running application. It ends the
// launch.
TEST_F(HotKeyX11Test, ALaunchsDialogEndsOnSigterm) {
  QTemporaryDir root;
  auto env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString dir = root.filePath(name);
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(name, dir);
  }
  env.insert("VELBRO_LIBRARY_DIRECTORY", root.filePath("library"));
  QDir().mkpath(root.filePath("library"));
  ASSERT_TRUE(QFile::link(root.filePath("missing.lock"), root.filePath(QStringLiteral("library/") + LibraryLock::kFileName)));
  QProcess launch;
  launch.setProcessEnvironment(env);
  launch.start(VELBRO_PROGRAM, QStringList{});
  ASSERT_TRUE(launch.waitForStarted());
  const QString pid = QString::number(launch.processId());
  const auto dialogShown = [&] {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--pid", pid});
    return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
  };
  ASSERT_TRUE(QTest::qWaitFor(dialogShown, 30000));
  ASSERT_EQ(::kill(static_cast<pid_t>(launch.processId()), SIGTERM), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return launch.state() == QProcess::NotRunning; }, 10000));
  if (launch.state() != QProcess::NotRunning) {
    launch.kill();
    launch.waitForFinished();
  }
}

}  // namespace
}  // namespace velbro
