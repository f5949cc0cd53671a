// SingleInstance: keeps one running Velbro per user. The first process
// holds a lock file in the data folder and listens on a local socket in a
// folder only this user can reach; a later launch finds the lock taken,
// hands its file arguments to the running one and ends.
//
// Messages are a 32-bit big-endian length followed by that many bytes: one
// kind byte, then the paths, each as a 32-bit big-endian length and its
// bytes, so that any name (line breaks included) passes whole and none can
// add another path. The running application answers each hand-over once it
// has taken the paths; a later launch that gets no answer says so. Both
// sides check the other's user (SO_PEERCRED): the listener refuses peers of
// another user, and a later launch never sends its paths to a listener of
// another user.
//
// Threads: GUI thread only.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <vector>

class QLocalServer;

namespace velbro {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // Do not change these values: both sides of a running update speak them.
  enum class MessageKind : unsigned char {
    // Paths split at line feeds, which a name may hold: no longer taken.
    openFilesByLines = 1,
    openFiles = 2,
    // The running application's answer: the paths are taken.
    taken = 3,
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
  };

  // dataFolder holds the lock; runtimeFolder the socket. Both are made
  // private (VelbroStore::preparePrivateFolder) when they can be.
  SingleInstance(const QString& dataFolder, const QString& runtimeFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  Claim claim();
  // After a claim: why later launches cannot reach this one; empty when
  // the server listens.
  const QString& listenError() const { return listenError_; }
  // From a later launch: sends the files to the running application, but
  // only to a listener of this user, and waits up to timeoutMs in all for
  // its answer.
  Forward forward(const std::vector<std::filesystem::path>& files, int timeoutMs = kAnswerWait) const;
  // The same to the listener at `socketPath`.
  static Forward forwardTo(const QString& socketPath, const std::vector<std::filesystem::path>& files,
                           int timeoutMs = kAnswerWait);
  // Where this process listens (once claimed) and later launches reach it.
  QString socketPath() const;

  // A few seconds: a busy application answers well within them.
  static constexpr int kAnswerWait = 5000;

  // The default folders: the data folder ($XDG_DATA_HOME/Velbro, created
  // and narrowed to 0700), and $XDG_RUNTIME_DIR when it is a folder of this
  // user that only this user can reach, else "run" inside the data folder.
  static QString defaultDataFolder();
  static QString defaultRuntimeFolder(const QString& dataFolder);

 Q_SIGNALS:
  // Also with no files, when a later launch named none. The hand-over is
  // answered once the receivers have returned.
  void filesReceived(const std::vector<std::filesystem::path>& files);

 private:
  void acceptConnections();

  QString runtimeFolder_;
  QString listenError_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace velbro
