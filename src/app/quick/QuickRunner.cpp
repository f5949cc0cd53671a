#include "app/quick/QuickRunner.h"

#include "AIEngine/LocalModelExtractor.h"
#include "DocumentKit/LoadedDocument.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "ExtractionWorker/ExtractionWorkerPool.h"
#include "app/model/Background.h"

namespace velbro {
namespace {

constexpr const char* kPastedID = "pasted";
constexpr const char* kPastedName = "Pasted text";

ExtractionPipeline inProcessPipeline(const QuickRunSettings& settings) {
  ExtractionPipeline pipeline;
  pipeline.mode = settings.mode;
  pipeline.templates = TemplateRegistry::with(settings.userTemplates);
  if (settings.mode != ExtractionMode::rules) pipeline.ai = makeLocalModelExtractorFromEnvironment();
  pipeline.aiLimiter = std::make_shared<ConcurrencyLimiter>(1);
  return pipeline;
}

}  // namespace

QuickRunner::QuickRunner() = default;

QuickRunner::~QuickRunner() = default;

void QuickRunner::startFile(const QuickRunSettings& settings, const std::filesystem::path& file, QObject* context,
                            Done done) {
  const std::string id = file.filename().string();
  start(context, [self = shared_from_this(), settings, file, id] { return self->extractFile(settings, file, id); },
        std::move(done));
}

void QuickRunner::startText(const QuickRunSettings& settings, std::u16string text, QObject* context, Done done) {
  start(context, [self = shared_from_this(), settings, text = std::move(text)] { return self->extractText(settings, text); },
        std::move(done));
}

void QuickRunner::start(QObject* context, std::function<DocumentResult()> work, Done done) {
  // One run at a time is the panel's rule; the thread only keeps it off the
  // GUI, and one of its own lets the application quit while a run is under way.
  background::run(context, std::move(work), std::move(done), background::Thread::own);
}

void QuickRunner::warmUp(const QuickRunSettings& settings) {
  if (auto p = pool(settings)) p->warmUp();
}

void QuickRunner::stop() {
  std::lock_guard lock(poolMutex_);
  stopped_ = true;
  if (pool_) pool_->stop();
}

std::shared_ptr<ExtractionWorkerPool> QuickRunner::pool(const QuickRunSettings& settings) {
  std::lock_guard lock(poolMutex_);
  if (pool_ && poolSettings_.mode == settings.mode && poolSettings_.userTemplates == settings.userTemplates) {
    return pool_;
  }
  if (poolUnusable_ && poolSettings_.mode == settings.mode && poolSettings_.userTemplates == settings.userTemplates) {
    return nullptr;
  }
  poolSettings_ = settings;
  poolUnusable_ = false;
  // A run under way keeps the old pool alive through its own reference.
  pool_.reset();
  try {
    ExtractionWorkerPool::Settings pooled;
    pooled.mode = settings.mode;
    pooled.userTemplates = settings.userTemplates;
    pooled.maxWorkers = 1;
    pool_ = std::make_shared<ExtractionWorkerPool>(std::move(pooled));
    if (stopped_) pool_->stop();
  } catch (const std::exception&) {
    poolUnusable_ = true;
  }
  return pool_;
}

DocumentResult QuickRunner::extractFile(const QuickRunSettings& settings, const std::filesystem::path& file,
                                        const std::string& documentID) {
  if (auto p = pool(settings)) return p->process(file, documentID);
  // A user template that cannot be written for a worker: extract here
  // rather than not at all.
  return inProcessPipeline(settings).process(file, documentID);
}

DocumentResult QuickRunner::extractText(const QuickRunSettings& settings, const std::u16string& text) {
  return inProcessPipeline(settings).extract(LoadedDocument::fromText(text, kPastedName), kPastedID);
}

}  // namespace velbro
