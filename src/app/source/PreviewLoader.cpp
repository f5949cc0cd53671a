/*
 * Produces and caches source excerpts for the preview card: either a rendered, highlighted crop of
 * a PDF page or a few lines of text around the matched value. excerpt() posts a job to a
 * RenderWorker. The job asks the shared Store, which looks up a cached excerpt by a key built from
 * the file path, its modification time, the evidence and the tint. On a miss, the Store opens the
 * document through its Openers, renders a crop or cuts a snippet, and caches the result. Answers
 * return to the application object's thread through a queued call and are dropped if the
 * requesting object is gone. An abandoned job instead drops that document's cached PDF and caches
 * an unavailable excerpt. Jobs hold the Store through a shared_ptr.
 */
#include "app/source/PreviewLoader.h"

#include "DocumentKit/PageGeometry.h"
#include "VelbroCore/Text.h"
#include "app/source/PdfPicking.h"
#include "app/source/RenderWorker.h"
#include "app/ui/HighlightOutline.h"
#include "app/ui/Style.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velbro {

SourceExcerpt SourceExcerpt::unavailable(const QString& message) {
  SourceExcerpt e;
  e.kind = Kind::unavailable;
  e.message = message;
  return e;
}

// State shared by the loader and its jobs. The openers never change after construction; the three
// caches are read and written only under the mutex.
struct PreviewLoader::Store {
  const Openers openers;

  // State below is protected by mutex.
  mutable std::mutex mutex;
  // Kept in insertion order. Adding an entry beyond kMaxPdfs drops the oldest-added one; a cache
  // hit does not move an entry.
  std::vector<std::pair<std::string, std::shared_ptr<const ViewedPdf>>> pdfs;  // guarded by mutex
  std::vector<std::pair<std::string, DocumentText>> texts;                        // guarded by mutex
  std::unordered_map<std::string, SourceExcerpt> excerpts;                       // guarded by mutex

  explicit Store(Openers o) : openers(std::move(o)) {}

  // The cache is searched under the lock, but the document is opened with the lock released, so a
  // slow open does not hold up other lookups.
  std::shared_ptr<const ViewedPdf> pdf(const std::filesystem::path& file, const std::string& key) {
    {
      std::lock_guard lock(mutex);
      for (const auto& [k, document] : pdfs) {
        if (k == key) return document;
      }
    }
    std::shared_ptr<const ViewedPdf> document = openers.pdf(file);
    // A failed open is not cached, so the next request tries again.
    if (!document) return nullptr;
    std::lock_guard lock(mutex);
    pdfs.emplace_back(key, document);
    if (pdfs.size() > kMaxPdfs) pdfs.erase(pdfs.begin());
    return document;
  }

  std::optional<DocumentText> text(const std::filesystem::path& file, const std::string& key) {
    {
      std::lock_guard lock(mutex);
      for (const auto& [k, text] : texts) {
        if (k == key) return text;
      }
    }
    std::optional<DocumentText> loaded = openers.text(file);
    if (!loaded) return std::nullopt;
    std::lock_guard lock(mutex);
    // The cache keeps its own copy, and the loaded value is also returned to the caller.
    texts.emplace_back(key, *loaded);
    if (texts.size() > kMaxTexts) texts.erase(texts.begin());
    return loaded;
  }

  void store(const std::string& key, const SourceExcerpt& excerpt) {
    std::lock_guard lock(mutex);
    // When the map has grown past kMaxExcerpts it is emptied as a whole, not trimmed.
    if (excerpts.size() > kMaxExcerpts) excerpts.clear();
    excerpts[key] = excerpt;
  }

  SourceExcerpt excerpt(const std::filesystem::path& file, bool isPDF, const Evidence& evidence,
                        const std::optional<QColor>& tint) {
    // The document key includes the modification time, so after the file changes every cache
    // misses.
    const std::string docKey = documentKey(file);
    const std::string key = excerptKey(docKey, evidence, tint);
    {
      std::lock_guard lock(mutex);
      if (auto it = excerpts.find(key); it != excerpts.end()) return it->second;
    }
    std::error_code error;
    // A missing file is answered at once and nothing is cached.
    if (!std::filesystem::exists(file, error)) return SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kGone));
    SourceExcerpt made;
    try {
      // Only a PDF with a "page:" section is rendered. Every other section, including non-page
      // sections of a PDF, goes through the text path.
      if (isPDF && evidence.section.starts_with("page:")) {
        const std::shared_ptr<const ViewedPdf> document = pdf(file, docKey);
        // A failure to open returns without caching, unlike the unsafe-document case below.
        if (!document) return SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kNotOpened));
        made = render(*document, evidence, tint);
      } else {
        const std::optional<DocumentText> loaded = text(file, docKey);
        if (!loaded) return SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kNotRead));
        made = snippet(*loaded, evidence);
      }
    } catch (const UnsafeDocumentError& e) {
      // Kept, so that hovering the cell again does not feed the file to
      // another worker; a changed file has a new key.
      made = SourceExcerpt::unavailable(QString::fromUtf8(e.what()));
    }
    // The result is cached only while RenderWorker::stillWanted() holds, so a result that is no
    // longer wanted does not replace the entry abandon() stored.
    if (RenderWorker::stillWanted()) store(key, made);
    return made;
  }

  // An abandoned job's document is not trusted to answer soon again.
  void abandon(const std::filesystem::path& file, const Evidence& evidence, const std::optional<QColor>& tint) {
    // Drops every cached PDF under this path and modification time, so the next request opens the
    // file afresh.
    const std::string key = documentKey(file);
    {
      std::lock_guard lock(mutex);
      std::erase_if(pdfs, [&](const auto& entry) { return entry.first == key; });
    }
    store(excerptKey(key, evidence, tint), SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kNoImage)));
  }
};

PreviewLoader::Openers PreviewLoader::defaultOpeners(std::chrono::milliseconds budget,
                                                    std::shared_ptr<ViewingWorkerPool> pool) {
  // A null pool means the shared viewing pool.
  if (!pool) pool = ViewingWorkerPool::shared();
  Openers openers;
  // UnsafeDocumentError is rethrown so that Store::excerpt can cache it as unavailable. Any other
  // exception becomes a null result, which counts as "not opened" and is not cached.
  openers.pdf = [budget, pool](const std::filesystem::path& file) -> std::shared_ptr<const ViewedPdf> {
    try {
      return pool->openPdf(file, budget);
    } catch (const UnsafeDocumentError&) {
      throw;
    } catch (...) {
      return nullptr;
    }
  };
  openers.text = [budget, pool](const std::filesystem::path& file) -> std::optional<DocumentText> {
    try {
      return pool->load(file, false, budget)->text();
    } catch (const UnsafeDocumentError&) {
      throw;
    } catch (...) {
      return std::nullopt;
    }
  };
  return openers;
}

PreviewLoader& PreviewLoader::shared() {
  // Created on the first call and never deleted here, so the same loader serves every later call.
  static PreviewLoader* loader = new PreviewLoader();
  return *loader;
}

PreviewLoader::PreviewLoader(Openers openers, std::chrono::milliseconds budget)
    : store_(std::make_shared<Store>(std::move(openers))), worker_(std::make_unique<RenderWorker>(budget, 2)) {}

PreviewLoader::~PreviewLoader() = default;

std::size_t PreviewLoader::cachedExcerpts() const {
  std::lock_guard lock(store_->mutex);
  return store_->excerpts.size();
}

std::string PreviewLoader::documentKey(const std::filesystem::path& file) {
  // If stat() fails, the time stays 0 and the key depends on the path alone.
  struct stat info {};
  double seconds = 0;
  if (::stat(file.c_str(), &info) == 0) {
    seconds = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  }
  char number[64];
  // Nine decimals keep the nanoseconds. For example, 12.5 seconds gives "path|12.500000000".
  std::snprintf(number, sizeof number, "%.9f", seconds);
  return file.string() + "|" + number;
}

std::string PreviewLoader::excerptKey(const std::string& documentKey, const Evidence& e,
                                      const std::optional<QColor>& tint) {
  // Fields are joined with "|". %.17g prints each double with enough digits that different values
  // give different text. A tint is written as #AARRGGBB, and no tint as "-".
  std::string key = documentKey + "|" + e.section + "|" + std::to_string(e.location) + "|" + std::to_string(e.length) + "|";
  if (e.rect) {
    char rect[160];
    std::snprintf(rect, sizeof rect, "%.17g,%.17g,%.17g,%.17g", e.rect->x, e.rect->y, e.rect->width, e.rect->height);
    key += rect;
  }
  key += "|";
  key += tint ? tint->name(QColor::HexArgb).toStdString() : std::string("-");
  return key;
}

SourceExcerpt PreviewLoader::excerptNow(const std::filesystem::path& file, bool isPDF, const Evidence& evidence,
                                        const std::optional<QColor>& tint) {
  return store_->excerpt(file, isPDF, evidence, tint);
}

void PreviewLoader::excerpt(const std::filesystem::path& file, bool isPDF, const Evidence& evidence,
                            const std::optional<QColor>& tint, QObject* context,
                            std::function<void(SourceExcerpt)> done) {
  // Every answer is posted to the application object's thread as a queued call. The guarded
  // pointer is checked there, so done never runs after the context object is destroyed.
  auto deliver = [guard = QPointer<QObject>(context), done = std::move(done)](SourceExcerpt excerpt) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done, excerpt = std::move(excerpt)] {
          if (guard) done(excerpt);
        },
        Qt::QueuedConnection);
  };
  std::shared_ptr<Store> store = store_;
  const bool posted = worker_->post(
      [store, file, isPDF, evidence, tint, deliver] {
        SourceExcerpt excerpt = store->excerpt(file, isPDF, evidence, tint);
        // A result that is no longer wanted is neither delivered nor, by Store::excerpt, cached.
        if (RenderWorker::stillWanted()) deliver(std::move(excerpt));
      },
      [store, file, evidence, tint, deliver] {
        store->abandon(file, evidence, tint);
        deliver(SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kNoImage)));
      });
  // If the worker refuses the job, the unavailable answer is still delivered through the same
  // queued path.
  if (!posted) deliver(SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kNoImage)));
}

namespace {

std::u16string normalized(std::u16string_view text) {
  std::u16string out;
  bool pending = false;
  for (char16_t c : text) {
    if (c == 0x00A0 || isWhiteSpace(c)) {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(u' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}

QString mismatch() { return QString::fromUtf8(previewtext::kMismatch); }

bool isTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029; }
// \v and \f count as newlines when trimming the context, but they do not end a line for
// lineStart() and lineEnd().
bool isNewline(char16_t c) { return isTerminator(c) || c == u'\v' || c == u'\f'; }

// Walks back to the character just after the previous line terminator, or to 0.
std::size_t lineStart(std::u16string_view t, std::size_t p) {
  while (p > 0 && !isTerminator(t[p - 1])) --p;
  return p;
}

std::size_t lineEnd(std::u16string_view t, std::size_t p) {
  while (p < t.size() && !isTerminator(t[p])) ++p;
  if (p == t.size()) return p;
  // Returns the position after the terminator, treating CR LF as one, or the text's size on the
  // last line.
  return t[p] == u'\r' && p + 1 < t.size() && t[p + 1] == u'\n' ? p + 2 : p + 1;
}

std::u16string withoutNoBreakSpaces(std::u16string_view text) {
  std::u16string out(text);
  std::replace(out.begin(), out.end(), char16_t{0x00A0}, u' ');
  return out;
}

// The most grapheme clusters kept on each side of the match.
constexpr std::size_t kContextCharacters = 160;

}  // namespace

bool PreviewLoader::same(std::u16string_view a, std::u16string_view b) { return normalized(a) == normalized(b); }

std::optional<PreviewLoader::Crop> PreviewLoader::cropFor(const Rect& u, const Rect& box) {
  // The crop is the union's width plus 140, at least 240 and at most the box width. Its height is
  // 0.42 of the width, capped by the box height. For example, a union 100 wide at x = 300 gives cw
  // = 240, ch = 100.8 and x = 350 − 120 = 230 before clamping into the box.
  const double cw = std::min(std::max(u.width + 140, 240.0), box.width);
  const double ch = std::min(cw * 0.42, box.height);
  // The negated comparisons also reject NaN.
  if (!(cw > 0) || !(ch > 0)) return std::nullopt;
  double x = u.x + u.width / 2 - cw / 2;
  x = std::min(std::max(x, box.x), box.x + box.width - cw);
  double y = u.y + u.height / 2 - ch / 2;
  y = std::min(std::max(y, box.y), box.y + box.height - ch);
  const double s = kCropPixels / cw;
  const double w = std::trunc(cw * s), h = std::trunc(ch * s);
  // Pixel sizes are truncated, then rejected if either is below 1 or above a million.
  if (!(w >= 1) || !(h >= 1) || w > 1e6 || h > 1e6) return std::nullopt;
  return Crop{Rect{x, y, cw, ch}, s, static_cast<int>(w), static_cast<int>(h)};
}

SourceExcerpt PreviewLoader::render(const ViewedPdf& document, const Evidence& evidence,
                                    const std::optional<QColor>& tint) {
  if (!evidence.page) return SourceExcerpt::unavailable(mismatch());
  const int number = *evidence.page;
  // Evidence pages count from 1; any number below 1 finds no page.
  const ViewedPage* page = number >= 1 ? document.page(number - 1) : nullptr;
  if (!page) return SourceExcerpt::unavailable(mismatch());
  const PageGeometry& geometry = page->geometry();
  const Rect& box = geometry.mediaBox;

  std::vector<Rect> rects;
  if (evidence.origin == TextOrigin::textLayer) {
    const std::u16string& text = page->text().text;
    // Checking location before the subtraction keeps size − location from wrapping around.
    if (evidence.location > text.size() || evidence.length > text.size() - evidence.location) {
      return SourceExcerpt::unavailable(mismatch());
    }
    // Text-layer evidence must still match the page text after whitespace normalization; otherwise
    // the document is treated as changed.
    if (!same(std::u16string_view(text).substr(evidence.location, evidence.length), toUtf16(evidence.sourceText))) {
      return SourceExcerpt::unavailable(mismatch());
    }
  }
  rects = pdfsource::highlightRects(evidence, pdfsource::PageRef{number, geometry, page->text()});
  // Rotated pages, or pages with no highlight rectangles, get a message naming the page instead of
  // a crop.
  if (geometry.rotation != 0 || rects.empty()) {
    return SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kOnPage) + QString::number(number) + ".");
  }
  Rect u = rects.front();
  // Grows u into the bounding box of all highlight rectangles.
  for (const Rect& r : rects) {
    const double x1 = std::max(u.x + u.width, r.x + r.width), y1 = std::max(u.y + u.height, r.y + r.height);
    u.x = std::min(u.x, r.x), u.y = std::min(u.y, r.y);
    u.width = x1 - u.x, u.height = y1 - u.y;
  }
  const std::optional<Crop> crop = cropFor(u, box);
  if (!crop) return SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kNoImage));

  // The crop is in page space; pages are drawn in display space.
  const Rect area = geometry.toDisplay(crop->area);
  // The pixel limit allows one extra row and column for rounding. A bitmap of any other size is
  // refused below.
  const long long maxPixels = static_cast<long long>(crop->pixelWidth + 1) * (crop->pixelHeight + 1);
  const std::optional<ColorImage> bitmap = document.render(number - 1, area, crop->scale, maxPixels);
  if (!bitmap || bitmap->width != crop->pixelWidth || bitmap->height != crop->pixelHeight) {
    return SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kNoImage));
  }
  QImage image(bitmap->pixels.data(), bitmap->width, bitmap->height, static_cast<qsizetype>(bitmap->bytesPerRow),
               QImage::Format_ARGB32);
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // a deep copy: the bitmap goes
  if (image.isNull()) return SourceExcerpt::unavailable(QString::fromUtf8(previewtext::kNoImage));

  if (tint) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = *tint, stroke = *tint;
    fill.setAlphaF(0.3f);
    stroke.setAlphaF(0.9f);
    painter.setPen(QPen(stroke, 2));
    painter.setBrush(fill);
    // The floored pixel origin of the crop is subtracted, so rectangles scaled into display pixels
    // land at image coordinates.
    const double left = std::floor(area.x * crop->scale), top = std::floor(area.y * crop->scale);
    std::vector<QRectF> drawn;
    for (const Rect& r : rects) {
      const Rect d = geometry.toDisplay(pdfsource::grown(r, 2, 1));
      drawn.emplace_back(d.x * crop->scale - left, d.y * crop->scale - top, d.width * crop->scale, d.height * crop->scale);
      painter.drawRect(drawn.back());
    }
    // A stroke that does not stand at 3:1 from the paper (orange's) gets an
    // outline around it that does.
    if (ui::contrastRatio(stroke, Qt::white) < 3.0) {
      // Each rectangle grows by a pixel so the outline sits outside the tinted stroke.
      for (QRectF& r : drawn) r.adjust(-1, -1, 1, 1);
      ui::outlineRects(painter, drawn, ui::highlightOutline(*tint, Qt::white));
    }
  }
  SourceExcerpt excerpt;
  excerpt.kind = SourceExcerpt::Kind::image;
  excerpt.image = std::move(image);
  return excerpt;
}

SourceExcerpt PreviewLoader::snippet(const DocumentText& text, const Evidence& evidence) {
  const TextSection* section = nullptr;
  // The evidence's section is found by id; an unknown id is reported as a mismatch.
  for (const TextSection& s : text.sections) {
    if (s.id == evidence.section) {
      section = &s;
      break;
    }
  }
  if (!section) return SourceExcerpt::unavailable(mismatch());
  const std::u16string_view t = section->text;
  if (evidence.location > t.size() || evidence.length > t.size() - evidence.location) {
    return SourceExcerpt::unavailable(mismatch());
  }
  const std::size_t end = evidence.location + evidence.length;
  if (!same(t.substr(evidence.location, evidence.length), toUtf16(evidence.sourceText))) {
    return SourceExcerpt::unavailable(mismatch());
  }
  // The context starts at the line before the match's line, stepping over CR LF as one break. For
  // example, in "A\nB 12 C\nD\nE" with the match at 4, from is 0 and to is 11, so before is "A\nB
  // " and after is " C\nD" once its trailing newline is trimmed.
  std::size_t from = lineStart(t, evidence.location);
  if (from > 0) {
    std::size_t previous = from - 1;
    if (t[previous] == u'\n' && previous > 0 && t[previous - 1] == u'\r') --previous;
    from = lineStart(t, previous);
  }
  std::size_t to = lineEnd(t, end);
  if (to < t.size()) to = lineEnd(t, to);

  std::u16string before = withoutNoBreakSpaces(t.substr(from, evidence.location - from));
  // Beyond 160 grapheme clusters, only the last 160 are kept, after a leading ellipsis.
  if (const GraphemeIndex index(before); index.count() > kContextCharacters) {
    before = u"\u2026" + before.substr(index.offsetOf(index.count() - kContextCharacters));
  }
  std::size_t lead = 0;
  while (lead < before.size() && isNewline(before[lead])) ++lead;
  before.erase(0, lead);

  std::u16string after = withoutNoBreakSpaces(t.substr(end, to - end));
  if (const GraphemeIndex index(after); index.count() > kContextCharacters) {
    after = after.substr(0, index.offsetOf(kContextCharacters)) + u"\u2026";
  }
  while (!after.empty() && isNewline(after.back())) after.pop_back();

  SourceExcerpt excerpt;
  excerpt.kind = SourceExcerpt::Kind::text;
  excerpt.before = QString::fromStdU16String(before);
  // The match is taken from the section's own characters, with its no-break spaces left as they
  // are.
  excerpt.match = QString::fromStdU16String(std::u16string(t.substr(evidence.location, evidence.length)));
  excerpt.after = QString::fromStdU16String(after);
  return excerpt;
}

}  // namespace velbro
