#include "app/shell/SingleInstance.h"

#include "AutomationEngine/IncomingFiles.h"
#include "Persistence/Database.h"
#include "Persistence/VelbroStore.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <memory>
#include <optional>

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

// Whether the sender is still connected: with everything it sent read,
// its end of the connection shows as end of file once it has closed.
bool peerStillWaits(const QLocalSocket& socket) {
  const auto fd = static_cast<int>(socket.socketDescriptor());
  char byte = 0;
  const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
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

QByteArray lengthOf(qsizetype size) {
  QByteArray length(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(size), length.data());
  return length;
}

QByteArray framed(SingleInstance::MessageKind kind, const QByteArray& body) {
  return lengthOf(body.size() + 1) + static_cast<char>(kind) + body;
}

enum class Read { whole, incomplete, broken };

// The next whole message in `buffer`, taken out of it into `message`.
Read takeMessage(QByteArray& buffer, QByteArray& message) {
  if (buffer.size() < 4) return Read::incomplete;
  const auto length = qFromBigEndian<quint32>(buffer.constData());
  if (length == 0 || length > kMaxMessage) return Read::broken;
  if (static_cast<quint64>(buffer.size()) < 4 + static_cast<quint64>(length)) return Read::incomplete;
  message = buffer.mid(4, static_cast<qsizetype>(length));
  buffer.remove(0, 4 + static_cast<qsizetype>(length));
  return Read::whole;
}

QByteArray encodeFiles(const std::vector<std::filesystem::path>& files) {
  QByteArray body;
  for (const auto& file : files) {
    const QByteArray path = QByteArray::fromStdString(IncomingFiles::absolute(file));
    body += lengthOf(path.size()) + path;
  }
  return body;
}

// Nothing when the paths do not fill the body exactly: a message of
// another form is never read in part.
std::optional<std::vector<std::filesystem::path>> decodeFiles(const QByteArray& body) {
  std::vector<std::filesystem::path> files;
  qsizetype at = 0;
  while (at < body.size()) {
    if (body.size() - at < 4) return std::nullopt;
    const auto length = qFromBigEndian<quint32>(body.constData() + at);
    at += 4;
    if (length > static_cast<quint64>(body.size() - at)) return std::nullopt;
    const QByteArray path = body.mid(at, static_cast<qsizetype>(length));
    at += static_cast<qsizetype>(length);
    // A relative path would be read against this process's folder, not the
    // sender's, and no name holds a NUL: such a path is dropped.
    if (path.startsWith('/') && !path.contains('\0')) files.emplace_back(path.toStdString());
  }
  return files;
}

// Whether a process listens at the path: a socket file whose listener has
// ended refuses connections, and only such a one may be removed.
bool someoneListens(const QString& socketPath) {
  QLocalSocket probe;
  probe.connectToServer(socketPath);
  const bool connected = probe.waitForConnected(1000);
  probe.abort();
  return connected || probe.error() == QLocalSocket::SocketTimeoutError;
}

}  // namespace

HandOver::HandOver(QLocalSocket* socket, std::vector<std::filesystem::path> files)
    : socket_(socket), working_(new QTimer(socket)), files_(std::move(files)) {
  QObject::connect(working_, &QTimer::timeout, socket,
                   [socket] { socket->write(framed(SingleInstance::MessageKind::working, {})); });
  working_->start(SingleInstance::kWorkingEvery);
}

HandOver::~HandOver() {
  // Unanswered (the application quit first): the launch learns it now.
  if (socket_) socket_->abort();
  delete working_;
}

bool HandOver::waiting() const { return socket_ && socket_->isValid() && peerStillWaits(*socket_); }

void HandOver::answer(const std::vector<std::filesystem::path>& notAdded, const std::string& reason) {
  if (!socket_) return;
  using Kind = SingleInstance::MessageKind;
  const QByteArray why = QByteArray::fromStdString(reason);
  socket_->write(notAdded.empty() ? framed(Kind::taken, {})
                                  : framed(Kind::notAdded, lengthOf(why.size()) + why + encodeFiles(notAdded)));
  delete working_;
  socket_ = nullptr;
}

SingleInstance::SingleInstance(const QString& dataFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent), runtimeFolder_(runtimeFolder), lock_(QDir(dataFolder).filePath("velbro.lock")) {
  makePrivate(dataFolder);
  // Stale only when its process has died, never by its age.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

bool SingleInstance::listening() const { return server_ && server_->isListening(); }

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
  // The lock proves no live owner among the processes of this data folder;
  // one of another data folder may listen here all the same, and keeps its
  // socket. One left behind by an ended process is stale.
  if (someoneListens(socketPath())) {
    listenError_ = QStringLiteral("another Velbro process listens at %1").arg(socketPath());
    return Claim::claimed;
  }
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
      QByteArray message;
      for (Read read; (read = takeMessage(*buffer, message)) != Read::incomplete;) {
        if (read == Read::broken) {
          socket->abort();
          return;
        }
        if (static_cast<MessageKind>(message.at(0)) != MessageKind::openFiles) continue;
        const auto files = decodeFiles(message.mid(1));
        if (!files) {
          socket->abort();
          return;
        }
        // A launch that gave up waiting (this process was stopped or
        // hung) has told its user the files were not opened.
        if (!peerStillWaits(*socket)) {
          socket->abort();
          return;
        }
        // None: the running window comes forward.
        Q_EMIT handedOver(std::make_shared<HandOver>(socket, std::move(*files)));
      }
    });
  }
}

std::vector<std::filesystem::path> SingleInstance::inLibrary(const std::filesystem::path& library,
                                                             const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> kept;
  try {
    Connection db(library.string(), SQLite::OPEN_READONLY);
    for (const auto& file : files) {
      auto row = db.query("SELECT 1 FROM documents WHERE path = ?");
      row.bind(IncomingFiles::absolute(file));
      if (row.next()) kept.push_back(file);
    }
  } catch (const std::exception&) {
    // No library to read: nothing is known to be kept.
    kept.clear();
  }
  return kept;
}

SingleInstance::Delivery SingleInstance::forward(const std::vector<std::filesystem::path>& files,
                                                  int timeoutMs) const {
  return forwardTo(socketPath(), files, timeoutMs);
}

SingleInstance::Delivery SingleInstance::forwardTo(const QString& socketPath,
                                                   const std::vector<std::filesystem::path>& files, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  const QDeadlineTimer longest(kLongestWait);
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return {Forward::unreachable};
  // The paths name the user's documents: never to a listener of another user.
  if (!peerIsThisUser(socket)) {
    socket.abort();
    return {Forward::otherUser};
  }
  socket.write(framed(MessageKind::openFiles, encodeFiles(files)));
  // A listener that has stopped still takes the bytes into its socket's
  // buffer: only its answer tells that the paths were kept.
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return {Forward::unanswered};
  }
  QByteArray received;
  QByteArray message;
  while (true) {
    const Read read = takeMessage(received, message);
    if (read == Read::broken) return {Forward::unanswered};
    if (read == Read::whole) {
      const auto kind = static_cast<MessageKind>(message.at(0));
      if (kind == MessageKind::working) {
        // Never past the longest wait: a start that hangs is not answered.
        deadline = std::min(QDeadlineTimer(timeoutMs), longest);
        continue;
      }
      socket.disconnectFromServer();
      if (kind == MessageKind::taken && message.size() == 1) return {Forward::delivered};
      if (kind != MessageKind::notAdded || message.size() < 5) return {Forward::unanswered};
      const auto reasonLength = qFromBigEndian<quint32>(message.constData() + 1);
      if (reasonLength > static_cast<quint64>(message.size() - 5)) return {Forward::unanswered};
      auto notAdded = decodeFiles(message.mid(5 + static_cast<qsizetype>(reasonLength)));
      if (!notAdded) return {Forward::unanswered};
      return {Forward::notAdded, std::move(*notAdded), message.mid(5, static_cast<qsizetype>(reasonLength)).toStdString()};
    }
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      // The listener's end closed: its process ended (or let the files go).
      const bool closed = socket.state() == QLocalSocket::UnconnectedState ||
                          socket.error() == QLocalSocket::PeerClosedError;
      return {closed ? Forward::ended : Forward::unanswered};
    }
    received += socket.readAll();
  }
}

}  // namespace velbro
