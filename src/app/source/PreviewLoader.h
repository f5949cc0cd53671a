// The source preview loader: turns one evidence of one library document
// into a small excerpt of the document's own file (a highlighted crop of the
// PDF page, the value in its surrounding lines, or one sentence saying why
// neither can be shown), for the preview card the records table shows over
// a cell.
//
// Caches, all bounded: the last 4 opened PDFs and the last 8 loaded document
// texts (dropped in order of adding, never by use), and up to 200 finished
// excerpts (emptied completely before a 201st is stored). Keys hold the
// file's path and modification time, so a changed file is read anew.
//
// Documents are read and crops drawn in viewing worker processes
// (DocumentViewing.h), never in this one; a worker that breaks a limit or
// dies gives "This document could not be shown safely.", kept like any
// excerpt until the file changes.
//
// Threads: excerpt() is called on the GUI thread and answers there; the work
// runs on the loader's one thread (RenderWorker). A job still running past
// the budget is abandoned and answered with "Open the document to see this
// value."; its document is dropped from the cache. excerptNow() does the
// same work on the calling thread, for that thread and for tests; the
// static parts are pure.
#pragma once

#include "ExtractionWorker/DocumentViewing.h"
#include "VelbroCore/DocumentText.h"
#include "VelbroCore/Results.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velbro {

class RenderWorker;

struct SourceExcerpt {
  enum class Kind { image, text, unavailable };
  Kind kind = Kind::unavailable;
  QImage image;                  // image: the crop, 632 pixels wide as a rule
  QString before, match, after;  // text
  QString message;               // unavailable

  static SourceExcerpt unavailable(const QString& message);
};

namespace previewtext {
inline constexpr const char* kGone = "The original is no longer at its location.";
inline constexpr const char* kNotOpened = "The original could not be opened.";
inline constexpr const char* kNotRead = "The original could not be read.";
inline constexpr const char* kMismatch = "The source no longer matches this location. Open the document to check it.";
inline constexpr const char* kNoImage = "Open the document to see this value.";
// Followed by the page number and ".".
inline constexpr const char* kOnPage = "Open the document to see this value on page ";
}  // namespace previewtext

class PreviewLoader {
 public:
  struct Openers {
    // Null when the file does not open as a PDF. Both throw
    // UnsafeDocumentError when the worker reading the file failed.
    std::function<std::shared_ptr<const ViewedPdf>(const std::filesystem::path&)> pdf;
    // None when the loader fails; text loading never runs OCR.
    std::function<std::optional<DocumentText>(const std::filesystem::path&)> text;
  };

  // Where a page crop lies: page-space area and bitmap size.
  struct Crop {
    Rect area;
    double scale = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
  };

  static constexpr std::size_t kMaxPdfs = 4;
  static constexpr std::size_t kMaxTexts = 8;
  static constexpr std::size_t kMaxExcerpts = 200;
  static constexpr int kCropPixels = 632;
  // A cold excerpt of a page takes a few tens of milliseconds; a page that
  // is still drawing after this is hostile or broken.
  static constexpr std::chrono::milliseconds kRenderBudget{3000};

  // Through a viewing pool (null: the shared one), each request capped at
  // `budget`.
  static Openers defaultOpeners(std::chrono::milliseconds budget = kRenderBudget,
                                std::shared_ptr<ViewingWorkerPool> pool = nullptr);
  // The one loader every card uses; made on first use, never destroyed.
  static PreviewLoader& shared();

  explicit PreviewLoader(Openers openers = defaultOpeners(), std::chrono::milliseconds budget = kRenderBudget);
  ~PreviewLoader();
  PreviewLoader(const PreviewLoader&) = delete;
  PreviewLoader& operator=(const PreviewLoader&) = delete;

  // Answers once through `done` on the GUI thread, unless `context` is
  // destroyed first.
  void excerpt(const std::filesystem::path& file, bool isPDF, const Evidence& evidence,
                const std::optional<QColor>& tint, QObject* context, std::function<void(SourceExcerpt)> done);
  SourceExcerpt excerptNow(const std::filesystem::path& file, bool isPDF, const Evidence& evidence,
                           const std::optional<QColor>& tint);

  std::size_t cachedExcerpts() const;

  static std::string documentKey(const std::filesystem::path& file);
  static std::string excerptKey(const std::string& documentKey, const Evidence& evidence,
                                const std::optional<QColor>& tint);
  // Throws UnsafeDocumentError when the worker drawing the crop failed.
  static SourceExcerpt render(const ViewedPdf& document, const Evidence& evidence, const std::optional<QColor>& tint);
  static SourceExcerpt snippet(const DocumentText& text, const Evidence& evidence);
  // Equal after no-break spaces become spaces and white-space runs collapse
  // to one space, trimmed; case matters.
  static bool same(std::u16string_view a, std::u16string_view b);
  // None when the crop has no width or height.
  static std::optional<Crop> cropFor(const Rect& highlight, const Rect& mediaBox);

 private:
  struct Store;
  std::shared_ptr<Store> store_;
  std::unique_ptr<RenderWorker> worker_;  // last: stopped before the store goes
};

}  // namespace velbro
