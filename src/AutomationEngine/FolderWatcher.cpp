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
// are left to the stability check. The folder's own end (deleted, moved
// away) is heard too, to put its watch back.
constexpr std::uint32_t kEventMask =
    IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

void poke(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

void consume(int fd) {
  std::uint64_t value = 0;
  [[maybe_unused]] const ssize_t read = ::read(fd, &value, sizeof value);
}

}  // namespace

// The reader thread's watches: which folder each live descriptor watches,
// and the folders without one.
struct FolderWatcher::Reader {
  int inotifyFD;
  std::map<int, std::string> folderOf;
  std::vector<std::string> missing;

  // Gives whether the folder has a watch now. inotify hands out the
  // descriptor the folder already has, so a folder is never watched twice.
  bool add(const std::string& folder) {
    const int wd = ::inotify_add_watch(inotifyFD, folder.c_str(), kEventMask);
    if (wd < 0) return false;
    folderOf[wd] = folder;
    return true;
  }

  // Tries every missing folder; gives those that have a watch now.
  std::vector<std::string> retryMissing() {
    std::vector<std::string> appeared;
    std::erase_if(missing, [&](const std::string& folder) {
      if (!add(folder)) return false;
      appeared.push_back(folder);
      return true;
    });
    return appeared;
  }

  std::vector<std::string> live() const {
    std::vector<std::string> folders;
    for (const auto& [wd, folder] : folderOf) folders.push_back(folder);
    return folders;
  }
};

FolderWatcher::FolderWatcher(Handler handler, std::chrono::milliseconds recheck)
    : handler_(std::move(handler)), recheck_(recheck) {}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::watch(const std::vector<std::string>& folders, std::chrono::milliseconds latency) {
  stop();
  const std::lock_guard lock(mutex_);
  paths_ = folders;
  if (folders.empty()) return;
  const int inotifyFD = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFD < 0) return;
  const int stopFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int recheckFD = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stopFD < 0 || recheckFD < 0) {
    ::close(inotifyFD);
    if (stopFD >= 0) ::close(stopFD);
    if (recheckFD >= 0) ::close(recheckFD);
    return;
  }
  // The first watches are made here, so watchedPaths() is right on return.
  Reader watches{inotifyFD, {}, {}};
  for (const auto& folder : folders) {
    if (!watches.add(folder)) watches.missing.push_back(folder);
  }
  const auto live = watches.live();
  for (const auto& folder : folders) {
    if (std::find(live.begin(), live.end(), folder) != live.end()) watched_.push_back(folder);
  }
  stopFD_ = stopFD;
  recheckFD_ = recheckFD;
  reader_ = std::thread([this, watches = std::move(watches), stopFD, recheckFD, latency]() mutable {
    read(std::move(watches), stopFD, recheckFD, latency);
  });
}

void FolderWatcher::stop() {
  std::thread reader;
  int stopFD = -1, recheckFD = -1;
  {
    const std::lock_guard lock(mutex_);
    reader.swap(reader_);
    stopFD = stopFD_;
    stopFD_ = -1;
    recheckFD = recheckFD_;
    recheckFD_ = -1;
    watched_.clear();
  }
  if (stopFD >= 0) poke(stopFD);
  if (reader.joinable()) reader.join();
  if (stopFD >= 0) ::close(stopFD);
  if (recheckFD >= 0) ::close(recheckFD);
}

void FolderWatcher::recheck() {
  const std::lock_guard lock(mutex_);
  if (recheckFD_ >= 0) poke(recheckFD_);
}

std::vector<std::string> FolderWatcher::paths() const {
  const std::lock_guard lock(mutex_);
  return paths_;
}

std::vector<std::string> FolderWatcher::watchedPaths() const {
  const std::lock_guard lock(mutex_);
  return watched_;
}

void FolderWatcher::publish(int stopFD, const std::vector<std::string>& live) {
  const std::lock_guard lock(mutex_);
  if (stopFD_ != stopFD) return;
  watched_.clear();
  for (const auto& folder : paths_) {
    if (std::find(live.begin(), live.end(), folder) != live.end()) watched_.push_back(folder);
  }
}

void FolderWatcher::read(Reader watches, int stopFD, int recheckFD, std::chrono::milliseconds latency) {
  using Clock = std::chrono::steady_clock;
  const int inotifyFD = watches.inotifyFD;
  std::vector<std::string> pending;
  std::set<std::string> seen;
  std::vector<std::string> appeared;
  bool overflowed = false;
  // Before this time a batch waits. The first event after a quiet spell
  // (no event for `latency`) goes out at once, even when a batch went out
  // just before: that batch only carried the tail of earlier events.
  Clock::time_point nextBatch = Clock::now();
  Clock::time_point lastEvent = Clock::now() - latency;
  Clock::time_point nextRecheck = Clock::now() + recheck_;
  alignas(inotify_event) char buffer[16 * 1024];
  const auto msUntil = [](Clock::time_point when) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 24 * 3600 * 1000));
  };

  for (;;) {
    int timeoutMs = -1;
    if (!pending.empty() || overflowed || !appeared.empty()) timeoutMs = msUntil(nextBatch);
    if (!watches.missing.empty()) {
      const int untilRecheck = msUntil(nextRecheck);
      timeoutMs = timeoutMs < 0 ? untilRecheck : std::min(timeoutMs, untilRecheck);
    }
    pollfd fds[3] = {{inotifyFD, POLLIN, 0}, {stopFD, POLLIN, 0}, {recheckFD, POLLIN, 0}};
    const int ready = ::poll(fds, 3, timeoutMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[1].revents & POLLIN)) break;
    if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    bool retry = false, liveChanged = false;
    if (ready > 0 && (fds[2].revents & POLLIN)) {
      consume(recheckFD);
      retry = true;
    }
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
          const auto folder = watches.folderOf.find(event->wd);
          if (folder == watches.folderOf.end()) continue;
          if (event->mask & IN_IGNORED) {
            // The watch is gone (folder deleted, moved away, unmounted): put
            // it on what has the path now, or wait for the path to return.
            const std::string lost = folder->second;
            watches.folderOf.erase(folder);
            if (watches.add(lost)) {
              appeared.push_back(lost);
            } else {
              watches.missing.push_back(lost);
            }
            liveChanged = true;
            continue;
          }
          // A moved folder keeps its watch under another path: drop it, and
          // the IN_IGNORED that follows puts the path back.
          if (event->mask & IN_MOVE_SELF) ::inotify_rm_watch(inotifyFD, event->wd);
          if (event->len == 0) continue;
          std::string path = folder->second + "/" + std::string(event->name, ::strnlen(event->name, event->len));
          if (seen.insert(path).second) pending.push_back(std::move(path));
        }
      }
    }
    if (!watches.missing.empty() && (retry || Clock::now() >= nextRecheck)) {
      for (auto& folder : watches.retryMissing()) appeared.push_back(std::move(folder));
      liveChanged = true;
      nextRecheck = Clock::now() + recheck_;
    }
    if (liveChanged) publish(stopFD, watches.live());
    // A folder watched again is looked at whole at once.
    if (!appeared.empty()) nextBatch = std::min(nextBatch, Clock::now());
    if ((!pending.empty() || overflowed || !appeared.empty()) && Clock::now() >= nextBatch) {
      try {
        handler_(Batch{std::move(pending), overflowed, std::move(appeared)});
      } catch (...) {
        // The handler reports its own errors; the watch goes on.
      }
      pending.clear();
      appeared.clear();
      seen.clear();
      overflowed = false;
      nextBatch = Clock::now() + latency;
    }
  }
  ::close(inotifyFD);
}

}  // namespace velbro
