// AutomationEngine: the one component that runs extraction jobs. It claims
// jobs of the library's persistent queue at a fixed concurrency, runs each
// through a freshly made extraction pipeline, watches the folders of the
// enabled flows and queues the files that land there, and reports job
// events to its listeners.
//
// Threads: the engine is an actor. All its state lives on one strand (its
// own thread); every public operation posts to it and completes through the
// returned future (or at once, for the settings, which a mutex guards). The
// two waits that would hold the strand up, a file's stability check and the
// pipeline, run on worker threads, at most `concurrency` at a time;
// everything else of a job (store calls, events) runs on the strand.
// Listeners are called on the strand, one after the other: they must return
// at once and must not wait for an engine operation.
//
// Ownership: the engine borrows the store, which must outlive it; it owns
// its strand, workers and folder watcher. shutdown() (also run by the
// destructor) stops the watcher and the job loop, asks running pipelines to
// stop and joins every thread within a bound. A job still running then goes
// back to the queue without counting the attempt (a job left "running" by a
// process that was killed is put back by recoverInterruptedJobs() at the
// next start()). After shutdown() every operation's future holds
// EngineStopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "AutomationEngine/FolderWatcher.h"
#include "AutomationEngine/JobRun.h"
#include "ExportEngine/CSVWriter.h"
#include "ExtractionEngine/ExtractionMode.h"
#include "ExtractionEngine/Templates.h"
#include "Persistence/Records.h"
#include "Persistence/VelbroStore.h"
#include "VelbroCore/AIContract.h"
#include "VelbroCore/Results.h"

namespace velbro {

class Strand;

// What an operation's future holds once the engine has shut down.
class EngineStopped : public std::runtime_error {
 public:
  EngineStopped() : std::runtime_error("automation engine has shut down") {}
};

// submit() stopped at a store error (a full disk, a read-only library): the
// candidate files from the one that failed on were not taken. what() is the
// store error's; cause() is the error itself.
class FilesNotTaken : public std::runtime_error {
 public:
  FilesNotTaken(std::vector<std::filesystem::path> files, std::exception_ptr cause, const std::string& what)
      : std::runtime_error(what), files_(std::move(files)), cause_(std::move(cause)) {}
  const std::vector<std::filesystem::path>& files() const { return files_; }
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::vector<std::filesystem::path> files_;
  std::exception_ptr cause_;
};

class AutomationEngine {
 public:
  struct Settings {
    ExtractionMode defaultMode = ExtractionMode::rules;
    int concurrency = 2;
    std::chrono::milliseconds stabilityInterval{800};
    CSVFormat csvFormat = CSVFormat::standard();
  };

  struct Event {
    // Do not reorder: listeners switch on it.
    enum class Kind { jobStarted, jobFinished, queueChanged };
    Kind kind = Kind::queueChanged;
    std::string path{};                                         // jobStarted, jobFinished
    std::optional<std::string> documentID{};                    // jobFinished: none when missing or failed with an error
    FlowExecution::Outcome outcome = FlowExecution::Outcome::failed;  // jobFinished
    std::int64_t pending = 0;                                   // queueChanged: queued and running jobs
    // jobFinished: the library refused to save the run (a full disk), in
    // its words; the job runs again.
    std::optional<std::string> refused{};
    // queueChanged: the library's disk is full (VelbroStore::diskFull); while
    // it is, the engine looks again every kIdleWake and says so each time.
    bool diskFull = false;

    static Event jobStarted(std::string path) { return {Kind::jobStarted, std::move(path)}; }
    static Event jobFinished(std::string path, std::optional<std::string> documentID,
                             FlowExecution::Outcome outcome, std::optional<std::string> refused = std::nullopt) {
      return {Kind::jobFinished, std::move(path), std::move(documentID), outcome, 0, std::move(refused)};
    }
    static Event queueChanged(std::int64_t pending, bool diskFull = false) {
      return {Kind::queueChanged, {}, {}, {}, pending, {}, diskFull};
    }
  };

  using Listener = std::function<void(const Event&)>;
  // Makes the language-model extractor of one job; may give none. Called
  // on the strand.
  using AIProvider = std::function<std::shared_ptr<AIFieldExtractor>()>;

  // What a job's pipeline is made from.
  struct PipelineRequest {
    ExtractionMode mode = ExtractionMode::rules;
    std::vector<TemplateDefinition> userTemplates{};
    std::shared_ptr<AIFieldExtractor> ai{};  // none in "rules" mode or without a provider
    // Requested at shutdown: a pipeline that can give up early (a model
    // request, a worker process) should.
    std::stop_token stop{};
  };
  // Extracts one file for one document, blocking; never throws (a failure
  // is a result with a processingError). Runs on a worker thread.
  using DocumentProcessor = std::function<DocumentResult(const std::filesystem::path& file, const std::string& documentID)>;
  // Makes a job's processor, on the strand; it lives for that job only.
  using PipelineFactory = std::function<DocumentProcessor(PipelineRequest)>;
  // Makes the folder watcher, once, with the engine's handler.
  using WatcherFactory = std::function<std::unique_ptr<FolderWatcher>(FolderWatcher::Handler)>;

  // The platform behind the engine; tests replace parts of it.
  struct Seams {
    PipelineFactory pipelines = workerPipelines();
    WatcherFactory watchers = [](FolderWatcher::Handler handler) {
      return std::make_unique<FolderWatcher>(std::move(handler));
    };
    // While more jobs of a flow are queued or running, its delivery file is
    // written at most once per this interval, or per four times what the
    // last delivery took when that is longer (and always after the last).
    std::chrono::milliseconds deliveryInterval{1000};
    // The first wait before work a full disk refused is tried again: a
    // watched folder whose files could not be queued, a delivery file that
    // could not be written. Each try that fails again doubles the wait, up
    // to kLongestRetry, so space freed is noticed within seconds.
    std::chrono::milliseconds retryInterval{5000};
  };

  // A fresh ExtractionPipeline per job in this process: the request's mode,
  // default loader, the user's templates before the built-in ones, the
  // extractor and a model-call limiter of one.
  static PipelineFactory inProcessPipelines();

  // Jobs run in pools of extraction worker processes (ExtractionWorkerPool),
  // so that a document that exhausts the PDF or OCR libraries fails alone
  // instead of taking the engine down. One warm pool per mode, replaced when
  // the user's templates change. The worker makes its own model extractor
  // from the environment, so the request's extractor is not used.
  static PipelineFactory workerPipelines();

  // How long shutdown() waits for running jobs by default.
  static constexpr std::chrono::milliseconds kShutdownBound{2000};
  // The job loop's self-wake while queued jobs wait for a later time, or
  // while the store still owes a write it refused (a full disk).
  static constexpr std::chrono::seconds kIdleWake{1};
  // The longest wait before work a full disk refused is tried again (see
  // Seams::retryInterval): a library or delivery folder that refuses for
  // good costs a try every few minutes.
  static constexpr std::chrono::seconds kLongestRetry{300};
  // Latency of the folder watcher's later batches.
  static constexpr std::chrono::milliseconds kWatchLatency{500};

  // Nothing runs until start().
  // (Overloads rather than default arguments: nested types with member
  // initialisers cannot be defaults inside their own class.)
  explicit AutomationEngine(VelbroStore& store);
  AutomationEngine(VelbroStore& store, Settings settings, AIProvider aiProvider = nullptr);
  AutomationEngine(VelbroStore& store, Settings settings, AIProvider aiProvider, Seams seams);
  ~AutomationEngine();
  AutomationEngine(const AutomationEngine&) = delete;
  AutomationEngine& operator=(const AutomationEngine&) = delete;

  // ---- Settings (any thread, take effect for what runs afterwards) ----
  Settings settings() const;
  void setDefaultMode(ExtractionMode mode);
  void setCSVFormat(const CSVFormat& format);

  // ---- Operations (posted to the strand) ----

  // Stores the listener under a new random id and gives the id; it receives
  // the events emitted after this call. Listeners are never removed.
  std::string addListener(Listener listener);

  // Puts interrupted jobs back, settles interrupted filing moves, starts the
  // job loop, loads the flows (which queues their waiting files) and wakes.
  // Holds the store's first error: of the recovery (a full disk), when the
  // loop claims nothing until a later drain has made the recovery; of
  // loading the flows, when it waits without its first wake; of queueing a
  // flow's waiting files, when the other flows are still looked at and that
  // folder is looked at again later.
  std::future<void> start();
  // Stops the watcher's events and the job loop; running jobs finish.
  std::future<void> stop();
  // Lets the loop claim jobs (at most one drain pending, however many
  // wakes) and emits queueChanged with the store's count.
  void wake();
  // Records and queues the candidate files (source "manual" for the user's
  // own) under their absolute paths, then wakes. Holds the first store error
  // as FilesNotTaken: files before it are queued and woken, the one that
  // failed and the later ones are named in it (the later ones untouched).
  std::future<void> submit(std::vector<std::filesystem::path> files, std::string source);
  // Queues every library document again, a flow's document as a job of its
  // flow, then wakes. A document whose file is no longer at its path is left
  // as it is, result and corrections kept: the future gives those paths.
  // All are queued in one write: the store's error (a full disk) queues
  // none and is the future's.
  std::future<std::vector<std::string>> reprocessAll();

  // Loads the enabled flows, watches their folders and queues the files
  // already waiting in them (one wake per flow). Holds the store's error.
  std::future<void> reloadFlows();
  // Queues the flow's waiting files that are not yet library documents.
  std::future<void> reconcile(Flow flow);
  // Changed paths, as the watcher's batches name them: each path directly
  // inside a flow's folder is queued when it waits there and is not yet a
  // library document. A folder whose files the store refused (a full disk)
  // is looked at whole again, with back-off, at once when the library's
  // disk has space again, and at its next change.
  void filesChanged(std::vector<std::string> paths);

  // ---- Filing and delivery (posted to the strand; see FlowFiling) ----

  // Files the document by its flow's naming pattern: the new path, or none
  // when nothing was moved. Holds store and file-system errors.
  std::future<std::optional<std::string>> fileDocument(std::string documentID);
  // Files every document of the flow: how many moved. Holds the first error.
  std::future<int> fileFlow(Flow flow);
  // Rewrites the flow's delivery file with the current CSV format. A call
  // made while the same flow's rewrite waits its turn joins that one, which
  // reads the library when it begins: a run of corrections is not written
  // once each.
  std::future<void> exportFlow(Flow flow);

  // Stops everything and joins every thread, waiting at most `bound` for
  // running jobs; never from a listener. False when a job's worker did not end in time: it is
  // left to end on its own and touches nothing of the engine when it does.
  bool shutdown(std::chrono::milliseconds bound = kShutdownBound);

  // Diagnostics for tests and benchmarks: drains run so far, and the
  // folders the watcher currently watches.
  std::uint64_t drainCount() const { return drains_.load(); }
  std::future<std::vector<std::string>> watchedFolders();

 private:
  struct WorkerBoard;

  // Posts `body` and gives a future of its end (or its exception).
  std::future<void> call(std::function<void()> body);

  // All below run on the strand.
  void emit(const Event& event);
  void wakeOnStrand();
  void drain();
  void run(ExtractionJob job);      // AutomationEngineRun.cpp
  void extract(ExtractionJob job);  // the run once its file is there and stable
  void jobEnded(std::int64_t jobID);
  // Ends the job in the store, or owes it (see owedClosings_).
  void closeJob(std::int64_t jobID, JobRun::Closing closing);
  void owe(std::int64_t jobID, std::optional<JobRun::Closing> closing);
  // Makes the writes the store refused before, as far as it takes them now;
  // whether the start's recovery is done (no job may be claimed before).
  bool settleOwed();
  bool owesWrites() const;
  // Recovery of interrupted jobs and filing moves; false when the store
  // refused it, which then stays owed.
  bool recoverOnStrand(std::exception_ptr* error = nullptr);
  void startOnStrand();
  void stopOnStrand();
  void reloadFlowsOnStrand();
  void queueWaitingFiles(const Flow& flow);
  // Queues the flow's file unless it is a library document already.
  void queueIfNew(const Flow& flow, const std::string& path);
  void filesChangedOnStrand(const FolderWatcher::Batch& batch);
  // Delivery of a flow after one of its jobs (AutomationEngineRun.cpp).
  // Whether the end of job `jobID` writes the delivery now: no other job of
  // the flow is queued or running, or the last delivery ended a pause()
  // back. When it does not, postpone() has the delivery written once the
  // pause is up.
  bool deliversNow(const Flow& flow, std::int64_t jobID);
  void postpone(const Flow& flow, const std::string& documentID, const std::string& fileName);
  void deliverPostponed(const std::string& flowID);
  // At shutdown: postponed deliveries are written now.
  void flushDeliveries();
  // After a delivery of the flow failed, or was written: the next try, or
  // none.
  void oweDelivery(const std::string& flowID);
  void deliveryWritten(const std::string& flowID);
  void retryDelivery(const std::string& flowID);
  // The wait after `last` when a retry fails again.
  std::chrono::steady_clock::duration nextRetry(std::chrono::steady_clock::duration last) const;
  // Runs `work` on a worker thread, then `then` on the strand. When the
  // engine has shut down in between, `then` is dropped unrun.
  void offload(std::function<void(std::stop_token)> work, std::function<void()> then);
  // Settings as they are now.
  Settings currentSettings() const;

  VelbroStore& store_;
  const AIProvider aiProvider_;
  const Seams seams_;

  mutable std::mutex settingsMutex_;
  Settings settings_;  // guarded by settingsMutex_

  // State below is touched only on the strand.
  std::unique_ptr<FolderWatcher> watcher_;
  std::map<std::string, Flow> flowsByFolder_;
  std::vector<std::string> watchedKeys_;  // in flowsByFolder_'s order when last watched
  // Watched folders whose last look stopped at a store error, looked at
  // again from the drain at nextFolderRetry_, at most.
  std::set<std::string> unsettledFolders_;
  std::chrono::steady_clock::time_point nextFolderRetry_{};
  std::chrono::steady_clock::duration folderRetry_{};
  // The library's disk was full at the last drain: once it is not, the
  // folders are looked at again at once, not at their next retry.
  bool diskWasFull_ = false;
  // Ends of claimed jobs that the store refused to record (a full disk):
  // the job stays "running" there, so no one claims it, and each drain
  // makes the call again until the store takes it; so the queue moves on
  // once there is space, without a restart.
  std::map<std::int64_t, JobRun::Closing> owedClosings_;
  // The start's recovery, refused by the store: no job is claimed before it.
  bool recoveryOwed_ = false;
  int running_ = 0;
  std::set<std::int64_t> openJobs_;  // claimed and not yet closed
  bool loopStarted_ = false;
  bool loopStopped_ = false;
  bool drainPending_ = false;
  bool idleWakeScheduled_ = false;
  std::map<std::string, Listener> listeners_;
  struct Delivery {
    std::optional<std::chrono::steady_clock::time_point> last{};  // the end of the last delivery
    std::chrono::steady_clock::duration took{};                   // and how long it took
    bool postponed = false;
    bool timerSet = false;
    // The job that asked for the postponed delivery, for a failure row.
    std::string documentID{};
    std::string fileName{};
    // A delivery that failed (a full disk) is written again after this
    // wait, without another failure row, until one is written.
    std::chrono::steady_clock::duration retry{};
    bool retrySet = false;
  };
  std::map<std::string, Delivery> deliveries_;  // by flow id
  // The least time between the end of a flow's delivery and the next.
  std::chrono::steady_clock::duration pause(const Delivery& delivery) const;
  // Notes the end of a delivery of the flow begun at `began`.
  void delivered(const std::string& flowID, std::chrono::steady_clock::time_point began);

  // Rewrites asked by exportFlow() that have not begun, by flow id, and
  // the callers that joined them.
  struct PendingExport {
    Flow flow;
    std::vector<std::shared_ptr<std::promise<void>>> joined;
  };
  std::mutex exportsMutex_;
  std::map<std::string, PendingExport> pendingExports_;  // guarded by exportsMutex_

  std::atomic<std::uint64_t> drains_{0};
  std::stop_source stopSource_;

  // Shared with the worker threads, which may outlive the engine.
  const std::shared_ptr<WorkerBoard> board_;

  // Last member: destroyed first, after shutdown() has stopped it.
  std::shared_ptr<Strand> strand_;
};

}  // namespace velbro
