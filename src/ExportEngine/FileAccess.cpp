#include "ExportEngine/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velbro {

namespace {

class LocalFileAccess final : public FileAccess {
 public:
  bool exists(const std::filesystem::path& path) const override {
    std::error_code error;
    // symlink_status: a dangling link is occupied too. A path that cannot be
    // examined (no permission) counts as free; writing there then fails with
    // its own error rather than this search running forever.
    auto status = std::filesystem::symlink_status(path, error);
    return std::filesystem::exists(status);
  }

  std::optional<std::uint64_t> size(const std::filesystem::path& path) const override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t maxBytes) const override {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    // A FIFO or device would block or never end; only regular files are read
    // (opened without blocking so that a FIFO cannot stall the open itself).
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      std::string out;
      out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), maxBytes) + 1));
      // Read to the end, not to the size seen above: the file may still grow.
      char buffer[1 << 16];
      bool failed = false;
      while (out.size() <= maxBytes) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), maxBytes + 1 - out.size())));
      }
      if (!failed) bytes = std::move(out);
    }
    ::close(fd);
    return bytes;
  }
};

}  // namespace

const FileAccess& FileAccess::local() {
  static const LocalFileAccess instance;
  return instance;
}

}  // namespace velbro
