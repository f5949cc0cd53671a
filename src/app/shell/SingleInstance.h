// SingleInstance: keeps one running Velbro per user. The first process
// holds a lock file in the data folder and listens on a local socket in a
// folder only this user can reach; a later launch finds the lock taken,
// hands its file arguments to the running one and ends.
//
// Messages are a 32-bit big-endian length followed by that many bytes: one
// kind byte, then the paths, each as a 32-bit big-endian length and its
// bytes, so that any name (line breaks included) passes whole and none can
// add another path. The running application answers each hand-over once
// the files are kept (or says which were not added); while it cannot yet
// (its library is still being checked), it says every second that it is
// still at it. A later launch that hears nothing for a few seconds says so.
// Both sides check the other's user (SO_PEERCRED): the listener refuses
// peers of another user, and a later launch never sends its paths to a
// listener of another user.
//
// Threads: GUI thread only.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace velbro {

// One later launch's files, until answered. Answered once; one dropped
// unanswered ends the connection, and the launch says its files were not
// opened.
class HandOver {
 public:
  HandOver(QLocalSocket* socket, std::vector<std::filesystem::path> files);
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  const std::vector<std::filesystem::path>& files() const { return files_; }
  // Whether the launch still waits: one that gave up has told its user the
  // files were not opened, so they are not added.
  bool waiting() const;
  // The files are kept, apart from `notAdded`, which are named with why.
  void answer(const std::vector<std::filesystem::path>& notAdded = {}, const std::string& reason = {});

 private:
  QPointer<QLocalSocket> socket_;  // null once answered
  QPointer<QTimer> working_;        // says every second that the answer is coming
  std::vector<std::filesystem::path> files_;
};

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // Do not change these values: both sides of a running update speak them.
  enum class MessageKind : unsigned char {
    // Paths split at line feeds, which a name may hold: no longer taken.
    openFilesByLines = 1,
    openFiles = 2,
    // The running application's answers: the paths are kept; it is still
    // at it; some were not added (why, then the paths).
    taken = 3,
    working = 4,
    notAdded = 5,
  };

  enum class Claim {
    claimed,      // this process is the running application (see listenError())
    taken,        // another live process holds the lock
    unavailable,  // no lock can be held here (the data folder cannot be written)
  };
  enum class Forward {
    delivered,   // and taken
    unreachable, // no listener
    otherUser,   // a listener of another user: nothing sent
    unanswered,  // sent, but not taken in time (a stopped or hung process)
    ended,       // sent, and the connection ended unanswered (the process ended)
    notAdded,    // answered: some files were not added
  };
  struct Delivery {
    Forward outcome = Forward::unreachable;
    // With notAdded: which, and why.
    std::vector<std::filesystem::path> notAdded = {};
    std::string reason = {};
  };

  // dataFolder holds the lock; runtimeFolder the socket. Both are made
  // private (VelbroStore::preparePrivateFolder) when they can be.
  SingleInstance(const QString& dataFolder, const QString& runtimeFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  Claim claim();
  // After a claim: why later launches cannot reach this one; empty when
  // the server listens.
  const QString& listenError() const { return listenError_; }
  bool listening() const;
  // From a later launch: sends the files to the running application, but
  // only to a listener of this user, and waits for its answer up to
  // timeoutMs after it last heard from it, kLongestWait at most.
  Delivery forward(const std::vector<std::filesystem::path>& files, int timeoutMs = kAnswerWait) const;
  // The same to the listener at `socketPath`.
  static Delivery forwardTo(const QString& socketPath, const std::vector<std::filesystem::path>& files,
                           int timeoutMs = kAnswerWait);
  // Where this process listens (once claimed) and later launches reach it.
  QString socketPath() const;
  // Of `files`, those the library file `library` holds as documents, read
  // without changing it: what a hand-over left unanswered still kept.
  // None when the library cannot be read.
  static std::vector<std::filesystem::path> inLibrary(const std::filesystem::path& library,
                                                      const std::vector<std::filesystem::path>& files);

  // A few seconds: a busy application answers, or says it is at it, well
  // within them.
  static constexpr int kAnswerWait = 5000;
  static constexpr int kWorkingEvery = 1000;
  // However long the running application says it is at it.
  static constexpr int kLongestWait = 120000;

  // The default folders: the data folder ($XDG_DATA_HOME/Velbro, created
  // and narrowed to 0700), and $XDG_RUNTIME_DIR when it is a folder of this
  // user that only this user can reach, else "run" inside the data folder.
  static QString defaultDataFolder();
  static QString defaultRuntimeFolder(const QString& dataFolder);

 Q_SIGNALS:
  // Also with no files, when a later launch named none. A receiver
  // answers it, now or once the files are kept; the listener says meanwhile
  // that it is at it.
  void handedOver(const std::shared_ptr<velbro::HandOver>& handOver);

 private:
  void acceptConnections();

  QString runtimeFolder_;
  QString listenError_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace velbro
