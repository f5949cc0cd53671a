#include "AutomationEngine/AutomationEngine.h"

#include "AutomationEngine/FlowFiling.h"
#include "AutomationEngine/IncomingFiles.h"
#include "AutomationEngine/Strand.h"
#include "DocumentKit/ConcurrencyLimiter.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "Persistence/UUID.h"

#include <condition_variable>
#include <list>
#include <system_error>

namespace velbro {

// The worker threads' bookkeeping. A worker that outlives a bounded
// shutdown keeps this alive through its own reference and touches nothing
// else of the engine.
struct AutomationEngine::WorkerBoard {
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  // State below is protected by mutex.
  std::list<std::shared_ptr<Worker>> workers;
  bool closed = false;
};

AutomationEngine::PipelineFactory AutomationEngine::inProcessPipelines() {
  return [](PipelineRequest request) -> DocumentProcessor {
    ExtractionPipeline pipeline;
    pipeline.mode = request.mode;
    pipeline.templates = TemplateRegistry::with(std::move(request.userTemplates));
    pipeline.ai = std::move(request.ai);
    pipeline.aiLimiter = std::make_shared<ConcurrencyLimiter>(1);
    return [pipeline = std::move(pipeline)](const std::filesystem::path& file, const std::string& documentID) {
      return pipeline.process(file, documentID);
    };
  };
}

AutomationEngine::AutomationEngine(VelbroStore& store) : AutomationEngine(store, Settings(), nullptr, Seams()) {}

AutomationEngine::AutomationEngine(VelbroStore& store, Settings settings, AIProvider aiProvider)
    : AutomationEngine(store, settings, std::move(aiProvider), Seams()) {}

AutomationEngine::AutomationEngine(VelbroStore& store, Settings settings, AIProvider aiProvider, Seams seams)
    : store_(store),
      aiProvider_(std::move(aiProvider)),
      seams_(std::move(seams)),
      settings_(settings),
      board_(std::make_shared<WorkerBoard>()),
      strand_(std::make_shared<Strand>()) {}

AutomationEngine::~AutomationEngine() { shutdown(); }

std::future<void> AutomationEngine::call(std::function<void()> body) {
  auto promise = std::make_shared<std::promise<void>>();
  std::future<void> future = promise->get_future();
  const bool posted = strand_->post([promise, body = std::move(body)] {
    try {
      body();
      promise->set_value();
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (!posted) promise->set_exception(std::make_exception_ptr(EngineStopped()));
  return future;
}

// ---- Settings ----

AutomationEngine::Settings AutomationEngine::settings() const { return currentSettings(); }

AutomationEngine::Settings AutomationEngine::currentSettings() const {
  const std::lock_guard lock(settingsMutex_);
  return settings_;
}

void AutomationEngine::setDefaultMode(ExtractionMode mode) {
  const std::lock_guard lock(settingsMutex_);
  settings_.defaultMode = mode;
}

void AutomationEngine::setCSVFormat(const CSVFormat& format) {
  const std::lock_guard lock(settingsMutex_);
  settings_.csvFormat = format;
}

// ---- Listeners and events ----

std::string AutomationEngine::addListener(Listener listener) {
  std::string id = newUUID();
  strand_->post([this, id, listener = std::move(listener)]() mutable { listeners_.emplace(id, std::move(listener)); });
  return id;
}

void AutomationEngine::emit(const Event& event) {
  for (const auto& [id, listener] : listeners_) {
    try {
      listener(event);
    } catch (...) {
      // A listener's failure is its own; the others still hear the event.
    }
  }
}

// ---- Start, stop, wake and the job loop ----

std::future<void> AutomationEngine::start() {
  return call([this] { startOnStrand(); });
}

void AutomationEngine::startOnStrand() {
  // A recovery the store refuses (a full disk) is made by a later drain:
  // the engine runs on and catches up once there is space, without a
  // restart. The error is still the start's.
  std::exception_ptr refused;
  recoverOnStrand(&refused);
  loopStarted_ = true;
  loopStopped_ = false;
  try {
    reloadFlowsOnStrand();
  } catch (...) {
    if (!refused) throw;
  }
  wakeOnStrand();
  if (refused) std::rethrow_exception(refused);
}

bool AutomationEngine::recoverOnStrand(std::exception_ptr* error) {
  try {
    store_.recoverInterruptedJobs();
    FlowFiling::recoverMoves(store_);
  } catch (...) {
    if (error) *error = std::current_exception();
    recoveryOwed_ = true;
    return false;
  }
  recoveryOwed_ = false;
  return true;
}

std::future<void> AutomationEngine::stop() {
  return call([this] { stopOnStrand(); });
}

void AutomationEngine::stopOnStrand() {
  if (watcher_) watcher_->stop();
  loopStopped_ = true;
}

void AutomationEngine::wake() {
  strand_->post([this] { wakeOnStrand(); });
}

void AutomationEngine::wakeOnStrand() {
  // One pending drain at most: wakes that come before it runs add nothing,
  // and none is lost, since the drain looks at the store when it runs.
  if (loopStarted_ && !loopStopped_ && !drainPending_) {
    drainPending_ = true;
    strand_->post([this] { drain(); });
  }
  std::int64_t pending = 0;
  try {
    pending = store_.pendingJobCount();
  } catch (...) {
    return;
  }
  emit(Event::queueChanged(pending));
}

void AutomationEngine::drain() {
  drainPending_ = false;
  if (loopStopped_) return;
  drains_.fetch_add(1);
  // Before the recovery, a claim would be put back by it while it runs.
  const bool recovered = settleOwed();
  const int concurrency = currentSettings().concurrency;
  while (recovered && running_ < concurrency) {
    std::optional<ExtractionJob> job;
    try {
      job = store_.claimNextJob(systemNow());
    } catch (...) {
      // Counts as an empty queue; the next wake claims again.
    }
    if (!job) break;
    ++running_;
    run(std::move(*job));
  }
  if (running_ > 0) return;
  std::int64_t pending = 0;
  try {
    pending = store_.pendingJobCount();
  } catch (...) {
    if (!owesWrites()) return;
  }
  // Only jobs waiting for a later time are left (or writes the store owes),
  // and no finished job will wake the loop: look again in a second. One
  // timer at most, or every outside wake in the meantime would start
  // another chain of them.
  if ((pending > 0 || owesWrites()) && !idleWakeScheduled_) {
    idleWakeScheduled_ = true;
    strand_->postAfter(kIdleWake, [this] {
      idleWakeScheduled_ = false;
      wakeOnStrand();
    });
  }
}

void AutomationEngine::jobEnded(std::int64_t jobID) {
  openJobs_.erase(jobID);
  --running_;
  wakeOnStrand();
}

void AutomationEngine::closeJob(std::int64_t jobID, JobRun::Closing closing) {
  owe(jobID, JobRun::close(store_, std::move(closing)));
}

void AutomationEngine::owe(std::int64_t jobID, std::optional<JobRun::Closing> closing) {
  if (closing) owedClosings_[jobID] = std::move(*closing);
}

bool AutomationEngine::owesWrites() const {
  return recoveryOwed_ || !owedClosings_.empty() || !unsettledFolders_.empty();
}

bool AutomationEngine::settleOwed() {
  if (recoveryOwed_ && !recoverOnStrand()) return false;
  for (auto it = owedClosings_.begin(); it != owedClosings_.end();) {
    if (JobRun::close(store_, it->second)) {
      ++it;
    } else {
      it = owedClosings_.erase(it);
    }
  }
  const auto now = std::chrono::steady_clock::now();
  if (unsettledFolders_.empty() || now < nextFolderRetry_) return true;
  bool refused = false;
  for (const std::string& key : std::set<std::string>(unsettledFolders_)) {
    const auto found = flowsByFolder_.find(key);
    if (found == flowsByFolder_.end()) {
      unsettledFolders_.erase(key);
      continue;
    }
    try {
      queueWaitingFiles(found->second);
    } catch (...) {
      refused = true;
    }
  }
  folderRetry_ = refused ? nextRetry(folderRetry_) : std::chrono::steady_clock::duration{};
  nextFolderRetry_ = now + folderRetry_;
  return true;
}

std::chrono::steady_clock::duration AutomationEngine::nextRetry(std::chrono::steady_clock::duration last) const {
  if (last == std::chrono::steady_clock::duration{}) return seams_.retryInterval;
  return std::min<std::chrono::steady_clock::duration>(2 * last, kLongestRetry);
}

void AutomationEngine::offload(std::function<void(std::stop_token)> work, std::function<void()> then) {
  const std::lock_guard lock(board_->mutex);
  if (board_->closed) return;
  // Workers that ended are joined here, so the list stays as long as the
  // number of jobs in progress.
  for (auto it = board_->workers.begin(); it != board_->workers.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = board_->workers.erase(it);
    } else {
      ++it;
    }
  }
  auto worker = std::make_shared<WorkerBoard::Worker>();
  std::weak_ptr<Strand> strand = strand_;
  auto thenCopy = then;
  try {
    worker->thread = std::thread([board = board_, worker, strand, token = stopSource_.get_token(),
                                  work = std::move(work), then = std::move(then)]() mutable {
      try {
        work(token);
      } catch (...) {
        // Work reports its failures through what `then` reads.
      }
      if (auto alive = strand.lock()) alive->post(std::move(then));
      then = nullptr;
      const std::lock_guard done(board->mutex);
      worker->done = true;
      board->changed.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread to be had: `then` runs without the work, which it reads as
    // a file not yet stable or a run without a result, and the job is tried
    // again later.
    strand_->post(std::move(thenCopy));
    return;
  }
  board_->workers.push_back(std::move(worker));
}

bool AutomationEngine::shutdown(std::chrono::milliseconds bound) {
  {
    const std::lock_guard lock(board_->mutex);
    if (board_->closed) return true;
  }
  // The watcher and the loop stop on the strand, after what was posted
  // before; then the strand itself stops and drops what is left.
  std::promise<void> stopped;
  if (strand_->post([this, &stopped] {
        stopOnStrand();
        try {
          flushDeliveries();
        } catch (...) {
          // The library holds every result; the next delivery writes them.
        }
        stopped.set_value();
      })) {
    stopped.get_future().wait();
  }
  // The strand stops before the workers are asked to: a worker that gives
  // up early must not get its half-done job saved as finished.
  strand_->stop();
  stopSource_.request_stop();
  if (watcher_) watcher_->stop();
  // With the strand stopped no job closes any more: the ones still open go
  // back to the queue, and a run cut short by the quit is no attempt. Ends
  // the store refused before get their last try.
  for (std::int64_t jobID : openJobs_) {
    try {
      store_.deferJob(jobID, 0);
    } catch (...) {
      // Left "running": the next start puts it back, counting the attempt.
    }
  }
  openJobs_.clear();
  for (const auto& [jobID, closing] : owedClosings_) JobRun::close(store_, closing);
  owedClosings_.clear();

  std::list<std::shared_ptr<WorkerBoard::Worker>> workers;
  bool allEnded = true;
  {
    std::unique_lock lock(board_->mutex);
    board_->closed = true;
    allEnded = board_->changed.wait_for(lock, bound, [this] {
      for (const auto& worker : board_->workers) {
        if (!worker->done) return false;
      }
      return true;
    });
    workers.swap(board_->workers);
  }
  for (auto& worker : workers) {
    bool done = false;
    {
      const std::lock_guard lock(board_->mutex);
      done = worker->done;
    }
    // A worker still inside a pipeline that ignored the stop request would
    // block the quit; it holds only its own references and ends by itself.
    if (done) {
      worker->thread.join();
    } else {
      worker->thread.detach();
    }
  }
  return allEnded;
}

// ---- Putting documents into the queue ----

std::future<void> AutomationEngine::submit(std::vector<std::filesystem::path> files, std::string source) {
  return call([this, files = std::move(files), source = std::move(source)] {
    for (auto file = files.begin(); file != files.end(); ++file) {
      if (!IncomingFiles::isCandidate(*file)) continue;
      const std::string path = IncomingFiles::absolute(*file);
      try {
        store_.addDocumentAndEnqueue(path, source);
      } catch (const std::exception& e) {
        std::vector<std::filesystem::path> notTaken{*file};
        for (auto later = std::next(file); later != files.end(); ++later) {
          if (IncomingFiles::isCandidate(*later)) notTaken.push_back(*later);
        }
        // The files queued before this one run now, not at the next wake.
        wakeOnStrand();
        throw FilesNotTaken(std::move(notTaken), std::current_exception(), e.what());
      }
    }
    wakeOnStrand();
  });
}

std::future<std::vector<std::string>> AutomationEngine::reprocessAll() {
  auto gone = std::make_shared<std::vector<std::string>>();
  auto done = call([this, gone] {
    std::set<std::string> flowIDs;
    for (const Flow& flow : store_.flows()) flowIDs.insert(flow.id);
    std::vector<std::pair<std::string, std::optional<std::string>>> jobs;
    for (const auto& entry : store_.compactEntries()) {
      const std::string& path = entry.document.path;
      // Extracting a file that is not there would only empty its stored
      // result: the document stays as it is, for the user to find it.
      std::error_code ignored;
      if (!std::filesystem::exists(path, ignored)) {
        gone->push_back(path);
        continue;
      }
      // A flow's document runs as a job of its flow: in the flow's mode,
      // filed and delivered.
      const std::string& source = entry.document.source;
      jobs.emplace_back(path, flowIDs.contains(source) ? std::optional(source) : std::nullopt);
    }
    // One write for the whole library: a write per document held this
    // thread for seconds at 10,000 documents, and a full disk part way left
    // the library half queued.
    store_.enqueueAll(jobs);
    wakeOnStrand();
  });
  return std::async(std::launch::deferred, [done = std::move(done), gone]() mutable {
    done.get();
    return std::move(*gone);
  });
}

std::future<std::vector<std::string>> AutomationEngine::watchedFolders() {
  auto folders = std::make_shared<std::vector<std::string>>();
  auto done = call([this, folders] {
    if (watcher_) *folders = watcher_->watchedPaths();
  });
  return std::async(std::launch::deferred, [done = std::move(done), folders]() mutable {
    done.get();
    return std::move(*folders);
  });
}

}  // namespace velbro
