// FolderWatcher: turns inotify events in a set of folders into batches of
// changed paths.
//
// One non-recursive watch per folder (only its direct entries report) and
// one reader thread. The first batch after a quiet spell is handed over at
// once; later events are gathered until `latency` has passed since the last
// batch. When the kernel's event queue overflowed, events were lost: the
// batch then says so, and the receiver must look at every folder again.
//
// A folder that cannot be watched (missing, not a folder, no watch left) is
// left unwatched without an error and tried again every `recheck` interval,
// and at once on recheck(). A watch the kernel drops (the folder deleted,
// moved away or unmounted) is put back on whatever folder then has that
// path, or tried again like a missing folder. A folder watched again is
// named in the next batch's `appeared`, at once: what it holds now arrived
// unheard.
//
// Ownership: the watcher owns its inotify descriptor and thread. The handler
// runs on the reader thread, one batch at a time, and must return quickly.
// watch() and stop() from any thread but the handler's (recheck() from any
// thread, the handler's too); stop() (also run by
// watch() and the destructor) joins the reader thread, so no handler call
// runs after it returns.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velbro {

class FolderWatcher {
 public:
  struct Batch {
    // Each event's path: the folder's path with the entry's name appended.
    std::vector<std::string> paths;
    bool overflowed = false;
    // Folders watched again after their watch was missing or dropped.
    std::vector<std::string> appeared{};
  };
  using Handler = std::function<void(const Batch&)>;

  // How often folders without a watch are tried again.
  static constexpr std::chrono::milliseconds kRecheck{2000};

  explicit FolderWatcher(Handler handler, std::chrono::milliseconds recheck = kRecheck);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Replaces the watched set; an empty list only stops watching. Events
  // from before the call are not reported.
  void watch(const std::vector<std::string>& folders, std::chrono::milliseconds latency);
  void stop();
  // Tries the folders without a watch again now, on the reader thread.
  void recheck();

  // The folders of the last watch(), watched or not.
  std::vector<std::string> paths() const;
  // The folders that have a live watch now, in the order of paths().
  std::vector<std::string> watchedPaths() const;

 private:
  struct Reader;
  void read(Reader watches, int stopFD, int recheckFD, std::chrono::milliseconds latency);
  // From the reader thread: the folders it watches now. Ignored once the
  // reader with this stop descriptor has been stopped.
  void publish(int stopFD, const std::vector<std::string>& live);

  const Handler handler_;
  const std::chrono::milliseconds recheck_;

  mutable std::mutex mutex_;
  // State below is protected by mutex_; the reader thread touches none of it.
  std::vector<std::string> paths_;
  std::vector<std::string> watched_;
  std::thread reader_;
  int stopFD_ = -1;
  int recheckFD_ = -1;
};

}  // namespace velbro
