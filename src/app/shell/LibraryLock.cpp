#include "app/shell/LibraryLock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace velbro {
namespace {

// Far more than any socket path (108 bytes at most).
constexpr std::size_t kMaxAddress = 4096;

// Nothing while the holder has not finished writing.
std::optional<QString> readAddress(int fd) {
  char bytes[kMaxAddress];
  const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
  if (got <= 0 || bytes[got - 1] != '\n') return std::nullopt;
  const QString address = QFile::decodeName(QByteArray(bytes, static_cast<qsizetype>(got - 1)));
  // Only a full path: a bare name would be looked up elsewhere.
  return address.startsWith(u'/') ? address : QString();
}

// A failure leaves the old address, which its reader finds unreachable.
void empty(int fd) { [[maybe_unused]] const int result = ::ftruncate(fd, 0); }

}  // namespace

LibraryLock::LibraryLock(std::filesystem::path folder) : file_(std::move(folder) / kFileName) {}

LibraryLock::~LibraryLock() {
  if (fd_ < 0) return;
  // Said before the lock goes: a later process waiting for the address
  // takes the lock instead of reading this one's.
  empty(fd_);
  ::close(fd_);
}

LibraryLock::Hold LibraryLock::hold(int waitMs) {
  // Never through a link: it could lead two processes to two lock files.
  int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  const bool writable = fd >= 0;
  // A folder that cannot be written may still hold the file from before:
  // a lock needs no write access.
  if (!writable && (errno == EACCES || errno == EROFS || errno == EISDIR))
    fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // A link there (ELOOP) is refused, not passed by: every process would
  // then open the library unlocked.
  if (fd < 0) return errno == ENOENT || errno == EACCES || errno == EROFS ? Hold::none : Hold::refused;
  const QDeadlineTimer deadline(waitMs);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return Hold::none;
    }
    if (const auto address = readAddress(fd); address || deadline.hasExpired()) {
      holderAddress_ = address.value_or(QString());
      ::close(fd);
      return Hold::taken;
    }
    QThread::msleep(5);
  }
  fd_ = fd;
  // What a holder before this one said is no longer true.
  if (writable) empty(fd_);
  return Hold::held;
}

void LibraryLock::publish(const QString& address) {
  if (fd_ < 0) return;
  const QByteArray bytes = QFile::encodeName(address) + '\n';
  // One write: a reader sees nothing, or the whole line. Unsaid, later
  // processes only say that the library is open elsewhere.
  [[maybe_unused]] const ssize_t written = ::pwrite(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0);
}

}  // namespace velbro
