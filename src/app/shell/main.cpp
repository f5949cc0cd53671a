// The velbro program: one running application per user; a later launch
// hands its files to the running one and ends.
#include "app/shell/AppShell.h"
#include "app/shell/SingleInstance.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt has removed its own options (such as "-platform offscreen") here.
  const QStringList arguments = QApplication::arguments();

  velbro::SingleInstance instance(velbro::SingleInstance::defaultDataFolder(),
                                  velbro::SingleInstance::defaultRuntimeFolder());
  if (!instance.claim()) {
    if (instance.forward(velbro::launchFilesOf(arguments))) return 0;
    std::fputs("Velbro is already running but does not answer.\n", stderr);
    return 1;
  }

  // With a tray the application lives on behind its icon; without one,
  // closing the last window quits (the queue waits in the library).
  QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

  velbro::AppShell shell(arguments);
  QObject::connect(&instance, &velbro::SingleInstance::filesReceived, &shell,
                   [&shell](const std::vector<std::filesystem::path>& files) { shell.openFiles(files); });
  return QApplication::exec();
}
