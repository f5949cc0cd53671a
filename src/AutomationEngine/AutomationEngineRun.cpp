// One job's run, from its claim to its end. Every path ends in jobEnded(),
// which frees the job's place and wakes the loop.
#include "AutomationEngine/AutomationEngine.h"
#include "AutomationEngine/IncomingFiles.h"

#include <exception>
#include <stdexcept>

namespace velbro {

namespace {

FlowExecution::Outcome outcomeOf(const DocumentResult& result) {
  if (result.processingError) return FlowExecution::Outcome::failed;
  for (const auto& field : result.fields) {
    if (field.requiresAttention()) return FlowExecution::Outcome::needsReview;
  }
  return FlowExecution::Outcome::verified;
}

}  // namespace

void AutomationEngine::run(ExtractionJob job) {
  const std::int64_t jobID = *job.id;
  emit(Event::jobStarted(job.path));

  const auto fail = [this, jobID, path = job.path](const std::string& error) {
    try {
      store_.failJob(jobID, error, VelbroStore::kDefaultMaxAttempts);
    } catch (...) {
    }
    emit(Event::jobFinished(path, std::nullopt, FlowExecution::Outcome::failed));
    jobEnded();
  };

  std::error_code missing;
  if (!std::filesystem::exists(job.path, missing)) {
    try {
      store_.failJob(jobID, "file no longer exists", 1);
    } catch (...) {
    }
    emit(Event::jobFinished(job.path, std::nullopt, FlowExecution::Outcome::failed));
    jobEnded();
    return;
  }

  const auto extract = [this, job, fail]() {
    try {
      const Settings settings = currentSettings();
      std::optional<Flow> flow;
      for (const auto& [key, candidate] : flowsByFolder_) {
        if (job.flowID && candidate.id == *job.flowID) {
          flow = candidate;
          break;
        }
      }
      const ExtractionMode mode =
          flow ? extractionModeFromRaw(flow->mode).value_or(settings.defaultMode) : settings.defaultMode;
      const StoredDocument document = store_.addDocument(job.path, job.flowID.value_or("manual"));

      PipelineRequest request;
      request.mode = mode;
      try {
        request.userTemplates = store_.userTemplates();
      } catch (...) {
      }
      if (mode != ExtractionMode::rules && aiProvider_) request.ai = aiProvider_();
      request.stop = stopSource_.get_token();
      DocumentProcessor process = seams_.pipelines(std::move(request));

      auto result = std::make_shared<std::optional<DocumentResult>>();
      offload(
          [process = std::move(process), result, path = job.path, id = document.id](std::stop_token) {
            result->emplace(process(path, id));
          },
          [this, job, fail, result, document, mode] {
            try {
              if (!*result) throw std::runtime_error("extraction ended without a result");
              store_.saveResult(**result, document.id, std::string(rawValue(mode)));
              const FlowExecution::Outcome outcome = outcomeOf(**result);
              store_.finishJob(*job.id);
              emit(Event::jobFinished(job.path, document.id, outcome));
              jobEnded();
            } catch (const std::exception& error) {
              fail(error.what());
            }
          });
    } catch (const std::exception& error) {
      fail(error.what());
    }
  };

  if (!job.flowID) {
    extract();
    return;
  }
  // A flow's file may still be being written: wait for it off the strand.
  auto stable = std::make_shared<bool>(false);
  offload(
      [stable, path = job.path, interval = currentSettings().stabilityInterval](std::stop_token stop) {
        *stable = IncomingFiles::isStable(path, interval, stop);
      },
      [this, stable, jobID, extract] {
        if (*stable) {
          extract();
          return;
        }
        try {
          store_.deferJob(jobID, 1.0);
        } catch (...) {
        }
        jobEnded();
      });
}

}  // namespace velbro
