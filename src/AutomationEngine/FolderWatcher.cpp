#include "AutomationEngine/FolderWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace velbro {

namespace {

// Direct entries that appear or finish changing; modifications in between
// are left to the stability check.
constexpr std::uint32_t kEventMask = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

FolderWatcher::FolderWatcher(Handler handler) : handler_(std::move(handler)) {}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::watch(const std::vector<std::string>& folders, std::chrono::milliseconds latency) {
  stop();
  const std::lock_guard lock(mutex_);
  paths_ = folders;
  if (folders.empty()) return;
  const int inotifyFD = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFD < 0) return;
  const int stopFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFD < 0) {
    ::close(inotifyFD);
    return;
  }
  std::vector<std::pair<int, std::string>> watches;
  for (const auto& folder : folders) {
    const int wd = ::inotify_add_watch(inotifyFD, folder.c_str(), kEventMask);
    if (wd < 0) continue;
    watches.emplace_back(wd, folder);
    watched_.push_back(folder);
  }
  stopFD_ = stopFD;
  reader_ = std::thread([this, inotifyFD, stopFD, watches = std::move(watches), latency]() mutable {
    read(inotifyFD, stopFD, std::move(watches), latency);
  });
}

void FolderWatcher::stop() {
  std::thread reader;
  int stopFD = -1;
  {
    const std::lock_guard lock(mutex_);
    reader.swap(reader_);
    stopFD = stopFD_;
    stopFD_ = -1;
    watched_.clear();
  }
  if (stopFD >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFD, &one, sizeof one);
  }
  if (reader.joinable()) reader.join();
  if (stopFD >= 0) ::close(stopFD);
}

std::vector<std::string> FolderWatcher::paths() const {
  const std::lock_guard lock(mutex_);
  return paths_;
}

std::vector<std::string> FolderWatcher::watchedPaths() const {
  const std::lock_guard lock(mutex_);
  return watched_;
}

void FolderWatcher::read(int inotifyFD, int stopFD, std::vector<std::pair<int, std::string>> watches,
                         std::chrono::milliseconds latency) {
  using Clock = std::chrono::steady_clock;
  const std::map<int, std::string> folderOf(watches.begin(), watches.end());
  std::vector<std::string> pending;
  std::set<std::string> seen;
  bool overflowed = false;
  // Before this time a batch waits. The first event after a quiet spell
  // (no event for `latency`) goes out at once, even when a batch went out
  // just before: that batch only carried the tail of earlier events.
  Clock::time_point nextBatch = Clock::now();
  Clock::time_point lastEvent = Clock::now() - latency;
  alignas(inotify_event) char buffer[16 * 1024];

  for (;;) {
    const bool hasPending = !pending.empty() || overflowed;
    int timeoutMs = -1;
    if (hasPending) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextBatch - Clock::now()).count();
      timeoutMs = static_cast<int>(std::max<std::int64_t>(0, wait));
    }
    pollfd fds[2] = {{inotifyFD, POLLIN, 0}, {stopFD, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[1].revents & POLLIN)) break;
    if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      const auto now = Clock::now();
      if (pending.empty() && !overflowed && now - lastEvent >= latency) nextBatch = now;
      lastEvent = now;
      for (;;) {
        const ssize_t n = ::read(inotifyFD, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t offset = 0; offset < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
          offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          if (event->mask & IN_Q_OVERFLOW) {
            overflowed = true;
            continue;
          }
          const auto folder = folderOf.find(event->wd);
          if (folder == folderOf.end()) continue;
          std::string path = folder->second;
          if (event->len > 0) path += "/" + std::string(event->name, ::strnlen(event->name, event->len));
          if (seen.insert(path).second) pending.push_back(std::move(path));
        }
      }
    }
    if ((!pending.empty() || overflowed) && Clock::now() >= nextBatch) {
      try {
        handler_(Batch{std::move(pending), overflowed});
      } catch (...) {
        // The handler reports its own errors; the watch goes on.
      }
      pending.clear();
      seen.clear();
      overflowed = false;
      nextBatch = Clock::now() + latency;
    }
  }
  ::close(inotifyFD);
}

}  // namespace velbro
