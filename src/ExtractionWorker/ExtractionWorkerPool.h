// Runs the extraction pipeline in separate worker processes, so that no
// document can take the application down: the PDF and OCR libraries cannot
// be bounded from inside, a worker can. process() has the contract of
// ExtractionPipeline::process: it never throws and always gives a
// DocumentResult.
//
// Workers (the velbro-worker executable) are started on first need, kept
// warm for the next document, and replaced after documentsPerWorker
// documents; a replacement starts at once, in the background. Each has an address-space ceiling and, per document, a time
// budget of base + perPage x PDF pages + perOcrPage x pages to recognise. A
// worker that runs out of memory or time, crashes or dies by a signal is
// replaced, and its document gets a result with every field missing and one
// of the processing errors below; the document is never tried again, since
// it, not the machine, is at fault.
//
// The worker executable is, in this order: $VELBRO_WORKER when set; the file
// velbro-worker next to the running executable; the one this build made.
//
// Thread safety: process() may be called from many threads at once; at most
// maxWorkers documents run at the same time and the other callers wait their
// turn (first come, first served). process() blocks its thread: never call
// it on the UI thread. A caller's stop token, or stop() for every caller,
// ends a call within a tenth of a second: its worker is killed and the
// document gets kStopped. Destroy the pool only when no call is running.
#pragma once

#include "ExtractionEngine/ExtractionMode.h"
#include "ExtractionEngine/Templates.h"
#include "ExtractionWorker/WorkerProcess.h"
#include "VelbroCore/Results.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace velbro {

class ExtractionWorkerPool {
 public:
  static constexpr const char* kNeedsMoreMemory = "unreadable: document needs more memory than allowed";
  static constexpr const char* kTookTooLong = "unreadable: document took longer than allowed";
  static constexpr const char* kCouldNotProcess = "unreadable: document could not be processed";
  // Not the document's fault: its caller stopped the work (the application quits).
  static constexpr const char* kStopped = "extraction stopped before the document was read";

  struct Settings {
    ExtractionMode mode = ExtractionMode::rules;
    // Sent to every worker; the built-in templates follow them there.
    std::vector<TemplateDefinition> userTemplates{};
    std::filesystem::path executable = workerExecutable();
    std::size_t maxWorkers = 2;
    std::size_t documentsPerWorker = 500;
    // A worker is started in the background as soon as none is left idle,
    // while there is room for one: the next request finds it ready rather
    // than waiting for a process to start. For a pool whose requests come
    // while the user waits.
    bool keepSpare = false;
    WorkerLimits limits = defaultLimits();
  };

  // Throws TemplateJSONError for a template that cannot be written. Starts no
  // worker yet.
  explicit ExtractionWorkerPool(Settings settings);
  ~ExtractionWorkerPool();
  ExtractionWorkerPool(const ExtractionWorkerPool&) = delete;
  ExtractionWorkerPool& operator=(const ExtractionWorkerPool&) = delete;

  // Extracts the file in a worker; documentID is copied into the result.
  DocumentResult process(const std::filesystem::path& file, const std::string& documentID, std::stop_token stop = {});

  // Any request in a worker of this pool, under the same limits (the
  // budget cut to `cap`), and the worker's answer; a worker that broke a
  // limit, crashed or died is replaced, and the answer holds no frame then.
  // `file` names the document: its next request goes to the idle worker
  // that served it last, which may hold it open. Throws WorkerStartError.
  WorkerProcess::Answer ask(worker::FrameKind kind, const std::string& payload, std::chrono::milliseconds cap,
                            const std::string& file, std::stop_token stop = {});

  // Every call under way ends now, and every later one at once (kStopped,
  // an answer without a frame): for the application's end, when no answer
  // is wanted any more. The workers not serving a call (idle or starting)
  // end too, and are gone when this returns, so that none outlives the
  // application whether the pool is destroyed or not; those serving a call
  // end with it.
  void stop();

  // Starts one worker in the background, unless one is idle or starting,
  // and has it compile its patterns, so that the first document of a
  // session does not wait for either. Returns at once; a call to process()
  // meanwhile waits for that worker rather than starting another. The pool
  // does the same itself when a worker retires or fails.
  void warmUp();

  const Settings& settings() const { return settings_; }

  static std::filesystem::path workerExecutable();
  // A quarter of physical memory, at most 4 GiB; 30 s per document plus 2 s
  // per page and 12 s per OCR page, which gives a 50-page scan 13 minutes
  // (a page takes Tesseract a few seconds on a slow core).
  static WorkerLimits defaultLimits();

 private:
  // Requires mutex_. Starts a warm-up worker when there is room and none is
  // idle or starting, and then takes `retired` to reap it; gives back the
  // previous warm-up thread, to be joined outside the lock.
  std::thread startWarming(std::unique_ptr<WorkerProcess>& retired);
  // Waits for a place; none when `stop` came first (the place is not taken).
  std::optional<std::unique_ptr<WorkerProcess>> takeWorker(const std::string& file, std::stop_token stop);
  void giveBack(std::unique_ptr<WorkerProcess> worker, bool warmedUp = false);
  DocumentResult failedResult(const std::filesystem::path& file, const std::string& documentID,
                              std::optional<DocumentFormat> format, const std::string& error, double totalMs) const;

  const Settings settings_;
  const std::string configuration_;        // the configure frame's payload
  const std::string warmConfiguration_;    // the same, asking the worker to warm up

  // State below is protected by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable_any turn_;
  std::vector<std::unique_ptr<WorkerProcess>> idle_;  // guarded by mutex_
  std::size_t busy_ = 0;                              // guarded by mutex_; running documents
  std::deque<std::uint64_t> queue_;                   // guarded by mutex_; tickets of waiting callers
  std::uint64_t nextTicket_ = 0;                      // guarded by mutex_
  std::string availability_;                          // guarded by mutex_; as the last worker reported it
  bool warming_ = false;                              // guarded by mutex_; a warm-up worker is starting
  std::thread warmer_;                                // guarded by mutex_; the last warm-up, joined at the end
  std::stop_source stopping_;                         // stop()
};

}  // namespace velbro
