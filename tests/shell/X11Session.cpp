// main() of the X11 tests: starts a virtual X server on a display nobody
// uses, openbox on it when installed, and runs the tests there; without
// Xvfb or xdotool they run offscreen and skip.
#include "X11Session.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velbro::x11 {
namespace {

// Set by main only once Xvfb's socket exists and the process still runs; read through
// haveServer().
bool gHaveServer = false;
bool gHaveWindowManager = false;

// openbox on the server, when installed: true once it has said it runs.
bool startWindowManager(QProcess& process) {
  // Without openbox nothing is started and the tests needing a window manager skip.
  if (QStandardPaths::findExecutable("openbox").isEmpty()) return false;
  process.start("openbox", {});
  if (!process.waitForStarted()) return false;
  // Connects to the display named by $DISPLAY, which main sets before calling this.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t check = atomNamed(c, "_NET_SUPPORTING_WM_CHECK");
  bool up = false;
  // Polls up to 100 times at 50 ms, about 5 seconds, stopping early once the property shows or if
  // openbox exits.
  for (int i = 0; i < 100 && !up && process.state() == QProcess::Running; ++i) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    // A non-empty _NET_SUPPORTING_WM_CHECK on the root window counts as the window manager
    // running.
    up = reply && xcb_get_property_value_length(reply) > 0;
    std::free(reply);
    if (!up) QThread::msleep(50);
  }
  xcb_disconnect(c);
  return up;
}

}  // namespace

bool haveServer() { return gHaveServer; }
bool haveWindowManager() { return gHaveWindowManager; }

// Interns the atom, creating it when absent (only_if_exists is 0); returns XCB_ATOM_NONE when no
// reply comes and frees the reply.
xcb_atom_t atomNamed(xcb_connection_t* c, const char* text) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(text)), text), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

}  // namespace velbro::x11

int main(int argc, char** argv) {
  using namespace velbro::x11;
  ::testing::InitGoogleTest(&argc, argv);
  QProcess server;
  QProcess windowManager;
  QTemporaryDir root;
  qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
  qputenv("XDG_RUNTIME_DIR", root.path().toUtf8());
  // Both Xvfb and xdotool are needed; without either the tests run offscreen and the X11 ones
  // skip.
  if (!QStandardPaths::findExecutable("Xvfb").isEmpty() && !QStandardPaths::findExecutable("xdotool").isEmpty()) {
    // A display number nobody uses; the server's socket tells when it is up.
    for (int display = 73; display < 173 && !gHaveServer; ++display) {
      const QString socket = QString("/tmp/.X11-unix/X%1").arg(display);
      if (QFile::exists(socket) || QFile::exists(QString("/tmp/.X%1-lock").arg(display))) continue;
      server.start("Xvfb", {QString(":%1").arg(display), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
      // If Xvfb cannot be started at all, no further display is tried.
      if (!server.waitForStarted()) break;
      // Waits up to 100 × 50 ms for the server's socket to appear.
      for (int i = 0; i < 100 && !QFile::exists(socket) && server.state() == QProcess::Running; ++i) QThread::msleep(50);
      if (QFile::exists(socket) && server.state() == QProcess::Running) {
        qputenv("DISPLAY", QString(":%1").arg(display).toUtf8());
        gHaveServer = true;
        gHaveWindowManager = startWindowManager(windowManager);
      } else {
        // A server that did not come up is killed and reaped before the next display is tried.
        server.kill();
        server.waitForFinished();
      }
    }
  }
  int status = 0;
  // QApplication is created only after DISPLAY and QT_QPA_PLATFORM are set, since the platform
  // plugin is chosen when it is constructed.
  if (gHaveServer) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  // The window manager is stopped before the server it runs on, each given up to 5 seconds.
  windowManager.terminate();
  windowManager.waitForFinished(5000);
  server.terminate();
  server.waitForFinished(5000);
  return status;
}
