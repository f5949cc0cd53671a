// The widget tests need a widget application; they run offscreen.
#include "app/ui/Icons.h"
#include "app/ui/Style.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  velbro::ui::installIconTheme();
  velbro::ui::installStyle();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
