#include "app/shell/SingleInstance.h"

#include "AutomationEngine/IncomingFiles.h"
#include "Persistence/VelbroStore.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace velbro {
namespace {

// A message names files; far more than any drop of documents, far less
// than memory worth defending.
constexpr quint32 kMaxMessage = 16 * 1024 * 1024;

// The user of the process at the other end: the connecting process on the
// listener's side, the listening one on the connecting side.
bool peerIsThisUser(const QLocalSocket& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  const auto fd = static_cast<int>(socket.socketDescriptor());
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == getuid();
}

// A folder of this user that no one else can enter.
bool isPrivateFolder(const QByteArray& path) {
  struct stat info {};
  return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

void makePrivate(const QString& folder) {
  try {
    VelbroStore::preparePrivateFolder(folder.toStdString());
  } catch (const std::exception&) {
    // Reported by what then fails: the lock, the socket or the library.
  }
}

std::vector<std::filesystem::path> decodeFiles(const QByteArray& body) {
  std::vector<std::filesystem::path> files;
  for (const auto& line : body.split('\n')) {
    // A relative path would be read against this process's folder, not the
    // sender's: such a line is dropped.
    if (!line.isEmpty() && line.startsWith('/')) files.emplace_back(line.toStdString());
  }
  return files;
}

}  // namespace

SingleInstance::SingleInstance(const QString& dataFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent), runtimeFolder_(runtimeFolder), lock_(QDir(dataFolder).filePath("velbro.lock")) {
  makePrivate(dataFolder);
  // Stale only when its process has died, never by its age.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

QString SingleInstance::socketPath() const { return QDir(runtimeFolder_).filePath("velbro.socket"); }

QString SingleInstance::defaultDataFolder() {
  try {
    return QString::fromStdString(VelbroStore::dataFolder().string());
  } catch (const std::exception&) {
    // No home folder: the lock cannot be held, and the library says why.
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    return QDir(xdg.isEmpty() ? QDir::home().filePath(".local/share") : QString::fromLocal8Bit(xdg)).filePath("Velbro");
  }
}

QString SingleInstance::defaultRuntimeFolder(const QString& dataFolder) {
  // Without a usable runtime folder (su, ssh, minimal sessions), never the
  // shared temporary folder, where another user could take the name first.
  const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
  if (!xdg.isEmpty() && isPrivateFolder(xdg)) return QString::fromLocal8Bit(xdg);
  return QDir(dataFolder).filePath("run");
}

SingleInstance::Claim SingleInstance::claim() {
  if (!lock_.tryLock(0)) {
    return lock_.error() == QLockFile::LockFailedError ? Claim::taken : Claim::unavailable;
  }
  makePrivate(runtimeFolder_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock proves no live owner, so a socket file left behind is stale.
  QLocalServer::removeServer(socketPath());
  if (!isPrivateFolder(QFile::encodeName(runtimeFolder_))) {
    listenError_ = QStringLiteral("the folder %1 is not private to this user").arg(runtimeFolder_);
  } else if (!server_->listen(socketPath())) {
    listenError_ = server_->errorString();
  } else {
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
  }
  return Claim::claimed;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!peerIsThisUser(*socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      // Reads may arrive in pieces; act only on whole messages.
      while (buffer->size() >= 4) {
        const auto length = qFromBigEndian<quint32>(buffer->constData());
        if (length == 0 || length > kMaxMessage) {
          socket->abort();
          return;
        }
        if (static_cast<quint64>(buffer->size()) < 4 + static_cast<quint64>(length)) return;
        const QByteArray message = buffer->mid(4, static_cast<qsizetype>(length));
        buffer->remove(0, 4 + static_cast<qsizetype>(length));
        if (static_cast<MessageKind>(message.at(0)) == MessageKind::openFiles) {
          auto files = decodeFiles(message.mid(1));
          Q_EMIT filesReceived(files);  // none: the running window comes forward
        }
      }
    });
  }
}

SingleInstance::Forward SingleInstance::forward(const std::vector<std::filesystem::path>& files, int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(timeoutMs)) return Forward::unreachable;
  // The paths name the user's documents: never to a listener of another user.
  if (!peerIsThisUser(socket)) {
    socket.abort();
    return Forward::otherUser;
  }
  QByteArray body(1, static_cast<char>(MessageKind::openFiles));
  for (const auto& file : files) {
    body.append(QByteArray::fromStdString(IncomingFiles::absolute(file)));
    body.append('\n');
  }
  QByteArray header(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(body.size()), header.data());
  socket.write(header + body);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(timeoutMs)) return Forward::unreachable;
  }
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return Forward::delivered;
}

}  // namespace velbro
