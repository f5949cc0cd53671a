#include "app/shell/LibraryLock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace velbro {
namespace {

// Far more than any socket path (108 bytes at most).
constexpr std::size_t kMaxAddress = 4096;

QString readAddress(int fd) {
  char bytes[kMaxAddress];
  const ssize_t got = ::pread(fd, bytes, sizeof bytes, 0);
  if (got <= 0) return {};
  const QString address = QFile::decodeName(QByteArray(bytes, static_cast<qsizetype>(got)));
  // Only a full path: a bare name would be looked up elsewhere.
  return address.startsWith(u'/') ? address : QString();
}

}  // namespace

LibraryLock::LibraryLock(std::filesystem::path folder) : file_(std::move(folder) / kFileName) {}

LibraryLock::~LibraryLock() {
  if (fd_ >= 0) ::close(fd_);
}

LibraryLock::Hold LibraryLock::hold(const QString& address) {
  int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  const bool writable = fd >= 0;
  // A folder that cannot be written may still hold the file from before:
  // a lock needs no write access.
  if (!writable) fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Hold::none;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool taken = errno == EWOULDBLOCK;
    if (taken) holderAddress_ = readAddress(fd);
    ::close(fd);
    return taken ? Hold::taken : Hold::none;
  }
  fd_ = fd;
  if (writable && ::ftruncate(fd_, 0) == 0) {
    const QByteArray bytes = QFile::encodeName(address);
    // Unsaid, later processes only say that the library is open elsewhere.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0);
  }
  return Hold::held;
}

}  // namespace velbro
