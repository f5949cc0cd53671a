#include "AutomationEngine/AutomationEngine.h"

#include "ExtractionWorker/ExtractionWorkerPool.h"

#include <map>
#include <mutex>

namespace velbro {

namespace {

struct PoolShelf {
  struct Entry {
    std::vector<TemplateDefinition> templates;
    std::shared_ptr<ExtractionWorkerPool> pool;
  };
  std::mutex mutex;
  std::map<ExtractionMode, Entry> byMode;  // guarded by mutex

  std::shared_ptr<ExtractionWorkerPool> pool(ExtractionMode mode, const std::vector<TemplateDefinition>& templates) {
    std::lock_guard lock(mutex);
    Entry& entry = byMode[mode];
    if (!entry.pool || entry.templates != templates) {
      // A running job keeps the old pool alive through its processor; the
      // pool goes, with its workers, when the last such job ends.
      ExtractionWorkerPool::Settings settings;
      settings.mode = mode;
      settings.userTemplates = templates;
      entry.pool = std::make_shared<ExtractionWorkerPool>(std::move(settings));
      entry.templates = templates;
    }
    return entry.pool;
  }
};

}  // namespace

AutomationEngine::PipelineFactory AutomationEngine::workerPipelines() {
  auto shelf = std::make_shared<PoolShelf>();
  return [shelf](PipelineRequest request) -> DocumentProcessor {
    std::shared_ptr<ExtractionWorkerPool> pool;
    try {
      pool = shelf->pool(request.mode, request.userTemplates);
    } catch (const std::exception&) {
      // A user template that cannot be written for the worker: run this job
      // in this process rather than not at all.
      return inProcessPipelines()(std::move(request));
    }
    // A quit stops the worker at once rather than wait for its document (a
    // long scan takes minutes); the job goes back to the queue.
    return [pool, stop = request.stop](const std::filesystem::path& file, const std::string& documentID) {
      return pool->process(file, documentID, stop);
    };
  };
}

}  // namespace velbro
