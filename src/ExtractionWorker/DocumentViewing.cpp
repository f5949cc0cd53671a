/*
 * The application side asks a pool of viewing worker processes to load a document, list a PDF's
 * pages or draw a page area, and the worker side answers those requests. Each request is the file
 * path, a NUL byte and a short text, sent through ViewingWorkerPool::ask. Each answer is a frame
 * whose payload Writer builds and Reader takes apart in exactly the same order. On the application
 * side, a worker that fails, an answer of the wrong kind or a payload that does not decode becomes
 * UnsafeDocumentError, and a refused frame becomes ViewRefusedError. On the worker side, OpenPdfs
 * keeps the last PDFs open so that the renders after a pages request do not parse the file again.
 */
#include "ExtractionWorker/DocumentViewing.h"

#include "DocumentKit/DocumentDetector.h"
#include "DocumentKit/DocumentLoader.h"
#include "DocumentKit/PDFDocument.h"
#include "DocumentKit/RegularFile.h"
#include "ExtractionWorker/ExtractionWorkerPool.h"
#include "ExtractionWorker/WorkerServer.h"

#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace velbro {
namespace {

// Writer and Reader copy the raw bytes of numbers and never swap them, so the build is limited to
// the byte order both ends are known to share.
static_assert(std::endian::native == std::endian::little, "the wire forms copy numbers as they lie in memory");

// Numbers as they lie in memory (both ends are this build on this machine),
// texts and lists with a 32-bit length first.
class Writer {
 public:
  // Appends the sizeof(T) bytes of the value, so a uint32_t 5 becomes the four bytes 05 00 00 00.
  template <typename T>
  void number(T value) {
    static_assert(std::is_arithmetic_v<T>);
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // Every count and length takes 4 bytes on the wire, which is what Reader::size reads back.
  void size(std::size_t n) { number(static_cast<std::uint32_t>(n)); }
  void text(std::string_view s) {
    size(s.size());
    out_.append(s);
  }
  // The length is counted in UTF-16 units, not bytes: "ab" writes 2 and then 4 bytes.
  void text(std::u16string_view s) {
    size(s.size());
    out_.append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
  }
  // Reader::rect reads these back as four doubles, 32 bytes in all.
  void rect(const Rect& r) {
    number(r.x), number(r.y), number(r.width), number(r.height);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Reads in the order Writer wrote, and each read is checked against the bytes left. A short frame
// throws std::runtime_error instead of reading past the end.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  template <typename T>
  T number() {
    T value;
    std::memcpy(&value, bytes(sizeof value), sizeof value);
    return value;
  }
  // A count of items each at least `itemBytes` long: never more than the
  // bytes left could hold.
  std::size_t size(std::size_t itemBytes = 1) {
    const std::size_t n = number<std::uint32_t>();
    if (n > (in_.size() - at_) / std::max<std::size_t>(1, itemBytes)) throw std::runtime_error("view frame too short");
    return n;
  }
  std::string text() {
    const std::size_t n = size();
    return std::string(bytes(n), n);
  }
  std::u16string text16() {
    // Passing sizeof(char16_t) makes the guard check that the count times 2 bytes remains.
    const std::size_t n = size(sizeof(char16_t));
    std::u16string s(n, u'\0');
    std::memcpy(s.data(), bytes(n * sizeof(char16_t)), n * sizeof(char16_t));
    return s;
  }
  Rect rect() {
    Rect r;
    r.x = number<double>(), r.y = number<double>(), r.width = number<double>(), r.height = number<double>();
    return r;
  }
  // Called after the last field, so a frame with bytes left over is rejected as well as one that
  // is too short.
  void end() const {
    if (at_ != in_.size()) throw std::runtime_error("view frame too long");
  }

 private:
  const char* bytes(std::size_t n) {
    if (n > in_.size() - at_) throw std::runtime_error("view frame too short");
    const char* p = in_.data() + at_;
    at_ += n;
    return p;
  }
  std::string_view in_;
  std::size_t at_ = 0;
};

// Turns a failed lookup of a raw enum name into a decoding error, which the callers map to
// UnsafeDocumentError.
template <typename Enum>
Enum fromRaw(std::optional<Enum> value) {
  if (!value) throw std::runtime_error("view frame with an unknown name");
  return *value;
}

// Path, a NUL byte, then the request's own text.
std::string request(const std::filesystem::path& file, std::string_view rest) {
  std::string out = file.string();
  out.push_back('\0');
  out.append(rest);
  return out;
}

// 17 significant digits let the worker's sscanf %lf read back the same double, and 40 characters
// hold the longest such form.
std::string numberText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Pixels: width, height and bytes per row (32-bit each), then the rows; a
// frame of zeros says nothing was drawn.
std::string encodePixels(const std::optional<ColorImage>& image) {
  Writer w;
  w.number<std::uint32_t>(image ? static_cast<std::uint32_t>(image->width) : 0);
  w.number<std::uint32_t>(image ? static_cast<std::uint32_t>(image->height) : 0);
  w.number<std::uint32_t>(image ? static_cast<std::uint32_t>(image->bytesPerRow) : 0);
  std::string out = w.take();
  if (image) {
    out.reserve(out.size() + image->pixels.size());
    out.append(reinterpret_cast<const char*>(image->pixels.data()), image->pixels.size());
  }
  return out;
}

// The header is read from at most the first 12 bytes, so a payload shorter than that throws. Width
// and height both 0 means nothing was drawn. A single zero, rows narrower than 4 bytes a pixel,
// more pixels than maxPixels, or a payload other than header plus rows times height all throw.
// Example: width 100, height 50, row 400 needs a payload of exactly 20012 bytes.
std::optional<ColorImage> decodePixels(std::string_view bytes, long long maxPixels) {
  Reader r(bytes.substr(0, std::min<std::size_t>(bytes.size(), 12)));
  ColorImage image;
  const auto width = r.number<std::uint32_t>(), height = r.number<std::uint32_t>(), row = r.number<std::uint32_t>();
  if (width == 0 && height == 0) return std::nullopt;
  // Both factors are 32-bit, so their product fits in a 64-bit size_t without overflow.
  const std::size_t size = static_cast<std::size_t>(row) * height;
  if (width == 0 || height == 0 || row < 4ull * width || static_cast<long long>(width) * height > maxPixels ||
      bytes.size() != 12 + size) {
    throw std::runtime_error("pixel frame of a wrong size");
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.bytesPerRow = row;
  image.pixels.assign(bytes.begin() + 12, bytes.end());
  return image;
}

}  // namespace

ViewedPdf::ViewedPdf(std::vector<ViewedPage> pages, Renderer renderer)
    : pages_(std::move(pages)), renderer_(std::move(renderer)) {}

const ViewedPage* ViewedPdf::page(int index) const {
  return index >= 0 && index < pageCount() ? &pages_[static_cast<std::size_t>(index)] : nullptr;
}

// A pdf built without a renderer, or an index out of range, gives no image instead of an error.
std::optional<ColorImage> ViewedPdf::render(int index, const Rect& area, double scale, long long maxPixels) const {
  if (!page(index) || !renderer_) return std::nullopt;
  return renderer_(index, area, scale, maxPixels);
}

// Every page's geometry and text are read up front, and a page that cannot be opened gets default
// values so the indexes stay aligned. The mutex is shared by every copy of the renderer, so all of
// them draw one page at a time.
std::shared_ptr<const ViewedPdf> ViewedPdf::inProcess(std::shared_ptr<const PDFDocument> document) {
  if (!document) return nullptr;
  std::vector<ViewedPage> pages;
  for (int i = 0; i < document->pageCount(); ++i) {
    const auto page = document->page(i);
    pages.emplace_back(page ? page->geometry() : PageGeometry{}, page ? page->text() : PageText{});
  }
  // poppler draws one document from one thread at a time.
  auto mutex = std::make_shared<std::mutex>();
  return std::make_shared<const ViewedPdf>(
      std::move(pages), [document, mutex](int index, const Rect& area, double scale, long long maxPixels) {
        std::lock_guard lock(*mutex);
        const auto page = document->page(index);
        return page ? renderDisplayArea(*page, area, scale, maxPixels) : std::nullopt;
      });
}

ViewingWorkerPool::ViewingWorkerPool(Settings settings) {
  ExtractionWorkerPool::Settings pooled;
  if (!settings.executable.empty()) pooled.executable = settings.executable;
  pooled.maxWorkers = settings.maxWorkers;
  pooled.keepSpare = true;  // the user waits for every request
  // The limits count as unset only when both the memory and the base time are zero; if either is
  // set, every limit is copied.
  if (settings.limits.memoryBytes != 0 || settings.limits.base.count() != 0) pooled.limits = settings.limits;
  pool_ = std::make_unique<ExtractionWorkerPool>(std::move(pooled));
}

ViewingWorkerPool::~ViewingWorkerPool() = default;

namespace {

// stopped never goes back to false, so once the application ends no warmed pool comes back.
struct SharedPool {
  std::mutex mutex;
  std::shared_ptr<ViewingWorkerPool> pool;  // guarded by mutex
  bool stopped = false;                     // guarded by mutex
};

// Never destroyed: loads on other threads may still be asking while the
// process exits. Its workers end with stopShared(), else when their sockets
// close with it.
SharedPool& sharedPool() {
  static SharedPool* const shared = new SharedPool;
  return *shared;
}

}  // namespace

// After stopShared, a first call still builds a pool but stops it instead of warming it up, so its
// requests fail at once.
std::shared_ptr<ViewingWorkerPool> ViewingWorkerPool::shared() {
  SharedPool& shared = sharedPool();
  const std::lock_guard lock(shared.mutex);
  if (!shared.pool) {
    shared.pool = std::make_shared<ViewingWorkerPool>(Settings{});
    if (shared.stopped) {
      shared.pool->stop();
    } else {
      shared.pool->warmUp();
    }
  }
  return shared.pool;
}

// The lock is held while stopping, so shared() cannot hand out a pool between the flag being set
// and the stop.
void ViewingWorkerPool::stopShared() {
  SharedPool& shared = sharedPool();
  const std::lock_guard lock(shared.mutex);
  shared.stopped = true;
  if (shared.pool) shared.pool->stop();
}

void ViewingWorkerPool::warmUp() { pool_->warmUp(); }

void ViewingWorkerPool::stop() { pool_->stop(); }

// No frame means the worker crashed, broke a limit or ran out of time. A refused frame carries the
// e.what() text that answerViewRequest caught in the worker.
worker::Frame ViewingWorkerPool::ask(worker::FrameKind kind, const std::string& payload,
                                     std::chrono::milliseconds cap, const std::filesystem::path& file) {
  WorkerProcess::Answer answer;
  try {
    answer = pool_->ask(kind, payload, cap, file.string());
  } catch (const WorkerStartError&) {
    throw UnsafeDocumentError();
  }
  if (!answer.frame) throw UnsafeDocumentError();
  if (answer.frame->kind == worker::FrameKind::refused) throw ViewRefusedError(answer.frame->payload);
  return std::move(*answer.frame);
}

// The payload after the path is "ocr" or empty, which the worker compares to turn OCR on.
std::shared_ptr<const LoadedDocument> ViewingWorkerPool::load(const std::filesystem::path& file, bool ocr,
                                                              std::chrono::milliseconds cap) {
  const worker::Frame answer = ask(worker::FrameKind::load, request(file, ocr ? "ocr" : ""), cap, file);
  if (answer.kind != worker::FrameKind::loaded) throw UnsafeDocumentError();
  try {
    return worker::decodeLoaded(answer.payload);
  } catch (const std::runtime_error&) {
    throw UnsafeDocumentError();
  }
}

// The renderer holds only a weak reference, so a ViewedPdf does not keep the pool alive, and its
// renders throw once the pool is gone. The pool must be owned by a shared_ptr, or weak_from_this
// is empty and every render throws.
std::shared_ptr<const ViewedPdf> ViewingWorkerPool::openPdf(const std::filesystem::path& file,
                                                           std::chrono::milliseconds cap) {
  const worker::Frame answer = ask(worker::FrameKind::pages, request(file, ""), cap, file);
  if (answer.kind != worker::FrameKind::pageLayer) throw UnsafeDocumentError();
  std::vector<ViewedPage> pages;
  try {
    pages = worker::decodePages(answer.payload);
  } catch (const std::runtime_error&) {
    throw UnsafeDocumentError();
  }
  std::weak_ptr<ViewingWorkerPool> pool = weak_from_this();
  return std::make_shared<const ViewedPdf>(
      std::move(pages), [pool, file, cap](int index, const Rect& area, double scale, long long maxPixels) {
        const auto alive = pool.lock();
        if (!alive) throw UnsafeDocumentError();
        return alive->render(file, index, area, scale, maxPixels, cap);
      });
}

// The seven values go as space-separated text, in the same order as renderRequest's sscanf format.
std::optional<ColorImage> ViewingWorkerPool::render(const std::filesystem::path& file, int index, const Rect& area,
                                                    double scale, long long maxPixels, std::chrono::milliseconds cap) {
  const std::string numbers = std::to_string(index) + " " + numberText(area.x) + " " + numberText(area.y) + " " +
                              numberText(area.width) + " " + numberText(area.height) + " " + numberText(scale) + " " +
                              std::to_string(maxPixels);
  const worker::Frame answer = ask(worker::FrameKind::render, request(file, numbers), cap, file);
  if (answer.kind != worker::FrameKind::pixels) throw UnsafeDocumentError();
  try {
    return decodePixels(answer.payload, maxPixels);
  } catch (const std::runtime_error&) {
    throw UnsafeDocumentError();
  }
}

namespace worker {

// The order of writes must match decodeLoaded field for field, since no names or tags are sent.
std::string encodeLoaded(const LoadedDocument& document) {
  Writer w;
  w.text(document.fileName());
  w.text(rawValue(document.format()));
  w.text(document.contentHash());
  w.size(document.ocrPages().size());
  for (const std::string& page : document.ocrPages()) w.text(page);
  const DocumentText& text = document.text();
  w.text(rawValue(text.format));
  w.size(text.warnings.size());
  for (const std::string& warning : text.warnings) w.text(warning);
  w.size(text.sections.size());
  for (const TextSection& section : text.sections) {
    w.text(section.id);
    // -1 stands for a section without a page, and decodeLoaded leaves the page unset for any
    // negative number.
    w.number<std::int32_t>(section.page.value_or(-1));
    w.text(section.text);
    w.text(rawValue(section.origin));
    w.size(section.ocrLines.size());
    for (const OCRLine& line : section.ocrLines) {
      w.text(line.text);
      w.number<std::uint64_t>(line.location);
      w.number<std::uint64_t>(line.length);
      w.rect(line.rect);
      w.number(line.confidence);
      w.size(line.words.size());
      for (const OCRWord& word : line.words) {
        w.number<std::uint64_t>(word.location);
        w.number<std::uint64_t>(word.length);
        w.rect(word.rect);
      }
    }
  }
  return w.take();
}

// Each size() argument is a lower bound on one item's wire bytes. A word is two 64-bit numbers and
// a rect, 48 bytes, and a line with no text and no words is 60.
std::shared_ptr<const LoadedDocument> decodeLoaded(std::string_view bytes) {
  Reader r(bytes);
  std::string fileName = r.text();
  const DocumentFormat format = fromRaw(documentFormatFromRaw(r.text()));
  std::string contentHash = r.text();
  std::vector<std::string> ocrPages(r.size(4));
  for (std::string& page : ocrPages) page = r.text();
  DocumentText text;
  text.format = fromRaw(documentFormatFromRaw(r.text()));
  text.warnings.resize(r.size(4));
  for (std::string& warning : text.warnings) warning = r.text();
  text.sections.resize(r.size(16));
  for (TextSection& section : text.sections) {
    section.id = r.text();
    if (const auto page = r.number<std::int32_t>(); page >= 0) section.page = page;
    section.text = r.text16();
    section.origin = fromRaw(textOriginFromRaw(r.text()));
    section.ocrLines.resize(r.size(60));
    for (OCRLine& line : section.ocrLines) {
      line.text = r.text16();
      line.location = r.number<std::uint64_t>();
      line.length = r.number<std::uint64_t>();
      line.rect = r.rect();
      line.confidence = r.number<double>();
      line.words.resize(r.size(48));
      for (OCRWord& word : line.words) {
        word.location = r.number<std::uint64_t>();
        word.length = r.number<std::uint64_t>();
        word.rect = r.rect();
      }
    }
  }
  r.end();
  return std::make_shared<const LoadedDocument>(std::move(fileName), format, std::move(text), std::move(ocrPages),
                                                std::move(contentHash), 0, 0, 0, LoadedDocument::Pages{}, nullptr);
}

// A page that cannot be opened is encoded with default geometry and empty text, so the page
// indexes stay aligned.
std::string encodePages(const PDFDocument& document) {
  Writer w;
  w.size(static_cast<std::size_t>(document.pageCount()));
  for (int i = 0; i < document.pageCount(); ++i) {
    const auto page = document.page(i);
    const PageGeometry geometry = page ? page->geometry() : PageGeometry{};
    const PageText text = page ? page->text() : PageText{};
    w.rect(geometry.cropBox);
    w.number<std::int32_t>(geometry.rotation);
    w.rect(geometry.mediaBox);
    w.text(text.text);
    w.size(text.boxes.size());
    for (const GlyphBox& box : text.boxes) w.number(box.x0), w.number(box.y0), w.number(box.x1), w.number(box.y1);
  }
  return w.take();
}

// 76 bytes is the smallest page: two rects (64), the rotation (4) and the text and box counts (4
// each). Each box is four floats, 16 bytes.
std::vector<ViewedPage> decodePages(std::string_view bytes) {
  Reader r(bytes);
  std::vector<ViewedPage> pages;
  const std::size_t count = r.size(76);
  pages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    PageGeometry geometry;
    geometry.cropBox = r.rect();
    geometry.rotation = r.number<std::int32_t>();
    geometry.mediaBox = r.rect();
    PageText text;
    text.text = r.text16();
    text.boxes.resize(r.size(16));
    for (GlyphBox& box : text.boxes) {
      box.x0 = r.number<float>(), box.y0 = r.number<float>(), box.x1 = r.number<float>(), box.y1 = r.number<float>();
    }
    pages.emplace_back(geometry, std::move(text));
  }
  r.end();
  return pages;
}

namespace {

// The file as it is on disk now: a replaced or rewritten file is a new one.
std::string identity(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return file.string() + "|" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "|" +
         std::to_string(info.st_size) + "|" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

// Fewer than seven parsed values throws, and answerViewRequest turns that into a refused frame.
std::optional<ColorImage> renderRequest(int fd, OpenPdfs& pdfs, const std::filesystem::path& file,
                                        const std::string& numbers) {
  int index = 0;
  Rect area;
  double scale = 0;
  long long maxPixels = 0;
  if (std::sscanf(numbers.c_str(), "%d %lf %lf %lf %lf %lf %lld", &index, &area.x, &area.y, &area.width, &area.height,
                  &scale, &maxPixels) != 7) {
    throw std::runtime_error("render request unreadable");
  }
  const auto document = pdfs.open(fd, file);
  const auto page = document->page(index);
  return page ? renderDisplayArea(*page, area, scale, maxPixels) : std::nullopt;
}

}  // namespace

// The newest document goes to the back and the front one is dropped once more than kKept are held.
// For example, after opening files A, B and C, A is closed. The started frame with the page count
// goes out before the document is parsed.
std::shared_ptr<const PDFDocument> OpenPdfs::open(int fd, const std::filesystem::path& file) {
  const std::string key = identity(file);
  for (const auto& [k, document] : kept_) {
    if (!key.empty() && k == key) return document;
  }
  SharedBytes bytes(RegularFile::read(file));
  sendFrame(fd, FrameKind::started, "pdf " + std::to_string(PDFDocument::countPages(bytes.view())));
  std::shared_ptr<const PDFDocument> document = PDFDocument::open(std::move(bytes));
  kept_.emplace_back(key, document);
  if (kept_.size() > kKept) kept_.erase(kept_.begin());
  return document;
}

// Any exception while serving a request becomes a refused frame carrying its message. A payload
// without a NUL throws out of this function instead. The return value is sendFrame's, false when
// the answer could not be sent.
bool answerViewRequest(int fd, const Frame& request, OpenPdfs& pdfs) {
  const std::size_t nul = request.payload.find('\0');
  if (nul == std::string::npos) throw std::runtime_error("view request without a file");
  const std::filesystem::path file = request.payload.substr(0, nul);
  const std::string rest = request.payload.substr(nul + 1);
  std::string answer;
  FrameKind kind = FrameKind::refused;
  try {
    switch (request.kind) {
      case FrameKind::load: {
        DocumentLoader loader;
        loader.ocrEnabled = rest == "ocr";
        // Reports the number of pages OCR is about to read before it starts.
        loader.ocrStarting = [fd](std::size_t pages) { sendFrame(fd, FrameKind::ocrPages, std::to_string(pages)); };
        std::string bytes = RegularFile::read(file);
        const DocumentFormat format = DocumentDetector::detect(bytes, file.filename().string());
        const int pages = format == DocumentFormat::pdf ? PDFDocument::countPages(bytes) : 0;
        // The format and page count go out before the slow load, and a failed send stops here
        // without loading.
        if (!sendFrame(fd, FrameKind::started, std::string(rawValue(format)) + " " + std::to_string(pages))) return false;
        answer = encodeLoaded(*loader.load(std::move(bytes), RegularFile::displayName(file)));
        kind = FrameKind::loaded;
        break;
      }
      case FrameKind::pages:
        answer = encodePages(*pdfs.open(fd, file));
        kind = FrameKind::pageLayer;
        break;
      case FrameKind::render:
        answer = encodePixels(renderRequest(fd, pdfs, file, rest));
        kind = FrameKind::pixels;
        break;
      default:
        throw std::runtime_error("not a view request");
    }
  } catch (const std::exception& e) {
    answer = e.what();
    kind = FrameKind::refused;
  }
  return sendFrame(fd, kind, answer);
}

}  // namespace worker
}  // namespace velbro
