#include "AutomationEngine/FileOperations.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "ExportEngine/FileAccess.h"
#include "ExportEngine/FileNamer.h"

namespace velbro::FileOperations {

namespace fs = std::filesystem;

namespace {

std::mutex hookMutex;
std::shared_ptr<const std::function<int(Step)>> faultHook;

int injected(Step step) {
  std::shared_ptr<const std::function<int(Step)>> hook;
  {
    std::lock_guard lock(hookMutex);
    hook = faultHook;
  }
  return hook && *hook ? (*hook)(step) : 0;
}

[[noreturn]] void fail(const char* what, int error, const fs::path& first, const fs::path& second = {}) {
  throw fs::filesystem_error(what, first, second, std::error_code(error, std::generic_category()));
}

// Closes on every path out, so no error leaks a descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void swap(Descriptor& other) { std::swap(fd_, other.fd_); }
  // The descriptor, no longer closed here.
  int take() { return std::exchange(fd_, -1); }
  // The close result matters for written files: some file systems report
  // write errors only here.
  int release() {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

fs::path folderOf(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Best effort: a folder that cannot be opened or synced (some file systems
// refuse) does not undo a finished rename.
void syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The writer's process id comes first, so that a later delivery can tell a
// leftover of a killed process from a file another writer still fills.
std::string randomSuffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 generator{std::random_device{}() ^ (static_cast<unsigned long long>(::getpid()) << 20)};
  return std::to_string(::getpid()) + "-" + std::to_string(generator() % 1000000000ULL) + "-" +
         std::to_string(counter++);
}

// The longest text randomSuffix() gives: a process id, a number below 10^9
// and a counter, with two dashes.
constexpr std::size_t kMaxSuffixBytes = 7 + 1 + 9 + 1 + 10;

// Cut so that the temporary name beside a file with a long name is still a
// name the file system takes.
std::string temporaryPrefix(const fs::path& near) {
  constexpr std::string_view kMark = ".velbro-";
  const std::size_t room = FileNamer::kMaxNameBytes - 1 - kMark.size() - kMaxSuffixBytes;
  return "." + FileNamer::firstBytes(near.filename().string(), room) + std::string(kMark);
}

// Temporary files this process is filling now.
std::mutex inFlightMutex;
std::set<std::string> inFlight;

// Keeps a temporary file made by createTemporary in `inFlight` until it is
// renamed or removed.
class InFlight {
 public:
  explicit InFlight(fs::path path) : path_(std::move(path)) {}
  ~InFlight() {
    const std::lock_guard lock(inFlightMutex);
    inFlight.erase(path_.string());
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  fs::path path_;
};

// A new file next to `near` that nobody else has, opened for writing.
std::pair<fs::path, int> createTemporary(const fs::path& near, mode_t mode) {
  const fs::path folder = folderOf(near);
  const std::string base = temporaryPrefix(near);
  for (int tries = 0; tries < 100; ++tries) {
    fs::path candidate = folder / (base + randomSuffix());
    if (int error = injected(Step::createTemporary)) fail("create temporary file", error, near);
    {
      // Known as in flight before it exists; the caller's InFlight ends that.
      const std::lock_guard lock(inFlightMutex);
      inFlight.insert(candidate.string());
    }
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return {candidate, fd};
    const int openError = errno;
    {
      const std::lock_guard lock(inFlightMutex);
      inFlight.erase(candidate.string());
    }
    if (openError != EEXIST) fail("create temporary file", openError, near);
  }
  fail("create temporary file", EEXIST, near);
}

// Whether a temporary file of `target` may still be written: by a writer
// of this process, or by another process that is alive. Names that do not
// carry a process id are not ours to judge.
bool mayBeInUse(const fs::path& file, std::string_view suffix) {
  const std::size_t dash = suffix.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return true;
  pid_t pid = 0;
  for (char c : suffix.substr(0, dash)) {
    if (c < '0' || c > '9') return true;
    pid = pid * 10 + (c - '0');
  }
  if (pid == ::getpid()) {
    const std::lock_guard lock(inFlightMutex);
    return inFlight.contains(file.string());
  }
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
  if (int error = injected(Step::writeTemporary)) fail("write", error, path);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write", errno, path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void writeAllAt(int fd, std::string_view bytes, std::uint64_t offset, const fs::path& path) {
  if (int error = injected(Step::writeTemporary)) fail("write", error, path);
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write", errno, path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

void syncAndClose(Descriptor& file, const fs::path& path) {
  int error = injected(Step::syncTemporary);
  if (error == 0 && ::fsync(file.get()) != 0) error = errno;
  int closeError = file.release();
  if (error == 0) error = closeError;
  if (error != 0) fail("sync", error, path);
}

// renameat2 without replacing, or link and unlink where the file system
// lacks the flag. `to` is relative to the folder open at `toFolder` (or
// AT_FDCWD). Gives 0 or the errno (EEXIST when the name is taken).
int renameNoReplace(const fs::path& from, int toFolder, const fs::path& to) {
  if (int error = injected(Step::moveIntoPlace)) return error;
  if (::renameat2(AT_FDCWD, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
  if (::linkat(AT_FDCWD, from.c_str(), toFolder, to.c_str(), 0) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    int unlinkError = errno;
    ::unlinkat(toFolder, to.c_str(), 0);  // one file, not two names that differ later
    return unlinkError;
  }
  return 0;
}

// Reads up to `size` bytes at `offset`, fewer only at the end of the file.
std::size_t readAt(int fd, char* buffer, std::size_t size, off_t offset, const fs::path& path) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read", errno, path);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool sameInstant(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The copy is what the disk gives back for the source, byte for byte, and
// the source did not change while it was copied: only then may the source
// go. A copy cut short (a full disk that wrote less than it said, a source
// still being written) fails here instead.
void verifyCopy(int input, const struct stat& before, const fs::path& source, const fs::path& copy,
                const fs::path& destination) {
  if (int error = injected(Step::verifyCopy)) fail("verify copy", error, source, destination);
  Descriptor written(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (written.get() < 0) fail("verify copy", errno, destination);
  struct stat now {}, copied {};
  if (::fstat(input, &now) != 0) fail("stat", errno, source);
  if (::fstat(written.get(), &copied) != 0) fail("stat", errno, destination);
  if (!sameInstant(before, now)) fail("verify copy", EAGAIN, source, destination);
  if (copied.st_size != now.st_size) fail("verify copy", EIO, source, destination);
  static constexpr std::size_t kChunk = 1 << 16;
  const auto expected = std::make_unique<char[]>(kChunk);
  const auto actual = std::make_unique<char[]>(kChunk);
  for (off_t offset = 0; offset < now.st_size;) {
    const std::size_t a = readAt(input, expected.get(), kChunk, offset, source);
    const std::size_t b = readAt(written.get(), actual.get(), kChunk, offset, destination);
    if (a != b || a == 0 || std::memcmp(expected.get(), actual.get(), a) != 0) {
      fail("verify copy", EIO, source, destination);
    }
    offset += static_cast<off_t>(a);
  }
}

// The copy of `source` under a temporary name in `destination`'s folder,
// synced and verified, with the source's permissions. On any error the
// partial copy is removed.
fs::path copyNextTo(const fs::path& source, const fs::path& destination) {
  Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (input.get() < 0) fail("open", errno, source);
  struct stat info {};
  if (::fstat(input.get(), &info) != 0) fail("stat", errno, source);
  if (!S_ISREG(info.st_mode)) fail("copy", EINVAL, source);
  auto [temporary, fd] = createTemporary(destination, 0600);
  const InFlight filling(temporary);
  Descriptor output(fd);
  try {
    if (int error = injected(Step::copyAcross)) fail("copy", error, source, destination);
    const auto buffer = std::make_unique<char[]>(1 << 16);
    for (off_t offset = 0;;) {
      const std::size_t n = readAt(input.get(), buffer.get(), 1 << 16, offset, source);
      if (n == 0) break;
      writeAll(output.get(), std::string_view(buffer.get(), n), destination);
      offset += static_cast<off_t>(n);
    }
    if (::fchmod(output.get(), info.st_mode & 07777) != 0) fail("chmod", errno, destination);
    syncAndClose(output, destination);
    verifyCopy(input.get(), info, source, temporary, destination);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  return temporary;
}

// Moves `from` to `destination` or the next free name after it; into the
// folder open at `folder` under those names, when one is given.
fs::path placeWithoutReplacing(const fs::path& from, const fs::path& destination, int& error,
                               int folder = AT_FDCWD) {
  fs::path candidate = destination;
  for (int tries = 0; tries < 1000; ++tries) {
    error = renameNoReplace(from, folder, folder == AT_FDCWD ? candidate : candidate.filename());
    if (error != EEXIST) return candidate;
    candidate = FileNamer::unoccupied(destination, FileAccess::local());
  }
  return candidate;
}

// Where an open folder really is: the kernel's own name for the descriptor,
// or, without /proc, the resolved path when it is still the same folder.
std::optional<std::string> realLocation(int fd, const fs::path& path) {
  std::error_code error;
  fs::path known = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (!error) return known.string();
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  struct stat opened {}, named {};
  if (!resolved || ::fstat(fd, &opened) != 0 || ::stat(resolved.get(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return std::nullopt;
  }
  return std::string(resolved.get());
}

bool liesOrIs(const std::string& path, const std::string& inside) {
  const std::string prefix = inside == "/" ? inside : inside + "/";
  return path == inside || path.starts_with(prefix);
}

}  // namespace

std::optional<fs::path> makeFoldersInside(const fs::path& folder, const fs::path& relative) {
  return openFoldersInside(folder, relative).outside;
}

FolderInside openFoldersInside(const fs::path& folder, const fs::path& relative) {
  Descriptor at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) fail("open folder", errno, folder);
  const auto root = realLocation(at.get(), folder);
  if (!root) fail("open folder", ENOENT, folder);
  fs::path made, path = folder;
  for (const fs::path& part : relative) {
    made /= part;
    path /= part;
    int fd = ::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(at.get(), part.c_str(), 0777) != 0 && errno != EEXIST) fail("create folder", errno, path);
      // Only what was just made here: a link put in its place is not followed.
      fd = ::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) fail("create folder", errno, path);
    Descriptor next(fd);
    const auto real = realLocation(next.get(), path);
    if (!real || !liesOrIs(*real, *root)) return FolderInside{.outside = made, .path = path};
    at.swap(next);
  }
  const int held = at.take();
  return FolderInside{.outside = std::nullopt, .path = path, .descriptor = std::shared_ptr<const int>(new int(held), [](const int* fd) {
                        ::close(*fd);
                        delete fd;
                      })};
}

fs::path moveInto(const fs::path& source, const FolderInside& folder, const fs::path& destination) {
  if (!folder.descriptor) fail("move", ENOENT, source, destination);
  const int at = *folder.descriptor;
  int error = 0;
  const fs::path placed = placeWithoutReplacing(source, destination, error, at);
  // Across file systems the copy goes by path, as any other move does.
  if (error == EXDEV) return moveWithoutReplacing(source, destination);
  if (error != 0) fail("move", error, source, destination);
  ::fsync(at);
  syncFolder(folderOf(source));
  // The path as asked while it still names the folder that was checked;
  // else where that folder is now.
  struct stat held {}, named {};
  if (::fstat(at, &held) == 0 && ::stat(folder.path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino) {
    return placed;
  }
  const auto real = realLocation(at, folder.path);
  return (real ? fs::path(*real) : folder.path) / placed.filename();
}

std::string describe(const std::exception& error) {
  if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&error)) return file->code().message();
  return error.what();
}

void setFaultHook(std::function<int(Step)> hook) {
  std::lock_guard lock(hookMutex);
  faultHook = hook ? std::make_shared<const std::function<int(Step)>>(std::move(hook)) : nullptr;
}

fs::path moveWithoutReplacing(const fs::path& source, const fs::path& destination) {
  int error = 0;
  fs::path placed = placeWithoutReplacing(source, destination, error);
  if (error == EXDEV) {
    const fs::path temporary = copyNextTo(source, destination);
    placed = placeWithoutReplacing(temporary, destination, error);
    if (error != 0) {
      ::unlink(temporary.c_str());
      fail("move", error, source, destination);
    }
    syncFolder(folderOf(placed));
    // The copy is in place, synced and verified. A source that cannot be
    // removed now fails the move, and the copy goes again: one file, at the
    // path the store still gives. (One that is gone already leaves the copy
    // as the only one: the move is done.)
    int removal = injected(Step::removeSource);
    if (removal == 0 && ::unlink(source.c_str()) != 0) removal = errno;
    if (removal != 0 && removal != ENOENT) {
      ::unlink(placed.c_str());
      syncFolder(folderOf(placed));
      fail("remove", removal, source);
    }
    syncFolder(folderOf(source));
    return placed;
  }
  if (error != 0) fail("move", error, source, destination);
  syncFolder(folderOf(placed));
  syncFolder(folderOf(source));
  return placed;
}

namespace {

// Writes what `fill` gives to a temporary file beside `target`, synced, and hands it
// to `place`, which puts it at the target (0 or an errno). On any error the
// temporary file is gone and the target untouched.
template <typename Place>
void writeThenPlace(const fs::path& target, const std::function<void(Filling&)>& fill, std::optional<mode_t> mode,
                    Place place) {
  auto [temporary, fd] = createTemporary(target, 0666);
  const InFlight filling(temporary);
  Descriptor file(fd);
  try {
    // Errors name the file the caller asked for: the temporary name means
    // nothing to whoever reads them.
    Filling output(file.get(), target);
    fill(output);
    output.flush();
    if (mode && ::fchmod(file.get(), *mode) != 0) fail("chmod", errno, target);
    syncAndClose(file, target);
    int error = injected(Step::replaceTarget);
    if (error == 0) error = place(temporary);
    if (error != 0) fail("replace", error, target);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  syncFolder(folderOf(target));
}

}  // namespace

void Filling::append(std::string_view bytes) {
  // Held until a piece of this size is ready: few writes, little held.
  constexpr std::size_t kPiece = 256 * 1024;
  if (held_.empty() && bytes.size() >= kPiece) {
    writeAll(fd_, bytes, target_);
    flushed_ += bytes.size();
    return;
  }
  held_ += bytes;
  if (held_.size() >= kPiece) flush();
}

void Filling::overwrite(std::uint64_t offset, std::string_view bytes) {
  if (offset >= flushed_ && offset - flushed_ + bytes.size() <= held_.size()) {
    held_.replace(static_cast<std::size_t>(offset - flushed_), bytes.size(), bytes);
    return;
  }
  flush();
  writeAllAt(fd_, bytes, offset, target_);
}

void Filling::flush() {
  writeAll(fd_, held_, target_);
  flushed_ += held_.size();
  held_.clear();
}

void writeAtomically(const fs::path& target, const std::function<void(Filling&)>& fill) {
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  writeThenPlace(target, fill, replacing ? std::optional<mode_t>(old.st_mode & 07777) : std::nullopt,
                 [&](const fs::path& temporary) {
                   return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
                 });
}

void writeAtomically(const fs::path& target, std::string_view bytes) {
  writeAtomically(target, [bytes](Filling& file) { file.append(bytes); });
}

void writeNew(const fs::path& file, std::string_view bytes) {
  writeThenPlace(file, [bytes](Filling& output) { output.append(bytes); }, std::nullopt,
                 [&](const fs::path& temporary) { return renameNoReplace(temporary, AT_FDCWD, file); });
}

void removeLeftovers(const fs::path& target) {
  const std::string prefix = temporaryPrefix(target);
  std::error_code error;
  for (fs::directory_iterator it(folderOf(target), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (mayBeInUse(it->path(), std::string_view(name).substr(prefix.size()))) continue;
    ::unlink(it->path().c_str());
  }
}

}  // namespace velbro::FileOperations
