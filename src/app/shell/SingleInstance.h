// SingleInstance: keeps one running Velbro per user. The first process
// holds a lock file in the data folder and listens on a local socket in
// the user's runtime folder; a later launch finds the lock taken, hands
// its file arguments to the running one and ends.
//
// Messages are a 32-bit big-endian length followed by that many bytes: one
// kind byte, then UTF-8 paths separated by line feeds. Peers of another
// user are refused even if the socket were reachable.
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

  // dataFolder holds the lock; runtimeFolder the socket.
  SingleInstance(const QString& dataFolder, const QString& runtimeFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process now is the one running application (the lock
  // is held and the server listens).
  bool claim();
  // From a later launch: sends the files to the running application.
  // False when it could not be reached.
  bool forward(const std::vector<std::filesystem::path>& files, int timeoutMs = 5000) const;

  // The default folders: $XDG_DATA_HOME/Velbro and $XDG_RUNTIME_DIR (or
  // Qt's private runtime folder when that is unset).
  static QString defaultDataFolder();
  static QString defaultRuntimeFolder();

 Q_SIGNALS:
  // Also with no files, when a later launch named none.
  void filesReceived(const std::vector<std::filesystem::path>& files);

 private:
  void acceptConnections();
  QString socketPath() const;

  QString runtimeFolder_;
  QLockFile lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace velbro
