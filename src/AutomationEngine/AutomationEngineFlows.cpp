// The engine's side of flows: which flows are active under which folder
// key, and queueing the files waiting in their folders.
#include "AutomationEngine/AutomationEngine.h"
#include "AutomationEngine/IncomingFiles.h"
#include "AutomationEngine/Strand.h"

#include <map>
#include <set>

namespace velbro {

std::future<void> AutomationEngine::reloadFlows() {
  return call([this] { reloadFlowsOnStrand(); });
}

void AutomationEngine::reloadFlowsOnStrand() {
  std::vector<Flow> enabled;
  for (auto& flow : store_.flows()) {
    if (flow.enabled) enabled.push_back(std::move(flow));
  }
  std::map<std::string, Flow> byFolder;
  // Oldest first: of two flows on one folder the older keeps the key.
  for (const auto& flow : enabled) byFolder.emplace(IncomingFiles::standardized(flow.folderPath), flow);
  flowsByFolder_ = std::move(byFolder);

  if (!watcher_) {
    watcher_ = seams_.watchers([this, strand = std::weak_ptr<Strand>(strand_)](const FolderWatcher::Batch& batch) {
      // The reader thread only hands the batch over; the strand does the work.
      if (auto alive = strand.lock()) alive->post([this, batch] { filesChangedOnStrand(batch); });
    });
  }
  std::vector<std::string> keys;
  for (const auto& [key, flow] : flowsByFolder_) keys.push_back(key);
  watcher_->watch(keys, kWatchLatency);

  // A folder the store refuses to take files from now (a full disk) is
  // looked at again later, and the other flows' folders still are now.
  std::exception_ptr refused;
  for (const auto& flow : enabled) {
    try {
      queueWaitingFiles(flow);
    } catch (...) {
      unsettledFolders_.insert(IncomingFiles::standardized(flow.folderPath));
      if (!refused) refused = std::current_exception();
    }
    wakeOnStrand();
  }
  if (refused) std::rethrow_exception(refused);
}

std::future<void> AutomationEngine::reconcile(Flow flow) {
  return call([this, flow = std::move(flow)] {
    // A folder that was missing may be there now.
    if (watcher_) watcher_->recheck();
    try {
      queueWaitingFiles(flow);
    } catch (...) {
      unsettledFolders_.insert(IncomingFiles::standardized(flow.folderPath));
      throw;
    }
    wakeOnStrand();
  });
}

void AutomationEngine::queueWaitingFiles(const Flow& flow) {
  const std::string key = IncomingFiles::standardized(flow.folderPath);
  // A file whose filing move is not yet settled would be taken for new.
  if (recoveryOwed_) {
    unsettledFolders_.insert(key);
    return;
  }
  for (const auto& file : IncomingFiles::list(flow.folderPath)) queueIfNew(flow, file.string());
  unsettledFolders_.erase(key);
}

void AutomationEngine::queueIfNew(const Flow& flow, const std::string& path) {
  // A library document is never queued again by its flow.
  if (!store_.document(path)) store_.enqueue(path, flow.id);
}

void AutomationEngine::filesChanged(std::vector<std::string> paths) {
  strand_->post([this, paths = std::move(paths)]() mutable {
    filesChangedOnStrand(FolderWatcher::Batch{std::move(paths), false});
  });
}

void AutomationEngine::filesChangedOnStrand(const FolderWatcher::Batch& batch) {
  // Folders looked at whole: after lost events any watched folder may hold
  // new files, and a folder watched again (made after the flow, mounted
  // later, deleted and made anew) holds what arrived unheard; so does one
  // whose last look stopped at a store error.
  std::set<std::string> whole;
  if (batch.overflowed) {
    for (const auto& [key, flow] : flowsByFolder_) whole.insert(key);
  }
  for (const auto& folder : batch.appeared) whole.insert(IncomingFiles::standardized(folder));
  // Any other event names its file, and only that file is looked at: an
  // arrival costs the same however many files the folder already holds.
  std::map<std::string, std::vector<std::string>> arrivals;
  for (const auto& path : batch.paths) {
    const std::string file = IncomingFiles::standardized(path);
    const std::string key = IncomingFiles::standardized(std::filesystem::path(file).parent_path().string());
    if (unsettledFolders_.contains(key) || recoveryOwed_) whole.insert(key);
    arrivals[key].push_back(file);
  }
  if (watcher_ && !batch.paths.empty()) watcher_->recheck();
  std::set<std::string> keys = whole;
  for (const auto& [key, files] : arrivals) keys.insert(key);
  for (const auto& key : keys) {
    const auto found = flowsByFolder_.find(key);
    if (found == flowsByFolder_.end()) continue;
    try {
      if (whole.contains(key)) {
        queueWaitingFiles(found->second);
      } else {
        for (const auto& file : arrivals[key]) {
          if (IncomingFiles::isWaiting(file)) queueIfNew(found->second, file);
        }
      }
    } catch (...) {
      // Dropped: the folder is looked at whole at its next event or reload.
      unsettledFolders_.insert(key);
      continue;
    }
    wakeOnStrand();
  }
}

}  // namespace velbro
