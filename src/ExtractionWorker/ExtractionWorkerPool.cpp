/*
 * Runs each document or view request in a worker process taken from a pool, limits how many run at
 * once, and hands out places in ticket order. takeWorker queues the caller and reserves a place in
 * busy_. ask exchanges one request with an idle or freshly started worker, and a guard makes sure
 * giveBack runs on every exit. giveBack either parks the worker in idle_ or retires it and starts
 * a background replacement through startWarming. Only one warm-up thread at a time is kept in
 * warmer_; whoever starts the next one joins the previous one, as do stop() and the destructor.
 * process wraps ask and turns every failure into a result with every field missing.
 */
#include "ExtractionWorker/ExtractionWorkerPool.h"

#include "DocumentKit/DocumentDetector.h"
#include "ExtractionEngine/TemplateJSON.h"
#include "VelbroCore/AIContract.h"
#include "VelbroCore/ResultJSON.h"
#include "VelbroCore/SharedLibrary.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#ifndef VELBRO_WORKER_BUILD_PATH
#define VELBRO_WORKER_BUILD_PATH ""
#endif

namespace velbro {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kExecutableName = "velbro-worker";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool isExecutable(const std::filesystem::path& file) {
  std::error_code ec;
  // Needs a regular file that this process may execute; the error_code keeps a failed status
  // lookup from throwing, and it then counts as not executable.
  return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

// Builds the configure payload: the mode's raw value, each user template encoded in order, and the
// warm-up flag. An exception from encodeTemplate leaves the constructor.
std::string configurationOf(const ExtractionWorkerPool::Settings& settings, bool warmUp) {
  nlohmann::json templates = nlohmann::json::array();
  for (const TemplateDefinition& t : settings.userTemplates) templates.push_back(encodeTemplate(t));
  return nlohmann::json{{"mode", std::string(rawValue(settings.mode))}, {"templates", templates}, {"warmUp", warmUp}}
      .dump();
}

// The crashed failure falls through to kCouldNotProcess, as does any value the switch does not
// name.
const char* errorOf(WorkerProcess::Failure failure) {
  switch (failure) {
    case WorkerProcess::Failure::outOfMemory: return ExtractionWorkerPool::kNeedsMoreMemory;
    case WorkerProcess::Failure::overTime: return ExtractionWorkerPool::kTookTooLong;
    case WorkerProcess::Failure::stopped: return ExtractionWorkerPool::kStopped;
    case WorkerProcess::Failure::crashed: break;
  }
  return ExtractionWorkerPool::kCouldNotProcess;
}

}  // namespace

std::filesystem::path ExtractionWorkerPool::workerExecutable() {
  return companionFile("VELBRO_WORKER", kExecutableName, VELBRO_WORKER_BUILD_PATH, isExecutable);
}

WorkerLimits ExtractionWorkerPool::defaultLimits() {
  // max(0L, …) turns a sysconf error of -1 into 0 bytes, so the ternary below falls back to the 4
  // GiB ceiling. For example, a 16 GiB machine gets 4 GiB and an 8 GiB machine gets 2 GiB.
  const std::uint64_t physical =
      static_cast<std::uint64_t>(std::max(0L, ::sysconf(_SC_PHYS_PAGES))) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::uint64_t kMaxCeiling = std::uint64_t{4} << 30;
  using std::chrono::milliseconds;
  return WorkerLimits{.memoryBytes = physical > 0 ? std::min(physical / 4, kMaxCeiling) : kMaxCeiling,
                      .base = milliseconds(30'000),
                      .perPage = milliseconds(2'000),
                      .perOcrPage = milliseconds(12'000),
                      .startup = milliseconds(30'000)};
}

// Both payloads are built once, from settings_ after it has been moved in; this relies on
// settings_ being declared before them. Availability reads "no_ai_provider" until a worker reports
// its own.
ExtractionWorkerPool::ExtractionWorkerPool(Settings settings)
    : settings_(std::move(settings)),
      configuration_(configurationOf(settings_, false)),
      warmConfiguration_(configurationOf(settings_, true)),
      availability_(AIAvailability::unavailable("no_ai_provider").description()) {}

ExtractionWorkerPool::~ExtractionWorkerPool() {
  // The thread is taken under the lock but joined outside it, because that thread ends in
  // giveBack, which locks mutex_.
  std::thread warmer;
  {
    std::lock_guard lock(mutex_);
    warmer = std::move(warmer_);
  }
  if (warmer.joinable()) warmer.join();
}

void ExtractionWorkerPool::warmUp() {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    std::unique_ptr<WorkerProcess> none;
    // There is no retired worker to hand over. The returned thread is the previous warm-up, joined
    // after the lock is released.
    finished = startWarming(none);
  }
  if (finished.joinable()) finished.join();
}

std::thread ExtractionWorkerPool::startWarming(std::unique_ptr<WorkerProcess>& retired) {
  // Nothing starts while a warm-up is running, a worker is idle, every place is taken (a
  // maxWorkers of 0 counts as 1), or the pool is stopping.
  if (warming_ || !idle_.empty() || busy_ >= std::max<std::size_t>(1, settings_.maxWorkers) ||
      stopping_.stop_requested())
    return {};
  // Not warming: the last warm-up thread has handed its worker over and
  // only has its end left.
  std::thread finished = std::move(warmer_);
  // The retired worker is reaped there too, so that the caller that retired
  // it does not wait for it to exit; it stays the caller's if no thread starts.
  WorkerProcess* handed = retired.release();
  try {
    warmer_ = std::thread([this, handed] {
      // Reaps the retired worker inside the new thread before the next worker starts.
      std::unique_ptr<WorkerProcess>(handed).reset();
      std::unique_ptr<WorkerProcess> worker;
      try {
        // Takes the pool's stop token, so stop() kills a worker that is still starting. On failure
        // the worker stays null.
        worker = WorkerProcess::start(settings_.executable, warmConfiguration_, settings_.limits, stopping_.get_token());
      } catch (...) {
        // The first document starts a worker of its own and reports why not.
      }
      // Gives back the place reserved for the warm-up and clears warming_ even when the start
      // failed; a null worker is never parked.
      giveBack(std::move(worker), true);
    });
  } catch (const std::system_error&) {
    retired.reset(handed);
    return finished;
  }
  // Counts the starting worker against maxWorkers; its giveBack releases the place.
  warming_ = true;
  ++busy_;
  return finished;
}

std::optional<std::unique_ptr<WorkerProcess>> ExtractionWorkerPool::takeWorker(const std::string& file,
                                                                               std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // A caller goes ahead only when its ticket is at the front of queue_, which keeps the order
  // first come, first served.
  const std::uint64_t ticket = nextTicket_++;
  queue_.push_back(ticket);
  const std::size_t places = std::max<std::size_t>(1, settings_.maxWorkers);
  // While a warm-up worker starts, it is the one to wait for.
  const bool turn = turn_.wait(lock, stop, [&] {
    return queue_.front() == ticket && busy_ < places && (!warming_ || !idle_.empty());
  });
  if (!turn) {
    // A stopped caller's ticket may sit anywhere in the queue, not only at the front.
    queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
    lock.unlock();
    turn_.notify_all();  // the next in line may be at the front now
    return std::nullopt;
  }
  queue_.pop_front();
  ++busy_;
  std::unique_ptr<WorkerProcess> worker;
  if (!idle_.empty()) {
    // Prefers the idle worker that last served this file, where an empty file never matches;
    // otherwise it takes the most recently parked worker.
    auto chosen = std::find_if(idle_.begin(), idle_.end(), [&](const auto& w) { return !file.empty() && w->lastFile() == file; });
    if (chosen == idle_.end()) chosen = std::prev(idle_.end());
    worker = std::move(*chosen);
    idle_.erase(chosen);
  }
  std::thread finished;
  // A worker has just been taken, so a spare may start here if room remains.
  if (settings_.keepSpare) {
    std::unique_ptr<WorkerProcess> none;
    finished = startWarming(none);
  }
  lock.unlock();
  turn_.notify_all();
  if (finished.joinable()) finished.join();
  return worker;
}

void ExtractionWorkerPool::giveBack(std::unique_ptr<WorkerProcess> worker, bool warmedUp) {
  std::unique_ptr<WorkerProcess> retired;
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    // Releases the place reserved by takeWorker or startWarming.
    --busy_;
    if (warmedUp) {
      warming_ = false;
      // Only warm-up workers update availability here; ask records it for the workers it starts
      // itself.
      if (worker) availability_ = worker->availability();
    }
    // Parks a live worker under its document quota unless the pool is stopping. For example, with
    // documentsPerWorker at 500, a worker that has served 500 documents retires.
    if (worker && worker->alive() && worker->documents() < settings_.documentsPerWorker &&
        !stopping_.stop_requested()) {
      idle_.push_back(std::move(worker));
    } else {
      retired = std::move(worker);
      // A worker that served its documents or failed one is replaced now,
      // so that the next document does not wait for a process to start.
      if (retired && !warmedUp) finished = startWarming(retired);
    }
  }
  // A place, and perhaps an idle worker, is free now, so every waiter rechecks its turn.
  turn_.notify_all();
  if (finished.joinable()) finished.join();
  // Reaping may wait a moment for the process to exit: outside the lock.
  retired.reset();
}

DocumentResult ExtractionWorkerPool::failedResult(const std::filesystem::path& file, const std::string& documentID,
                                                  std::optional<DocumentFormat> format, const std::string& error,
                                                  double totalMs) const {
  const std::string name = file.filename().string();
  std::string availability;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock because other threads write availability_.
    availability = availability_;
  }
  DocumentResult result{.documentID = documentID,
                        .fileName = name,
                        .format = format.value_or(DocumentDetector::detect({}, name)),
                        .processingError = error,
                        .ai = AIRunInfo(std::move(availability))};
  for (const FieldKey field : kAllFieldKeys) result.fields.push_back(FieldResult::missing(field));
  result.timings.totalMs = totalMs;
  return result;
}

void ExtractionWorkerPool::stop() {
  stopping_.request_stop();
  std::vector<std::unique_ptr<WorkerProcess>> idle;
  std::thread warmer;
  {
    std::lock_guard lock(mutex_);
    // The moved-from vector is cleared so that idle_ is surely empty afterwards.
    idle = std::move(idle_);
    idle_.clear();
    warmer = std::move(warmer_);
  }
  // A worker still starting is killed; it was the last to be warmed up, as
  // no other starts after the stop.
  if (warmer.joinable()) warmer.join();
  // Idle workers exit when they are let go.
  idle.clear();
}

WorkerProcess::Answer ExtractionWorkerPool::ask(worker::FrameKind kind, const std::string& payload,
                                                std::chrono::milliseconds cap, const std::string& file,
                                                std::stop_token stop) {
  // The caller's stop or the pool's, whichever comes first.
  std::stop_source stopped;
  // Both callbacks forward to one local source. They are declared after it, so they are destroyed
  // before it and never touch a destroyed source.
  const std::stop_callback byCaller(stop, [&stopped] { stopped.request_stop(); });
  const std::stop_callback byPool(stopping_.get_token(), [&stopped] { stopped.request_stop(); });
  const WorkerProcess::Answer none{.frame = std::nullopt, .failure = WorkerProcess::Failure::stopped, .format = std::nullopt};
  std::optional<std::unique_ptr<WorkerProcess>> taken = takeWorker(file, stopped.get_token());
  if (!taken) return none;
  std::unique_ptr<WorkerProcess> worker = std::move(*taken);
  // giveBack runs on every return and exception, so the place from takeWorker is always released,
  // even when worker is null.
  struct Return {
    ExtractionWorkerPool& pool;
    std::unique_ptr<WorkerProcess>& worker;
    ~Return() { pool.giveBack(std::move(worker)); }
  } giveBackOnExit{*this, worker};

  try {
    // A warm worker may have died while idle; its request has not started,
    // so a fresh worker takes it over. A fresh worker gets no second chance.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (stopped.stop_requested()) return none;
      const bool fresh = !worker;
      if (fresh) {
        worker = WorkerProcess::start(settings_.executable, configuration_, settings_.limits);
        std::lock_guard lock(mutex_);
        // Written under the lock because failedResult reads it from other threads.
        availability_ = worker->availability();
      }
      std::optional<WorkerProcess::Answer> answer = worker->exchange(kind, payload, cap, stopped.get_token());
      // No answer means the worker died before accepting. A warm worker is dropped and the loop
      // starts a fresh one; a fresh worker failing like this ends the loop with a default Answer
      // (crashed, no frame).
      if (!answer) {
        worker.reset();
        if (fresh) break;
        continue;
      }
      // Stopped: its worker is gone, and none replaces it now.
      if (answer->failure == WorkerProcess::Failure::stopped && !answer->frame) worker.reset();
      // Only a live worker remembers the file; a dead one is retired by giveBack.
      if (worker && worker->alive()) worker->setLastFile(file);
      return std::move(*answer);
    }
  } catch (const WorkerStartError&) {
    worker.reset();
    throw;
  } catch (...) {
    worker.reset();
  }
  return WorkerProcess::Answer{};
}

DocumentResult ExtractionWorkerPool::process(const std::filesystem::path& file, const std::string& documentID,
                                             std::stop_token stop) {
  const auto start = Clock::now();
  // The payload is the path, a NUL byte, then the ID, for example "/a.pdf", NUL, "doc7".
  std::string request = file.string();
  request.push_back('\0');
  request += documentID;
  WorkerProcess::Answer answer;
  try {
    // The maximum cap leaves the limits' own budget in force. The empty file means there is no
    // preference for an idle worker.
    answer = ask(worker::FrameKind::document, request, std::chrono::milliseconds::max(), {}, stop);
  } catch (const WorkerStartError& e) {
    return failedResult(file, documentID, std::nullopt, e.what(), msSince(start));
  } catch (...) {
    return failedResult(file, documentID, std::nullopt, kCouldNotProcess, msSince(start));
  }
  if (!answer.frame) return failedResult(file, documentID, answer.format, errorOf(answer.failure), msSince(start));
  // A result frame that fails to decode, or a frame of any other kind, falls through to
  // kCouldNotProcess.
  if (answer.frame->kind == worker::FrameKind::result) {
    try {
      return decodeDocumentResult(answer.frame->payload);
    } catch (const ResultJSONError&) {
    }
  }
  return failedResult(file, documentID, answer.format, kCouldNotProcess, msSince(start));
}

}  // namespace velbro
