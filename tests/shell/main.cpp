// The shell tests run offscreen, each process in its own user folders.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Set before QApplication exists, because the platform plugin is chosen at construction.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir root;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString dir = root.filePath(name);
    QDir().mkpath(dir);
    // Owner-only permissions, as Qt expects of XDG_RUNTIME_DIR.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(name, dir.toUtf8());
  }
  // The library also lives under the temporary root.
  qputenv("VELBRO_LIBRARY_DIRECTORY", root.filePath("library").toUtf8());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
