#include "DocumentKit/RegularFile.h"

#include "DocumentKit/DocumentError.h"
#include "VelbroCore/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velbro {

namespace {

DocumentError cannotRead() { return DocumentError::unreadable("file could not be read"); }

DocumentError tooLarge(std::size_t limit) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string size =
      limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB" : std::to_string(limit) + " bytes";
  return DocumentError::unreadable("file is larger than " + size);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Opens the file without blocking and refuses what is not a regular file;
// gives the size it claims.
std::size_t openRegular(const std::filesystem::path& file, Descriptor& fd) {
  // O_NONBLOCK: opening a FIFO without a writer would wait for one.
  fd.reset(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) throw cannotRead();
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) throw cannotRead();
  return status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
}

// Reads until the buffer is full or the file ends; gives the bytes read.
std::size_t readInto(int fd, char* buffer, std::size_t size) {
  std::size_t used = 0;
  while (used < size) {
    const ssize_t n = ::read(fd, buffer + used, size - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw cannotRead();
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  return used;
}

}  // namespace

std::string RegularFile::read(const std::filesystem::path& file, std::size_t sizeLimit) {
  Descriptor fd(-1);
  const std::size_t claimed = openRegular(file, fd);
  if (claimed > sizeLimit) throw tooLarge(sizeLimit);

  // Sized by the claimed size plus the one byte that tells the end, so a file
  // that keeps still is read into a single allocation; the claim is not
  // trusted beyond that (a growing file, a /proc file that claims 0).
  const std::size_t cap = sizeLimit + 1;
  std::string data(std::min(claimed + 1, cap), '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (data.size() == cap) throw tooLarge(sizeLimit);
      data.resize(std::min(cap, std::max<std::size_t>(data.size() * 2, 64 * 1024)));
    }
    const std::size_t n = readInto(fd.get(), data.data() + used, data.size() - used);
    used += n;
    if (used < data.size()) break;
  }
  data.resize(used);
  return data;
}

std::string RegularFile::readPrefix(const std::filesystem::path& file, std::size_t count) {
  Descriptor fd(-1);
  const std::size_t claimed = openRegular(file, fd);
  std::string data(std::min(claimed, count), '\0');
  data.resize(readInto(fd.get(), data.data(), data.size()));
  return data;
}

std::string RegularFile::displayName(const std::filesystem::path& file) {
  return toUtf8(toUtf16(file.filename().native()));
}

}  // namespace velbro
