// One running velbro-worker process with its socket: started and configured
// by start(), then asked one request at a time (a document to extract or a
// view request) by exchange(), which watches the time budget
// and the resident memory and kills the worker when either is exceeded, or
// when its caller asks it to stop.
//
// Owned by one ExtractionWorkerPool and used by one thread at a time. The
// destructor ends the process (politely, then with SIGKILL) and reaps it.
#pragma once

#include "ExtractionWorker/WorkerProtocol.h"
#include "VelbroCore/DocumentText.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace velbro {

// What a worker may spend on one document.
struct WorkerLimits {
  // Address-space ceiling of each worker; 0 for none.
  std::uint64_t memoryBytes = 0;
  // Time budget: base + perPage x PDF pages + perOcrPage x pages to recognise.
  std::chrono::milliseconds base{0};
  std::chrono::milliseconds perPage{0};
  std::chrono::milliseconds perOcrPage{0};
  // How long a new worker may take to start and read its configuration.
  std::chrono::milliseconds startup{0};
};

// A worker that could not be started or configured.
class WorkerStartError : public std::runtime_error {
 public:
  WorkerStartError() : std::runtime_error("extraction worker could not be started") {}
};

class WorkerProcess {
 public:
  enum class Failure { outOfMemory, overTime, crashed, stopped };

  struct Answer {
    std::optional<worker::Frame> frame;    // the answer, when the worker gave one
    Failure failure = Failure::crashed;    // why not, otherwise
    std::optional<DocumentFormat> format;  // as the worker detected it, if it said
  };

  // Throws WorkerStartError, also when `stop` comes first (the process is
  // killed within a tenth of a second, and reaped).
  static std::unique_ptr<WorkerProcess> start(const std::filesystem::path& executable, const std::string& configuration,
                                              const WorkerLimits& limits, std::stop_token stop = {});
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Nothing when the worker died before it accepted the request (while
  // idle, or its death came through only as the request was sent); the
  // request has not started then. A worker that failed a request is dead
  // afterwards. The answer is the first frame other than accepted, started
  // and ocrPages. The budget is the limits' one (growing with the pages the
  // worker reports), cut to `cap`. A stop asked through `stop` kills the
  // worker within a tenth of a second (Failure::stopped).
  std::optional<Answer> exchange(worker::FrameKind kind, const std::string& payload, std::chrono::milliseconds cap,
                                 std::stop_token stop = {});

  bool alive() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::size_t documents() const { return documents_; }
  // The model availability description the worker reported.
  const std::string& availability() const { return availability_; }
  // The file of the last request, so that view requests of one document go
  // to the worker that holds it open.
  const std::string& lastFile() const { return lastFile_; }
  void setLastFile(std::string file) { lastFile_ = std::move(file); }

 private:
  WorkerProcess(pid_t pid, int socket, WorkerLimits limits);
  Answer failed(Failure failure, std::optional<DocumentFormat> format);
  // Reaps a worker that hung up, killing it if it does not exit soon.
  int reapAfterHangUp();
  void killAndReap();

  const WorkerLimits limits_;
  pid_t pid_;
  int socket_;
  std::size_t documents_ = 0;
  std::string availability_;
  std::string lastFile_;
  worker::FrameReader reader_;
  std::vector<char> chunk_;
};

}  // namespace velbro
