// SingleInstance: keeps one running Velbro per user. The first process
// holds a lock file in the data folder and listens on a local socket in a
// folder only this user can reach; a later launch finds the lock taken,
// hands its file arguments to the running one and ends.
//
// Messages are a 32-bit big-endian length followed by that many bytes: one
// kind byte, then UTF-8 paths separated by line feeds. Both sides check the
// other's user (SO_PEERCRED): the listener refuses peers of another user,
// and a later launch never sends its paths to a listener of another user.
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
  enum class MessageKind : unsigned char { openFiles = 1 };

  enum class Claim {
    claimed,      // this process is the running application (see listenError())
    taken,        // another live process holds the lock
    unavailable,  // no lock can be held here (the data folder cannot be written)
  };
  enum class Forward { delivered, unreachable, otherUser };

  // dataFolder holds the lock; runtimeFolder the socket. Both are made
  // private (VelbroStore::preparePrivateFolder) when they can be.
  SingleInstance(const QString& dataFolder, const QString& runtimeFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  Claim claim();
  // After a claim: why later launches cannot reach this one; empty when
  // the server listens.
  const QString& listenError() const { return listenError_; }
  // From a later launch: sends the files to the running application, but
  // only to a listener of this user.
  Forward forward(const std::vector<std::filesystem::path>& files, int timeoutMs = 5000) const;

  // The default folders: the data folder ($XDG_DATA_HOME/Velbro, created
  // and narrowed to 0700), and $XDG_RUNTIME_DIR when it is a folder of this
  // user that only this user can reach, else "run" inside the data folder.
  static QString defaultDataFolder();
  static QString defaultRuntimeFolder(const QString& dataFolder);

 Q_SIGNALS:
  // Also with no files, when a later launch named none.
  void filesReceived(const std::vector<std::filesystem::path>& files);

 private:
  void acceptConnections();
  QString socketPath() const;

  QString runtimeFolder_;
  QString listenError_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace velbro
