/*
 * Adapts the automation engine to the interface the app model calls. The constructor builds the
 * engine's settings and owns the engine it makes. Listeners get each engine event copied into an
 * EngineEvent. Start, submit, reprocessAll and reloadFlows hand back the engine's own futures,
 * while the filing and export calls return futures that are already ready.
 */
#include "app/AutomationEngineLink.h"

namespace velbro {
namespace {

// The promise is fulfilled before its future is taken, so get() returns at once and no thread is
// started.
template <class T>
std::future<T> readyValue(T value) {
  std::promise<T> p;
  p.set_value(std::move(value));
  return p.get_future();
}

std::future<void> readyVoid() {
  std::promise<void> p;
  p.set_value();
  return p.get_future();
}

}  // namespace

AutomationEngineLink::AutomationEngineLink(VelbroStore& store, ExtractionMode mode, const CSVFormat& csv,
                                           AutomationEngine::AIProvider aiProvider, AutomationEngine::Seams seams) {
  AutomationEngine::Settings settings;
  settings.defaultMode = mode;
  // Concurrency and stability interval are fixed here; only the mode and CSV format come from the
  // caller.
  settings.concurrency = 2;
  settings.stabilityInterval = std::chrono::milliseconds(800);
  settings.csvFormat = csv;
  engine_ = std::make_unique<AutomationEngine>(store, settings, std::move(aiProvider), std::move(seams));
}

void AutomationEngineLink::addListener(Listener listener) {
  engine_->addListener([listener = std::move(listener)](const AutomationEngine::Event& e) {
    using K = AutomationEngine::Event::Kind;
    EngineEvent event;
    // Any kind other than jobStarted or jobFinished becomes queueChanged.
    event.kind = e.kind == K::jobStarted    ? EngineEvent::Kind::jobStarted
                 : e.kind == K::jobFinished ? EngineEvent::Kind::jobFinished
                                            : EngineEvent::Kind::queueChanged;
    event.path = e.path;
    event.documentID = e.documentID;
    event.outcome = e.outcome;
    event.pending = e.pending;
    listener(event);
  });
}

std::future<void> AutomationEngineLink::start() { return engine_->start(); }

std::future<void> AutomationEngineLink::submit(std::vector<std::filesystem::path> files, std::string source) {
  return engine_->submit(std::move(files), std::move(source));
}

std::future<void> AutomationEngineLink::reprocessAll() { return engine_->reprocessAll(); }

std::future<void> AutomationEngineLink::reloadFlows() { return engine_->reloadFlows(); }

// Filing and delivery are not part of the engine yet: nothing moves and no
// delivery file is written until they are.
std::future<std::optional<std::string>> AutomationEngineLink::fileDocument(std::string) {
  return readyValue<std::optional<std::string>>(std::nullopt);
}

// Returns a ready future holding 0.
std::future<std::int64_t> AutomationEngineLink::fileFlow(Flow) { return readyValue<std::int64_t>(0); }

std::future<void> AutomationEngineLink::exportFlow(Flow) { return readyVoid(); }

}  // namespace velbro
