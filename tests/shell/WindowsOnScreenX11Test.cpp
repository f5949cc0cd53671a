// Windows opened over the workspace show on the screen what they draw, with
// a window manager framing them (openbox on Xvfb). The screen is read as the
// server holds it: `xwd -root` reads a window lying wholly over another
// window of the same program through the lower one, and shows it black
// though the screen shows it drawn.
#include "app/model/AppModel.h"
#include "app/shell/QuickExtractController.h"
#include "app/shell/SettingsWindow.h"
#include "X11Session.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace velbro {
namespace {

// A window not drawn by then is not drawn at all.
constexpr int kDrawnMs = 30'000;

// The share of the window's pixels that the screen shows otherwise than the
// window draws them; 1 while it is not on the screen.
double unlikeOnScreen(QWidget& window) {
  xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, static_cast<xcb_window_t>(window.winId()), root, 0, 0), nullptr);
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window.winId())),
                                      nullptr);
  const bool viewable = at && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  const int x = at ? at->dst_x : 0;
  const int y = at ? at->dst_y : 0;
  std::free(at);
  std::free(attributes);
  if (!viewable) return 1;
  const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage shown = QGuiApplication::primaryScreen()
                           ->grabWindow(0, x, y, drawn.width(), drawn.height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  if (shown.size() != drawn.size()) return 1;
  long unlike = 0;
  for (int row = 0; row < drawn.height(); ++row) {
    const auto* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(row));
    const auto* b = reinterpret_cast<const QRgb*>(shown.constScanLine(row));
    for (int column = 0; column < drawn.width(); ++column) unlike += a[column] != b[column];
  }
  return static_cast<double>(unlike) / (static_cast<double>(drawn.width()) * drawn.height());
}

// Drawn: a text cursor's blink between the two reads is all that may differ.
bool drawnOnScreen(QWidget& window) {
  double unlike = 1;
  const bool drawn = QTest::qWaitFor([&] { return (unlike = unlikeOnScreen(window)) < 0.01; }, kDrawnMs);
  if (!drawn) ADD_FAILURE() << window.objectName().toStdString() << ": " << unlike * 100 << "% of it not on the screen";
  return drawn;
}

TEST(WindowsOnScreenX11Test, SettingsAndQuickExtractShowWhatTheyDrawOverTheWorkspace) {
  if (!x11::haveServer()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  if (!x11::haveWindowManager()) GTEST_SKIP() << "openbox is not installed";
  QTemporaryDir root;
  AppModelSeams seams;
  seams.settingsFile = root.filePath("Velbro.conf");
  seams.openStore = [] { return std::unique_ptr<VelbroStore>(); };
  AppModel model(seams);
  // In the workspace's place: a larger window of the program under them.
  QWidget workspace;
  workspace.setWindowTitle("Velbro");
  workspace.resize(1000, 700);
  workspace.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&workspace));

  SettingsWindow settings(model, SettingsWindow::Options{ui::Platform::system(), root.filePath("Velbro.conf")});
  settings.open(&workspace);
  EXPECT_TRUE(drawnOnScreen(settings));
  settings.close();

  QuickExtractController quick(&model);
  quick.show();
  EXPECT_TRUE(drawnOnScreen(*quick.panel()));
}

}  // namespace
}  // namespace velbro
