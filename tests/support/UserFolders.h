// Points the user's XDG folders and the library at fresh folders under a
// test's temporary root, so no test touches a real profile.
#pragma once

#include <QDir>
#include <QTemporaryDir>

namespace velbro::testing {

inline void useFoldersUnder(const QTemporaryDir& root) {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString dir = root.filePath(name);
    QDir().mkpath(dir);
    qputenv(name, dir.toUtf8());
  }
  qputenv("VELBRO_LIBRARY_DIRECTORY", root.filePath("library").toUtf8());
}

}  // namespace velbro::testing
