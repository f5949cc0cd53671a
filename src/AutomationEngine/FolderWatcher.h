// FolderWatcher: turns inotify events in a set of folders into batches of
// changed paths.
//
// One non-recursive watch per folder (only its direct entries report) and
// one reader thread. The first batch after a quiet spell is handed over at
// once; later events are gathered until `latency` has passed since the last
// batch. When the kernel's event queue overflowed, events were lost: the
// batch then says so, and the receiver must look at every folder again. A
// folder that cannot be watched (missing, not a folder, no watch left) is
// left unwatched without an error.
//
// Ownership: the watcher owns its inotify descriptor and thread. The handler
// runs on the reader thread, one batch at a time, and must return quickly.
// watch() and stop() from any thread but the handler's; stop() (also run by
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
  };
  using Handler = std::function<void(const Batch&)>;

  explicit FolderWatcher(Handler handler);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Replaces the watched set; an empty list only stops watching. Events
  // from before the call are not reported.
  void watch(const std::vector<std::string>& folders, std::chrono::milliseconds latency);
  void stop();

  // The folders of the last watch(), watched or not.
  std::vector<std::string> paths() const;
  // The folders that actually have a watch.
  std::vector<std::string> watchedPaths() const;

 private:
  void read(int inotifyFD, int stopFD, std::vector<std::pair<int, std::string>> watches,
            std::chrono::milliseconds latency);

  const Handler handler_;

  mutable std::mutex mutex_;
  // State below is protected by mutex_; the reader thread touches none of it.
  std::vector<std::string> paths_;
  std::vector<std::string> watched_;
  std::thread reader_;
  int stopFD_ = -1;
};

}  // namespace velbro
