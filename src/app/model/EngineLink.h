// What the application model needs of the automation engine: its events and
// the operations the model awaits. The engine is an actor; every operation
// returns a future that the model waits for off the GUI thread.
//
// Listeners are called on the engine's own thread and must only post.
#pragma once

#include "ExportEngine/CSVWriter.h"
#include "ExtractionEngine/ExtractionMode.h"
#include "Persistence/Records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace velbro {

struct EngineEvent {
  enum class Kind { jobStarted, jobFinished, queueChanged };
  Kind kind = Kind::queueChanged;
  std::string path{};
  std::optional<std::string> documentID{};
  FlowExecution::Outcome outcome = FlowExecution::Outcome::failed;
  std::int64_t pending = 0;
  // jobFinished: the library refused to save the run (a full disk), in its
  // words; the job runs again.
  std::optional<std::string> refused{};
};

class EngineLink {
 public:
  using Listener = std::function<void(const EngineEvent&)>;

  virtual ~EngineLink() = default;

  virtual void addListener(Listener listener) = 0;
  virtual std::future<void> start() = 0;
  virtual std::future<void> submit(std::vector<std::filesystem::path> files, std::string source) = 0;
  // Queues every document again; gives the paths of those left as they
  // were because their file is no longer at its path.
  virtual std::future<std::vector<std::string>> reprocessAll() = 0;
  virtual std::future<void> reloadFlows() = 0;
  // Files a verified flow document by its flow's naming pattern; the new
  // path when it moved.
  virtual std::future<std::optional<std::string>> fileDocument(std::string documentID) = 0;
  // Files every confirmed document of the flow; the number moved.
  virtual std::future<std::int64_t> fileFlow(Flow flow) = 0;
  // Rewrites the flow's delivery file.
  virtual std::future<void> exportFlow(Flow flow) = 0;
  virtual void setDefaultMode(ExtractionMode mode) = 0;
  virtual void setCSVFormat(const CSVFormat& format) = 0;
};

}  // namespace velbro
