// The velbro program: one running application per user and per library; a
// later launch hands its files to the running one and ends.
#include "app/model/Messages.h"
#include "app/shell/AppShell.h"
#include "app/shell/LibraryLock.h"
#include "Persistence/VelbroStore.h"
#include "app/shell/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace {

int gSignalPipe[2] = {-1, -1};

// Async-signal-safe: only a byte into the pipe, which the event loop reads.
void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

// SIGTERM, SIGINT and SIGHUP (logout, shutdown, a closed terminal) end the
// application as Quit does: running jobs go back to the queue and the
// library closes cleanly.
void quitOnTerminationSignals(QCoreApplication& app) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char bytes[16];
    while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// Said on standard error, and in a dialog where there is a screen to show it.
void tellUser(const QString& text) {
  std::fputs((text + '\n').toLocal8Bit().constData(), stderr);
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
    QMessageBox::warning(nullptr, QStringLiteral("Velbro"), text);
}

QString notOpened(const std::vector<std::filesystem::path>& files) {
  QStringList names;
  for (const auto& file : files) names << QString::fromStdString(file.filename().string());
  return names.isEmpty() ? QString() : QStringLiteral(" Not opened: %1.").arg(names.join(QStringLiteral(", ")));
}

int notAnswering(const std::vector<std::filesystem::path>& files) {
  tellUser(QStringLiteral("Velbro is already running but does not answer.") + notOpened(files));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quitOnTerminationSignals(app);
  // Qt has removed its own options (such as "-platform offscreen") here.
  const QStringList arguments = QApplication::arguments();

  // The data folder is made (0700) here first, before anything lands in it.
  const QString dataFolder = velbro::SingleInstance::defaultDataFolder();
  velbro::SingleInstance instance(dataFolder, velbro::SingleInstance::defaultRuntimeFolder(dataFolder));
  using Claim = velbro::SingleInstance::Claim;
  using Forward = velbro::SingleInstance::Forward;
  const Claim claim = instance.claim();
  if (claim == Claim::taken) {
    const auto files = velbro::launchFilesOf(arguments);
    switch (instance.forward(files)) {
      case Forward::delivered: return 0;
      case Forward::otherUser:
        tellUser(QStringLiteral("Velbro could not hand your files over: its connection belongs to another user.") +
                 notOpened(files));
        return 1;
      case Forward::unreachable:
      case Forward::unanswered: return notAnswering(files);
    }
  }
  // One process per library, also for launches with other user folders:
  // the holder takes the files, and this process opens nothing.
  std::optional<velbro::LibraryLock> library;
  try {
    library.emplace(velbro::VelbroStore::defaultURL().parent_path());
  } catch (const std::exception&) {
    // No library folder: the window says why the library cannot open.
  }
  if (library && library->hold(instance.listenError().isEmpty() ? instance.socketPath() : QString()) ==
                     velbro::LibraryLock::Hold::taken) {
    const auto files = velbro::launchFilesOf(arguments);
    const QString holder = library->holderAddress();
    switch (holder.isEmpty() ? Forward::unreachable : velbro::SingleInstance::forwardTo(holder, files)) {
      case Forward::delivered: return 0;
      case Forward::unanswered: return notAnswering(files);
      case Forward::unreachable:
      case Forward::otherUser:
        tellUser(QStringLiteral("The library is open in another Velbro process.") + notOpened(files));
        return 1;
    }
  }
  // Claim::unavailable: the data folder cannot be written. The library in it
  // cannot be opened either, and the window says so.

  // With a tray the application lives on behind its icon; without one,
  // closing the last window quits (the queue waits in the library).
  QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

  velbro::AppShell shell(arguments);
  if (!instance.listenError().isEmpty()) {
    // Said, and kept until read: later launches will tell their own user too.
    shell.model().setStickyMessage(
        velbro::Messages::withDetail(velbro::Messages::kLaterLaunchesUnreachable, instance.listenError().toStdString()) +
        ".");
  }
  QObject::connect(&instance, &velbro::SingleInstance::filesReceived, &shell,
                   [&shell](const std::vector<std::filesystem::path>& files) { shell.openFiles(files); });
  return QApplication::exec();
}
