// The application model's link to the real automation engine: it owns the
// engine (which borrows the store) and forwards the model's calls.
//
// Threads: as the engine's, every call may come from the GUI thread; the
// listener runs on the engine's strand.
#pragma once

#include "AutomationEngine/AutomationEngine.h"
#include "app/model/EngineLink.h"

#include <memory>

namespace velbro {

class AutomationEngineLink : public EngineLink {
 public:
  // The engine settings the application starts with: the given mode and CSV
  // style, two jobs at a time, 0.8 s of stability for a file being written.
  AutomationEngineLink(VelbroStore& store, ExtractionMode mode, const CSVFormat& csv,
                       AutomationEngine::AIProvider aiProvider = nullptr,
                       AutomationEngine::Seams seams = AutomationEngine::Seams());

  AutomationEngine& engine() { return *engine_; }

  void addListener(Listener listener) override;
  std::future<void> start() override;
  std::future<void> submit(std::vector<std::filesystem::path> files, std::string source) override;
  std::future<std::vector<std::string>> reprocessAll() override;
  std::future<void> reloadFlows() override;
  std::future<std::optional<std::string>> fileDocument(std::string documentID) override;
  std::future<std::int64_t> fileFlow(Flow flow) override;
  std::future<void> exportFlow(Flow flow) override;
  void setDefaultMode(ExtractionMode mode) override { engine_->setDefaultMode(mode); }
  void setCSVFormat(const CSVFormat& format) override { engine_->setCSVFormat(format); }
  bool shutdown() override { return engine_->shutdown(); }

 private:
  std::unique_ptr<AutomationEngine> engine_;
};

}  // namespace velbro
