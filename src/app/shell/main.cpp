// The velbro program: one running application per user and per library; a
// later launch hands its files to the running one and ends.
#include "app/model/Background.h"
#include "app/model/Messages.h"
#include "app/model/LaunchArguments.h"
#include "app/shell/AppShell.h"
#include "app/shell/LibraryLock.h"
#include "Persistence/VelbroStore.h"
#include "app/shell/SingleInstance.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

int gSignalPipe[2] = {-1, -1};
// Whether the application's own event loop runs.
bool gRunning = false;

// How long the end of the application waits for its threads once their
// work was asked to stop; past it the process ends without them.
constexpr std::chrono::milliseconds kThreadsBound{3000};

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
    // Before the application's loop runs (a later launch's dialog), quit()
    // does nothing: every loop running, the dialog's too, is left instead.
    if (gRunning) {
      QCoreApplication::quit();
    } else {
      QCoreApplication::exit(1);
    }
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

QString namesOf(const std::vector<std::filesystem::path>& files) {
  QStringList names;
  for (const auto& file : files) names << QFile::decodeName(QByteArray::fromStdString(file.filename().string()));
  return names.join(QStringLiteral(", "));
}

QString notOpened(const std::vector<std::filesystem::path>& files) {
  return files.empty() ? QString() : QStringLiteral(" Not opened: %1.").arg(namesOf(files));
}

// What became of the files of a hand-over left unanswered: the library may
// hold them all the same (the running one kept them, then ended or hung
// before it could say so). The exit status: 0 when it holds them all.
int unanswered(const QString& why, const std::vector<std::filesystem::path>& files, bool ended) {
  std::vector<std::filesystem::path> kept;
  try {
    kept = velbro::SingleInstance::inLibrary(velbro::VelbroStore::defaultURL(), files);
  } catch (const std::exception&) {
    // No library folder: nothing is known to be kept.
  }
  std::vector<std::filesystem::path> lost;
  for (const auto& file : files) {
    if (std::find(kept.begin(), kept.end(), file) == kept.end()) lost.push_back(file);
  }
  QString text = why;
  if (!kept.empty()) {
    text += ended ? QStringLiteral(" In the library, read when Velbro starts again: %1.").arg(namesOf(kept))
                  : QStringLiteral(" In the library: %1.").arg(namesOf(kept));
  }
  tellUser(text + notOpened(lost));
  return lost.empty() && !kept.empty() ? 0 : 1;
}

QString notAnswering() { return QStringLiteral("Velbro is already running but does not answer."); }

// How a hand-over ended, said to the user; the exit status. `unreachable`:
// what to say when no one listened.
int handedOver(const velbro::SingleInstance::Delivery& delivery, const std::vector<std::filesystem::path>& files,
               const QString& unreachable) {
  using Forward = velbro::SingleInstance::Forward;
  switch (delivery.outcome) {
    case Forward::delivered: return 0;
    case Forward::notAdded: {
      std::vector<std::string> names;
      for (const auto& file : delivery.notAdded) names.push_back(file.filename().string());
      tellUser(QString::fromStdString(velbro::Messages::notAdded(delivery.reason, names)));
      return 1;
    }
    case Forward::otherUser:
      tellUser(QStringLiteral("Velbro could not hand your files over: its connection belongs to another user.") +
               notOpened(files));
      return 1;
    case Forward::unanswered: return unanswered(notAnswering(), files, false);
    case Forward::ended: return unanswered(QStringLiteral("Velbro ended before it answered."), files, true);
    case Forward::unreachable: tellUser(unreachable + notOpened(files)); return 1;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quitOnTerminationSignals(app);
  // Qt has removed its own options (such as "-platform offscreen") here,
  // from both. File names are taken from the bytes as given: decoded, a
  // name that is not in the locale's encoding would name another file.
  const QStringList arguments = QApplication::arguments();
  const auto files = velbro::launchFiles(std::vector<std::string>(argv, argv + argc));

  // The data folder is made (0700) here first, before anything lands in it.
  const QString dataFolder = velbro::SingleInstance::defaultDataFolder();
  velbro::SingleInstance instance(dataFolder, velbro::SingleInstance::defaultRuntimeFolder(dataFolder));
  using Hold = velbro::LibraryLock::Hold;
  using Forward = velbro::SingleInstance::Forward;

  // One process per library, whatever the user folders of a launch: the
  // library's holder takes the files, and a launch that finds it held
  // touches nothing else (no lock, no socket) of its own folders.
  std::optional<velbro::LibraryLock> library;
  try {
    library.emplace(velbro::VelbroStore::defaultURL().parent_path());
  } catch (const std::exception&) {
    // No library folder: the window says why the library cannot open.
  }
  Hold hold = Hold::none;
  // A holder that has just taken the lock writes where it listens a moment
  // later; one that has just ended leaves the lock to whoever comes next.
  const QDeadlineTimer deadline(velbro::SingleInstance::kAnswerWait);
  while (library) {
    hold = library->hold(static_cast<int>(deadline.remainingTime()));
    if (hold != Hold::taken) break;
    const QString inUse = QStringLiteral("The library is open in another Velbro process.");
    const QString holder = library->holderAddress();
    if (holder.isEmpty()) return handedOver({Forward::unreachable}, files, inUse);
    const auto delivery = velbro::SingleInstance::forwardTo(holder, files);
    if (delivery.outcome != Forward::unreachable || deadline.hasExpired())
      return handedOver(delivery, files, inUse);
    QThread::msleep(20);
  }
  if (hold == Hold::refused) {
    tellUser(QStringLiteral("The library cannot be locked: %1 is not a file Velbro can lock.")
                 .arg(QFile::decodeName(library->file().c_str())) +
             notOpened(files));
    return 1;
  }
  if (instance.claim() == velbro::SingleInstance::Claim::taken) {
    // A process of these user folders with another library.
    library.reset();
    return handedOver(instance.forward(files), files, notAnswering());
  }
  // Claim::unavailable: the data folder cannot be written. The library in it
  // cannot be opened either, and the window says so.
  if (hold == Hold::held) library->publish(instance.listening() ? instance.socketPath() : QString());

  // With a tray the application lives on behind its icon; without one,
  // closing the last window quits (the queue waits in the library).
  QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

  std::optional<velbro::AppShell> shell(std::in_place, arguments, files);
  if (!instance.listenError().isEmpty()) {
    // Said, and kept until read: later launches will tell their own user too.
    shell->model().setStickyMessage(
        velbro::Messages::withDetail(velbro::Messages::kLaterLaunchesUnreachable, instance.listenError().toStdString()) +
        ".");
  }
  QObject::connect(&instance, &velbro::SingleInstance::handedOver, &*shell,
                   [&shell](const std::shared_ptr<velbro::HandOver>& handOver) {
                     shell->openFiles(handOver->files(),
                                     {[handOver] { return handOver->waiting(); },
                                      [handOver](const std::vector<std::filesystem::path>& notAdded,
                                                 const std::string& reason) { handOver->answer(notAdded, reason); }});
                   });
  gRunning = true;
  const int status = QApplication::exec();
  // In order: no more work is taken, what runs stops or finishes (the
  // engine's jobs go back to the queue, pending changes are written), the
  // windows and the model go, the threads are waited for, and only then do
  // the library's lock and the application go.
  bool joined = shell->shutdown();
  velbro::background::close();
  shell.reset();
  joined = velbro::background::wait(kThreadsBound) && joined;
  if (!joined) {
    // A thread that could not end in time (a read of a huge library, a
    // page a library cannot interrupt, an older library's update) ends with
    // the process, here, instead of seeing what the rest of the exit would
    // take apart under it. Every posted write is done; an update's step
    // under way is undone by the library's journal. The library's lock goes
    // with the process, never before: a later launch that takes it finds
    // no one writing.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
