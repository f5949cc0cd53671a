// QuickRunner: extracts the one file or text of a Quick Extract run off the
// GUI thread and hands the result back on it.
//
// A file goes to a warm pool of extraction worker processes of its own
// (one at a time: the panel runs one document), so Quick Extract competes
// with no automation job, and a hostile file fails alone in its worker.
// The pool follows the run's mode and user templates and is replaced when
// they change. Pasted text never reaches the PDF or OCR libraries and is
// extracted in this process.
//
// Ownership: always held by std::shared_ptr. A run keeps the runner alive
// on its own thread until it ends; at quit stop() ends a file's run at
// once (a worker's time budget can run to minutes).
//
// Threads: start() and warmUp() on the GUI thread; `done` runs there too,
// and is dropped when `context` is gone by then.
#pragma once

#include "ExtractionEngine/ExtractionMode.h"
#include "ExtractionEngine/Templates.h"
#include "VelbroCore/Results.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velbro {

class ExtractionWorkerPool;

struct QuickRunSettings {
  ExtractionMode mode = ExtractionMode::rules;
  std::vector<TemplateDefinition> userTemplates{};
};

class QuickRunner : public std::enable_shared_from_this<QuickRunner> {
 public:
  using Done = std::function<void(DocumentResult)>;

  QuickRunner();
  virtual ~QuickRunner();
  QuickRunner(const QuickRunner&) = delete;
  QuickRunner& operator=(const QuickRunner&) = delete;

  // The document id of a file run is its file name; of a text run "pasted".
  void startFile(const QuickRunSettings& settings, const std::filesystem::path& file, QObject* context, Done done);
  void startText(const QuickRunSettings& settings, std::u16string text, QObject* context, Done done);
  // Starts a worker for these settings now, so the first run finds it ready.
  virtual void warmUp(const QuickRunSettings& settings);
  // The application ends: a file run under way ends now, and no worker
  // starts any more.
  void stop();

 protected:
  // The blocking extractions, run on the run's own thread; tests replace them.
  virtual DocumentResult extractFile(const QuickRunSettings& settings, const std::filesystem::path& file,
                                     const std::string& documentID);
  virtual DocumentResult extractText(const QuickRunSettings& settings, const std::u16string& text);

 private:
  static void start(QObject* context, std::function<DocumentResult()> work, Done done);
  std::shared_ptr<ExtractionWorkerPool> pool(const QuickRunSettings& settings);

  // The pool and what it was made for; touched by the GUI thread (warmUp)
  // and the runs' threads, so guarded by poolMutex_.
  std::mutex poolMutex_;
  QuickRunSettings poolSettings_;                // guarded by poolMutex_
  std::shared_ptr<ExtractionWorkerPool> pool_;   // guarded by poolMutex_
  bool poolUnusable_ = false;                    // guarded by poolMutex_; a template the worker cannot take
  bool stopped_ = false;                         // guarded by poolMutex_
};

}  // namespace velbro
