// Reading documents for the user to look at, in worker processes: the text
// of a document for review, the pages (geometry and text layer) of a PDF
// for the PDF viewer and the source preview, and bitmaps of page areas.
//
// The application process opens no document with the PDF, OCR, MIME, HTML
// or XML libraries: a file replaced on disk after extraction, or a page
// that only rendering touches, can take a worker down but never the window.
// Its review and preview paths call only this (ViewingWorkerPool and the
// plain values below); DocumentKit's parsers run in velbro-worker.
//
// Requests run under the extraction workers' memory ceiling and time
// budget, cut to what the caller waits at most. A worker that breaks a
// limit, crashes or dies is replaced and the request throws
// UnsafeDocumentError; a file the worker read but could not serve (not a
// PDF, unreadable, locked) throws ViewRefusedError with the reason.
//
// The viewing pool is apart from the extraction pool, so that opening a
// review never waits behind a folder's documents. Its calls block: never
// call them on the GUI thread. Any number of threads may call at once.
#pragma once

#include "DocumentKit/LoadedDocument.h"
#include "DocumentKit/PageGeometry.h"
#include "DocumentKit/PageRenderer.h"
#include "DocumentKit/PageText.h"
#include "ExtractionWorker/WorkerProcess.h"
#include "ExtractionWorker/WorkerProtocol.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velbro {

class ExtractionWorkerPool;
class PDFDocument;

// A viewing worker broke a limit, crashed or died on the document.
class UnsafeDocumentError : public std::runtime_error {
 public:
  static constexpr const char* kMessage = "This document could not be shown safely.";
  UnsafeDocumentError() : std::runtime_error(kMessage) {}
};

// The worker read the file and says why it cannot serve it (the text of
// the DocumentError it met).
class ViewRefusedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One page of a PDF as the viewers need it; a plain value.
class ViewedPage {
 public:
  ViewedPage(PageGeometry geometry, PageText text) : geometry_(geometry), text_(std::move(text)) {}
  const PageGeometry& geometry() const { return geometry_; }
  const PageText& text() const { return text_; }

 private:
  PageGeometry geometry_;
  PageText text_;
};

// The pages of one PDF and the way to draw them. Pages may be read from any
// thread; render() may be called from any thread too.
class ViewedPdf {
 public:
  // Draws a display-space area of a page (0-based index) as
  // renderDisplayArea does.
  using Renderer =
      std::function<std::optional<ColorImage>(int index, const Rect& area, double scale, long long maxPixels)>;

  ViewedPdf(std::vector<ViewedPage> pages, Renderer renderer);

  int pageCount() const { return static_cast<int>(pages_.size()); }
  // Null when the index is out of range.
  const ViewedPage* page(int index) const;
  // Nothing when the area is refused or nothing is drawn; throws
  // UnsafeDocumentError when the worker failed.
  std::optional<ColorImage> render(int index, const Rect& area, double scale, long long maxPixels) const;

  // The same over a document opened in this process, for tests and for the
  // benchmarks' comparison; the application never uses it.
  static std::shared_ptr<const ViewedPdf> inProcess(std::shared_ptr<const PDFDocument> document);

 private:
  std::vector<ViewedPage> pages_;
  Renderer renderer_;
};

class ViewingWorkerPool : public std::enable_shared_from_this<ViewingWorkerPool> {
 public:
  struct Settings {
    std::filesystem::path executable;  // empty: the extraction pool's choice
    std::size_t maxWorkers = 2;
    WorkerLimits limits{};  // all zero: the extraction pool's default limits
  };
  static constexpr auto kNoCap = std::chrono::milliseconds::max();

  explicit ViewingWorkerPool(Settings settings);
  ~ViewingWorkerPool();
  ViewingWorkerPool(const ViewingWorkerPool&) = delete;
  ViewingWorkerPool& operator=(const ViewingWorkerPool&) = delete;

  // The pool the application's views use: made on first use with one worker
  // warming up, kept until the process ends.
  static std::shared_ptr<ViewingWorkerPool> shared();
  // The application ends: requests to the shared pool under way end now
  // (UnsafeDocumentError), later ones at once; no pool is made for it. Its
  // idle and starting workers are gone when this returns.
  static void stopShared();
  void warmUp();
  // Requests under way end now, later ones at once (UnsafeDocumentError);
  // idle and starting workers end before this returns.
  void stop();

  // The document as intake reads it (OCR only when `ocr`), without its
  // timings, page geometry or e-invoice.
  std::shared_ptr<const LoadedDocument> load(const std::filesystem::path& file, bool ocr,
                                             std::chrono::milliseconds cap = kNoCap);
  // The pages of a PDF; its renders are capped the same.
  std::shared_ptr<const ViewedPdf> openPdf(const std::filesystem::path& file, std::chrono::milliseconds cap = kNoCap);
  std::optional<ColorImage> render(const std::filesystem::path& file, int index, const Rect& area, double scale,
                                   long long maxPixels, std::chrono::milliseconds cap = kNoCap);

 private:
  worker::Frame ask(worker::FrameKind kind, const std::string& payload, std::chrono::milliseconds cap,
                    const std::filesystem::path& file);

  std::unique_ptr<ExtractionWorkerPool> pool_;
};

namespace worker {

// The PDFs a worker opened last, kept for the renders that follow; one
// thread. The worker's request loop owns them, so that they close before the
// process ends: closed by a static's destructor, after the PDF library's own
// statics, they would crash the worker on its way out.
class OpenPdfs {
 public:
  static constexpr std::size_t kKept = 2;

  // Reports the page count before the text layer is read, so that the
  // budget grows with the pages. Throws DocumentError.
  std::shared_ptr<const PDFDocument> open(int fd, const std::filesystem::path& file);

 private:
  std::vector<std::pair<std::string, std::shared_ptr<const PDFDocument>>> kept_;
};

// The worker's side: answers a load, pages or render request on fd, pages
// and renders from `pdfs`; false when the pool is gone.
bool answerViewRequest(int fd, const Frame& request, OpenPdfs& pdfs);

// The wire forms, both ends; decoding throws std::runtime_error for bytes
// that do not hold one.
std::string encodeLoaded(const LoadedDocument& document);
std::shared_ptr<const LoadedDocument> decodeLoaded(std::string_view bytes);
std::string encodePages(const PDFDocument& document);
std::vector<ViewedPage> decodePages(std::string_view bytes);

}  // namespace worker
}  // namespace velbro
