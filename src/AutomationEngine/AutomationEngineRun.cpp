// One job's run, from its claim to its end: started event, the missing-file
// path, the stability wait of a flow's file, the pipeline off the strand,
// then saving, the outcome, the log and the flow's filing and delivery
// (JobRun), and the finished event. Every path but a deferral sends one
// jobFinished, and every path ends in jobEnded(), which frees the job's
// place and wakes the loop.
#include "AutomationEngine/AutomationEngine.h"
#include "AutomationEngine/FlowFiling.h"
#include "AutomationEngine/IncomingFiles.h"
#include "AutomationEngine/JobRun.h"
#include "AutomationEngine/Strand.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace velbro {

void AutomationEngine::run(ExtractionJob job) {
  openJobs_.insert(*job.id);
  emit(Event::jobStarted(job.path));

  std::error_code ignored;
  if (!std::filesystem::exists(job.path, ignored)) {
    owe(*job.id, JobRun::recordMissingFile(store_, job));
    emit(Event::jobFinished(job.path, std::nullopt, FlowExecution::Outcome::failed));
    jobEnded(*job.id);
    return;
  }
  if (!job.flowID) {
    extract(std::move(job));
    return;
  }
  // A flow's file may still be being written: wait for it off the strand.
  auto stable = std::make_shared<bool>(false);
  offload(
      [stable, path = job.path, interval = currentSettings().stabilityInterval](std::stop_token stop) {
        *stable = IncomingFiles::isStable(path, interval, stop);
      },
      [this, stable, job] {
        if (*stable) {
          extract(job);
          return;
        }
        closeJob(*job.id, [id = *job.id](VelbroStore& store) { store.deferJob(id, 1.0); });
        jobEnded(*job.id);
      });
}

void AutomationEngine::extract(ExtractionJob job) {
  const auto started = std::chrono::steady_clock::now();
  const auto fail = [this, job](std::exception_ptr error) {
    owe(*job.id, JobRun::recordFailure(store_, job, error));
    emit(Event::jobFinished(job.path, std::nullopt, FlowExecution::Outcome::failed, JobRun::libraryRefusal(error)));
    jobEnded(*job.id);
  };
  try {
    std::optional<Flow> flow;
    for (const auto& [key, candidate] : flowsByFolder_) {
      if (job.flowID && candidate.id == *job.flowID) {
        flow = candidate;
        break;
      }
    }
    const ExtractionMode defaultMode = currentSettings().defaultMode;
    const ExtractionMode mode = flow ? extractionModeFromRaw(flow->mode).value_or(defaultMode) : defaultMode;
    const StoredDocument document = store_.addDocument(job.path, job.flowID.value_or("manual"));

    PipelineRequest request;
    request.mode = mode;
    try {
      request.userTemplates = store_.userTemplates();
    } catch (...) {
      // Built-in templates only.
    }
    if (mode != ExtractionMode::rules && aiProvider_) request.ai = aiProvider_();
    request.stop = stopSource_.get_token();
    DocumentProcessor process = seams_.pipelines(std::move(request));

    auto result = std::make_shared<std::optional<DocumentResult>>();
    offload(
        [process = std::move(process), result, path = job.path, id = document.id](std::stop_token) {
          result->emplace(process(path, id));
        },
        [this, job, fail, result, document, mode, flow, started] {
          try {
            if (!*result) throw std::runtime_error("extraction ended without a result");
            const bool delivery = flow && flow->exportPath;
            const bool now = delivery && deliversNow(*flow, *job.id);
            const auto completing = std::chrono::steady_clock::now();
            // The CSV format is read now: a change during the pipeline counts.
            const JobRun::Decision decision =
                JobRun::complete(store_, job, document, **result, std::string(rawValue(mode)), started,
                                 now ? flow : std::nullopt, currentSettings().csvFormat);
            if (now && !decision.removed) {
              delivered(flow->id, completing);
              if (decision.undelivered) {
                oweDelivery(flow->id);
              } else {
                deliveryWritten(flow->id);
              }
            }
            if (delivery && !now && !decision.removed) postpone(*flow, document.id, lastPathComponent(job.path));
            emit(Event::jobFinished(job.path, decision.removed ? std::nullopt : std::optional(document.id),
                                    decision.outcome));
            jobEnded(*job.id);
          } catch (...) {
            fail(std::current_exception());
          }
        });
  } catch (...) {
    fail(std::current_exception());
  }
}

// A burst of files into a flow rewrote the whole delivery file after each
// of them: the intake grew with the square of the burst. Now a job's end
// writes it when no other job of the flow is queued or running, or when the
// last delivery is far enough back; otherwise once it is.
bool AutomationEngine::deliversNow(const Flow& flow, std::int64_t jobID) {
  Delivery& delivery = deliveries_[flow.id];
  const auto now = std::chrono::steady_clock::now();
  if (delivery.last && now - *delivery.last < pause(delivery)) {
    bool more = false;
    try {
      more = store_.hasPendingJobs(flow.id, jobID);
    } catch (...) {
      // Unknown: written now, as before.
    }
    if (more) return false;
  }
  // A postponed delivery stays asked for until one is written: the job may
  // still fail before its save.
  return true;
}

// Counted from the end of the last delivery, and four times as long as it
// took when that is longer than the interval: a flow whose delivery file
// takes seconds to write (tens of thousands of documents) was written again
// at every job of a burst, so the intake grew with the flow times the burst.
// Now its deliveries take at most a fifth of the engine's time.
std::chrono::steady_clock::duration AutomationEngine::pause(const Delivery& delivery) const {
  return std::max<std::chrono::steady_clock::duration>(seams_.deliveryInterval, 4 * delivery.took);
}

void AutomationEngine::delivered(const std::string& flowID, std::chrono::steady_clock::time_point began) {
  Delivery& delivery = deliveries_[flowID];
  delivery.last = std::chrono::steady_clock::now();
  delivery.took = *delivery.last - began;
  delivery.postponed = false;
}

void AutomationEngine::postpone(const Flow& flow, const std::string& documentID, const std::string& fileName) {
  Delivery& delivery = deliveries_[flow.id];
  delivery.postponed = true;
  delivery.documentID = documentID;
  delivery.fileName = fileName;
  if (delivery.timerSet) return;
  delivery.timerSet = true;
  const auto due = delivery.last.value_or(std::chrono::steady_clock::now()) + pause(delivery);
  strand_->postAfter(due - std::chrono::steady_clock::now(), [this, id = flow.id] { deliverPostponed(id); });
}

void AutomationEngine::deliverPostponed(const std::string& flowID) {
  Delivery& delivery = deliveries_[flowID];
  delivery.timerSet = false;
  if (!delivery.postponed) return;
  delivery.postponed = false;
  // Only while the flow is still enabled, and to its delivery file of now.
  std::optional<Flow> flow;
  for (const auto& [key, candidate] : flowsByFolder_) {
    if (candidate.id == flowID) flow = candidate;
  }
  if (!flow || !flow->exportPath) return;
  const auto began = std::chrono::steady_clock::now();
  bool written = false;
  try {
    written = JobRun::deliver(store_, *flow, delivery.documentID, delivery.fileName, currentSettings().csvFormat);
  } catch (...) {
    // The failure row could not be written either.
  }
  delivered(flowID, began);
  if (written) {
    deliveryWritten(flowID);
  } else {
    oweDelivery(flowID);
  }
}

void AutomationEngine::flushDeliveries() {
  for (auto& [flowID, delivery] : deliveries_) {
    if (delivery.postponed) {
      deliverPostponed(flowID);
    } else if (delivery.retry != std::chrono::steady_clock::duration{}) {
      retryDelivery(flowID);
    }
  }
}

// A delivery file that could not be written (a full disk) would stay
// without the documents of that moment until the flow's next document or
// correction, however long that takes: it is written again once there is
// space.
void AutomationEngine::oweDelivery(const std::string& flowID) {
  Delivery& delivery = deliveries_[flowID];
  delivery.retry = nextRetry(delivery.retry);
  if (delivery.retrySet) return;
  delivery.retrySet = true;
  strand_->postAfter(delivery.retry, [this, flowID] { retryDelivery(flowID); });
}

void AutomationEngine::deliveryWritten(const std::string& flowID) { deliveries_[flowID].retry = {}; }

void AutomationEngine::retryDelivery(const std::string& flowID) {
  Delivery& delivery = deliveries_[flowID];
  delivery.retrySet = false;
  if (delivery.retry == std::chrono::steady_clock::duration{}) return;  // written meanwhile
  std::optional<Flow> flow;
  for (const auto& [key, candidate] : flowsByFolder_) {
    if (candidate.id == flowID) flow = candidate;
  }
  if (!flow || !flow->exportPath) {
    delivery.retry = {};
    return;
  }
  const auto began = std::chrono::steady_clock::now();
  try {
    // The failure is told already, by the row of the delivery that failed.
    FlowFiling::exportFlow(store_, *flow, currentSettings().csvFormat);
  } catch (...) {
    delivered(flowID, began);
    oweDelivery(flowID);
    return;
  }
  delivered(flowID, began);
  deliveryWritten(flowID);
}

std::future<std::optional<std::string>> AutomationEngine::fileDocument(std::string documentID) {
  auto moved = std::make_shared<std::optional<std::string>>();
  auto done = call([this, moved, documentID = std::move(documentID)] {
    *moved = FlowFiling::fileDocument(store_, documentID);
  });
  return std::async(std::launch::deferred, [done = std::move(done), moved]() mutable {
    done.get();
    return *moved;
  });
}

std::future<int> AutomationEngine::fileFlow(Flow flow) {
  auto count = std::make_shared<int>(0);
  auto done = call([this, count, flow = std::move(flow)] { *count = FlowFiling::fileFlow(store_, flow); });
  return std::async(std::launch::deferred, [done = std::move(done), count]() mutable {
    done.get();
    return *count;
  });
}

std::future<void> AutomationEngine::exportFlow(Flow flow) {
  {
    const std::lock_guard lock(exportsMutex_);
    if (const auto pending = pendingExports_.find(flow.id); pending != pendingExports_.end()) {
      if (pending->second.flow == flow) {
        auto joined = std::make_shared<std::promise<void>>();
        pending->second.joined.push_back(joined);
        return joined->get_future();
      }
    } else {
      pendingExports_.emplace(flow.id, PendingExport{flow, {}});
    }
  }
  // Begun: later calls wait for a rewrite of their own, which sees their changes.
  auto begin = [this, flow] {
    std::vector<std::shared_ptr<std::promise<void>>> joined;
    const std::lock_guard lock(exportsMutex_);
    if (const auto pending = pendingExports_.find(flow.id); pending != pendingExports_.end() && pending->second.flow == flow) {
      joined = std::move(pending->second.joined);
      pendingExports_.erase(pending);
    }
    return joined;
  };
  auto ran = std::make_shared<std::atomic<bool>>(false);
  auto future = call([this, flow, begin, ran] {
    *ran = true;
    const auto joined = begin();
    try {
      FlowFiling::exportFlow(store_, flow, currentSettings().csvFormat);
    } catch (...) {
      for (const auto& promise : joined) promise->set_exception(std::current_exception());
      throw;
    }
    deliveryWritten(flow.id);
    for (const auto& promise : joined) promise->set_value();
  });
  // Not posted (the engine stopped): whoever joined it hears so too.
  if (!*ran && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    for (const auto& promise : begin()) promise->set_exception(std::make_exception_ptr(EngineStopped()));
  }
  return future;
}

}  // namespace velbro
