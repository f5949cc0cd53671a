// The hot key on a real X server: a virtual one (Xvfb) driven by xdotool.
// Skips when either program is missing.
#include "app/model/AppModel.h"
#include "app/model/Messages.h"
#include "app/shell/HotKey.h"
#include "app/shell/QuickExtractController.h"
#include "support/QtWait.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace velbro {
namespace {

// Tests the global hot key against a real X server that main starts as Xvfb, with xdotool typing
// the keys and a second xcb connection standing in for another client. main picks a free display,
// sets DISPLAY and these two flags before RUN_ALL_TESTS, so the tests only read them: gHaveX gates
// every test, and gHaveWindowManager also gates the desktop test that needs openbox. The tests
// build HotKey directly or through QuickExtractController over an AppModel with no store, then
// poll with QTest::qWaitFor so Qt's event loop delivers the X events.
bool gHaveX = false;
bool gHaveWindowManager = false;

// Interns the atom for text, creating it if absent since only_if_exists is 0; returns
// XCB_ATOM_NONE when no reply comes. The reply is malloc'd by xcb, hence std::free.
xcb_atom_t atomNamed(xcb_connection_t* c, const char* text) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(text)), text), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}



// Runs xdotool and lets the event loop turn while it does.
void xdotool(const QStringList& arguments) {
  QProcess process;
  process.start("xdotool", arguments);
  // A fatal assertion here returns only from this helper, not from the calling test, which goes on
  // to its own checks.
  ASSERT_TRUE(process.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, testing::kEventDeadlineMs));
  // A non-zero exit prints xdotool's stderr with the failure.
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

class HotKeyX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp covers every test of the fixture when no server came up.
    if (!gHaveX) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  }
};

TEST_F(HotKeyX11Test, FiresOncePerPressAlsoWithNumLockAndWhileHeld) {
  int presses = 0;
  // Held on the heap so it can be destroyed mid-test; the callback counts presses through the
  // captured reference.
  auto hotKey = std::make_unique<HotKey>(14, 0x900, [&] { ++presses; });
  ASSERT_TRUE(hotKey->registered());
  EXPECT_FALSE(hotKey->refused());

  xdotool({"key", "ctrl+alt+e"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, testing::kEventDeadlineMs));

  // With Num Lock on, the press must still count, so the count has to reach 2.
  xdotool({"key", "Num_Lock"});
  xdotool({"key", "ctrl+alt+e"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 2; }, testing::kEventDeadlineMs));
  // Turning Num Lock off again leaves the lock state as it was for the steps below.
  xdotool({"key", "Num_Lock"});

  // Held past the auto-repeat delay: one press.
  xdotool({"keydown", "ctrl+alt+e"});
  // Repeated key events may arrive while held; the 300 ms after release lets late ones land before
  // checking that the count is still 3.
  QTest::qWait(1200);
  xdotool({"keyup", "ctrl+alt+e"});
  QTest::qWait(300);
  EXPECT_EQ(presses, 3);

  // Released on destruction: another client can take the combination.
  hotKey.reset();
  // This succeeds only if the destroyed HotKey gave up its grab.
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
  // The first keycode mapped to the keysym is used; the list is malloc'd, hence std::free.
  const xcb_keycode_t e = codes[0];
  std::free(codes);
  xcb_key_symbols_free(symbols);
  // The checked request returns null on success, so the grab is in place before HotKey tries the
  // same combination.
  ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, e,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
            nullptr);

  HotKey refused(14, 0x300, [] {});
  EXPECT_FALSE(refused.registered());
  EXPECT_TRUE(refused.refused());

  QTemporaryDir root2;
  AppModelSeams seams;
  seams.settingsFile = root2.filePath("Velbro.conf");
  // An empty store pointer lets the model run with no store.
  seams.openStore = [] { return std::unique_ptr<VelbroStore>(); };
  AppModel model(seams);
  model.setQuickShortcut(QuickExtractShortcut::commandShiftE);
  QuickExtractController controller(&model);
  // The install meets the other client's grab, and the model is expected to record the
  // unavailable-shortcut message.
  controller.installHotKey();
  EXPECT_EQ(model.lastMessage(), std::string(Messages::kShortcutUnavailable));
  // Closing the connection drops its grab on the server.
  xcb_disconnect(other);
}

// A panel left open on one desktop is there on the next: the hot key pressed
// there hides what the user sees, not a window elsewhere.
TEST_F(HotKeyX11Test, ThePanelIsOnEveryDesktop) {
  if (!gHaveWindowManager) GTEST_SKIP() << "openbox is not installed";
  QTemporaryDir root2;
  AppModelSeams seams;
  seams.settingsFile = root2.filePath("Velbro.conf");
  seams.openStore = [] { return std::unique_ptr<VelbroStore>(); };
  AppModel model(seams);
  QuickExtractController controller(&model);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const xcb_atom_t desktopAtom = atomNamed(c, "_NET_WM_DESKTOP");
  // The desktop the window manager gave the panel once it put it on screen.
  const auto desktop = [&]() -> std::optional<std::uint32_t> {
    // winId is read on each call, so the lambda follows the panel's current window.
    const auto window = static_cast<xcb_window_t>(controller.panel()->winId());
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    // An unmapped panel yields nullopt, which lets the polls below wait for mapping and for
    // unmapping.
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) return std::nullopt;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, desktopAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<std::uint32_t> value;
    // Four bytes is one 32-bit CARDINAL; any other length leaves the value empty.
    if (reply && xcb_get_property_value_length(reply) == 4) {
      value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
  };
  for (int shown = 0; shown < 2; ++shown) {  // and again after it was hidden
    controller.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop().has_value(); }, testing::kEventDeadlineMs));
    // A further 100 ms before reading, so a desktop set just after mapping is seen.
    QTest::qWait(100);
    // 0xFFFFFFFF is the EWMH desktop value meaning every desktop.
    EXPECT_EQ(desktop(), std::optional<std::uint32_t>(0xFFFFFFFF)) << "showing " << shown + 1;
    // The panel is visible here, so toggle hides it.
    controller.toggle();
    EXPECT_FALSE(controller.panel()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop(); }, testing::kEventDeadlineMs));
  }
  xcb_disconnect(c);
}

}  // namespace
}  // namespace velbro

namespace {

// openbox on the server, when installed: true once it has said it runs.
bool startWindowManager(QProcess& process) {
  // With openbox missing, the desktop test skips.
  if (QStandardPaths::findExecutable("openbox").isEmpty()) return false;
  process.start("openbox", {});
  if (!process.waitForStarted()) return false;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t check = velbro::atomNamed(c, "_NET_SUPPORTING_WM_CHECK");
  bool up = false;
  // Up to 100 polls 50 ms apart, about 5 s, ending early if openbox exits.
  for (int i = 0; i < 100 && !up && process.state() == QProcess::Running; ++i) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // An EWMH window manager sets this property on the root once it runs, so a non-empty value
    // means it is up.
    up = reply && xcb_get_property_value_length(reply) > 0;
    std::free(reply);
    if (!up) QThread::msleep(50);
  }
  xcb_disconnect(c);
  return up;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QProcess server;
  QProcess windowManager;
  QTemporaryDir root;
  // The XDG directories point into the temporary directory, which lives until main returns.
  qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", root.path().toUtf8());
  if (!QStandardPaths::findExecutable("Xvfb").isEmpty() && !QStandardPaths::findExecutable("xdotool").isEmpty()) {
    // A display number nobody uses; the server's socket tells when it is up.
    for (int display = 73; display < 173 && !velbro::gHaveX; ++display) {
      const QString socket = QString("/tmp/.X11-unix/X%1").arg(display);
      // An existing socket or lock file means the display is in use.
      if (QFile::exists(socket) || QFile::exists(QString("/tmp/.X%1-lock").arg(display))) continue;
      server.start("Xvfb", {QString(":%1").arg(display), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
      if (!server.waitForStarted()) break;
      // Waits up to about 5 s for the socket, stopping if Xvfb exits.
      for (int i = 0; i < 100 && !QFile::exists(socket) && server.state() == QProcess::Running; ++i) QThread::msleep(50);
      if (QFile::exists(socket) && server.state() == QProcess::Running) {
        qputenv("DISPLAY", QString(":%1").arg(display).toUtf8());
        velbro::gHaveX = true;
        velbro::gHaveWindowManager = startWindowManager(windowManager);
      } else {
        // The failed server is killed before the next display number is tried.
        server.kill();
        server.waitForFinished();
      }
    }
  }
  int status = 0;
  if (velbro::gHaveX) {
    // xcb makes Qt use the Xvfb display; without X the offscreen platform still lets QApplication
    // start, and every test skips.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  // The window manager is stopped before the server it is connected to.
  windowManager.terminate();
  windowManager.waitForFinished(5000);
  server.terminate();
  server.waitForFinished(5000);
  return status;
}
