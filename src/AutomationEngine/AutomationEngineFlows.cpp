// The engine's side of flows: which flows are active under which folder
// key, and queueing the files waiting in their folders.
#include "AutomationEngine/AutomationEngine.h"
#include "AutomationEngine/IncomingFiles.h"
#include "AutomationEngine/Strand.h"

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

  for (const auto& flow : enabled) {
    queueWaitingFiles(flow);
    wakeOnStrand();
  }
}

std::future<void> AutomationEngine::reconcile(Flow flow) {
  return call([this, flow = std::move(flow)] {
    // A folder that was missing may be there now.
    if (watcher_) watcher_->recheck();
    queueWaitingFiles(flow);
    wakeOnStrand();
  });
}

void AutomationEngine::queueWaitingFiles(const Flow& flow) {
  for (const auto& file : IncomingFiles::list(flow.folderPath)) {
    const std::string path = file.string();
    // A library document is never queued again by its flow.
    if (!store_.document(path)) store_.enqueue(path, flow.id);
  }
}

void AutomationEngine::filesChanged(std::vector<std::string> paths) {
  strand_->post([this, paths = std::move(paths)]() mutable {
    filesChangedOnStrand(FolderWatcher::Batch{std::move(paths), false});
  });
}

void AutomationEngine::filesChangedOnStrand(const FolderWatcher::Batch& batch) {
  std::set<std::string> keys;
  if (batch.overflowed) {
    // Events were lost: any watched folder may hold new files.
    for (const auto& [key, flow] : flowsByFolder_) keys.insert(key);
  }
  for (const auto& path : batch.paths) {
    keys.insert(IncomingFiles::standardized(std::filesystem::path(path).parent_path().string()));
  }
  // A folder watched again (made after the flow, mounted later, deleted and
  // made anew): what it holds arrived unheard.
  for (const auto& folder : batch.appeared) keys.insert(IncomingFiles::standardized(folder));
  if (watcher_ && !batch.paths.empty()) watcher_->recheck();
  for (const auto& key : keys) {
    const auto found = flowsByFolder_.find(key);
    if (found == flowsByFolder_.end()) continue;
    try {
      queueWaitingFiles(found->second);
    } catch (...) {
      // Dropped: the next event or reload picks these files up.
      continue;
    }
    wakeOnStrand();
  }
}

}  // namespace velbro
