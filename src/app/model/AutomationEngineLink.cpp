/*
 * Builds and owns an AutomationEngine from a fixed set of startup settings, then forwards each
 * EngineLink call to it. Every call returns the engine's own future, except fileFlow, which wraps
 * it. addListener translates the engine's events into the model's EngineEvent form.
 */
#include "app/model/AutomationEngineLink.h"

namespace velbro {

AutomationEngineLink::AutomationEngineLink(VelbroStore& store, ExtractionMode mode, const CSVFormat& csv,
                                           AutomationEngine::AIProvider aiProvider, AutomationEngine::Seams seams) {
  // Any settings fields not set below keep the defaults of AutomationEngine::Settings.
  AutomationEngine::Settings settings;
  settings.defaultMode = mode;
  settings.concurrency = 2;
  settings.stabilityInterval = std::chrono::milliseconds(800);
  settings.csvFormat = csv;
  engine_ = std::make_unique<AutomationEngine>(store, settings, std::move(aiProvider), std::move(seams));
}

void AutomationEngineLink::addListener(Listener listener) {
  engine_->addListener([listener = std::move(listener)](const AutomationEngine::Event& e) {
    using K = AutomationEngine::Event::Kind;
    EngineEvent event;
    // Every engine event kind other than jobStarted and jobFinished is reported as queueChanged.
    event.kind = e.kind == K::jobStarted    ? EngineEvent::Kind::jobStarted
                 : e.kind == K::jobFinished ? EngineEvent::Kind::jobFinished
                                            : EngineEvent::Kind::queueChanged;
    event.path = e.path;
    event.documentID = e.documentID;
    event.outcome = e.outcome;
    event.pending = e.pending;
    event.refused = e.refused;
    listener(event);
  });
}

std::future<void> AutomationEngineLink::start() { return engine_->start(); }

std::future<void> AutomationEngineLink::submit(std::vector<std::filesystem::path> files, std::string source) {
  return engine_->submit(std::move(files), std::move(source));
}

std::future<std::vector<std::string>> AutomationEngineLink::reprocessAll() { return engine_->reprocessAll(); }

std::future<void> AutomationEngineLink::reloadFlows() { return engine_->reloadFlows(); }

std::future<std::optional<std::string>> AutomationEngineLink::fileDocument(std::string documentID) {
  return engine_->fileDocument(std::move(documentID));
}

std::future<std::int64_t> AutomationEngineLink::fileFlow(Flow flow) {
  // Deferred: the count is read where the model waits, off the GUI thread.
  return std::async(std::launch::deferred,
                    [moved = engine_->fileFlow(std::move(flow))]() mutable -> std::int64_t { return moved.get(); });
}

std::future<void> AutomationEngineLink::exportFlow(Flow flow) { return engine_->exportFlow(std::move(flow)); }

}  // namespace velbro
