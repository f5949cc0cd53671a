#include "DocumentKit/LoadedDocument.h"

#include "DocumentKit/PDFDocument.h"

#include "VelbroCore/Text.h"

#include <nettle/sha2.h>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace velbro {

LoadedDocument::LoadedDocument(std::string fileName, DocumentFormat format, DocumentText text,
                               std::vector<std::string> ocrPages, std::string contentHash, double detectionMs,
                               double textExtractionMs, double ocrMs, Pages pages,
                               std::shared_ptr<const EInvoiceSource> eInvoice, RecognitionLayers recognitionLayers)
    : fileName_(std::move(fileName)),
      format_(format),
      text_(std::move(text)),
      ocrPages_(std::move(ocrPages)),
      contentHash_(std::move(contentHash)),
      detectionMs_(detectionMs),
      textExtractionMs_(textExtractionMs),
      ocrMs_(ocrMs),
      pages_(std::move(pages)),
      eInvoice_(std::move(eInvoice)),
      recognitionLayers_(std::move(recognitionLayers)) {}

const std::u16string* LoadedDocument::recognitionLayer(std::string_view sectionID) const {
  const auto it = recognitionLayers_.find(sectionID);
  return it == recognitionLayers_.end() ? nullptr : &it->second;
}

std::shared_ptr<const LoadedDocument> LoadedDocument::fromText(std::u16string_view text, std::string name) {
  std::u16string body;
  body.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    body.push_back(text[i]);
  }
  std::string hash = contentHashOf(body);
  DocumentText doc;
  doc.format = DocumentFormat::text;
  doc.sections.push_back(TextSection{"body:text/plain", std::nullopt, std::move(body), TextOrigin::mime, {}});
  return std::make_shared<const LoadedDocument>(std::move(name), DocumentFormat::text, std::move(doc),
                                                std::vector<std::string>{}, std::move(hash), 0.0, 0.0, 0.0, Pages{},
                                                nullptr);
}

std::string LoadedDocument::contentHashOf(std::u16string_view text) {
  std::u16string lower = lowerCase(text);
  std::u16string joined;
  joined.reserve(lower.size());
  bool pendingSpace = false;
  for (std::size_t i = 0; i < lower.size();) {
    UChar32 c;
    std::size_t start = i;
    U16_NEXT(lower.data(), i, lower.size(), c);
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      pendingSpace = !joined.empty();
      continue;
    }
    if (pendingSpace) joined.push_back(u' ');
    pendingSpace = false;
    joined.append(lower, start, i - start);
  }
  std::string bytes = toUtf8(joined);
  // SHA-256 from nettle, a small library without dependencies: GnuTLS
  // (which qpdf loads) or OpenSSL would cost every process start far more.
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (std::size_t i = 0; i < sizeof digest; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

const TextSection* LoadedDocument::section(std::string_view sectionID) const {
  for (const TextSection& s : text_.sections) {
    if (s.id == sectionID) return &s;
  }
  return nullptr;
}

namespace {
// A zero-length line still holds its own location.
const OCRLine* lineHolding(const TextSection& section, std::size_t location) {
  for (const OCRLine& line : section.ocrLines) {
    if (line.location <= location && location < line.location + std::max<std::size_t>(1, line.length)) return &line;
  }
  return nullptr;
}
}  // namespace

std::optional<OCRQuality> LoadedDocument::ocrQuality(std::string_view sectionID, std::size_t location) const {
  const TextSection* s = section(sectionID);
  if (s == nullptr || s->origin != TextOrigin::ocr || s->ocrLines.empty()) return std::nullopt;
  OCRQuality q;
  if (const OCRLine* line = lineHolding(*s, location)) q.line = line->confidence;
  // A line of marks alone (a scan's specks read as ":", "_", "©", or as a
  // stray letter) is no text read poorly: it counts neither way.
  std::size_t low = 0, read = 0;
  for (const OCRLine& line : s->ocrLines) {
    if (!OCRService::holdsWords(line.text)) continue;
    ++read;
    low += line.confidence < 0.5 ? 1 : 0;  // exactly 0.5 is not low
  }
  q.lowLineShare = read == 0 ? 1.0 : static_cast<double>(low) / static_cast<double>(read);
  return q;
}

namespace {

// Whether a column's gap parts word i of `words` from word i + 1: runs are
// joined by two spaces, words within one by one.
bool columnGapAfter(const TextSection& section, const std::vector<OCRWord>& words, std::size_t i) {
  const std::size_t from = words[i].location + words[i].length;
  if (words[i + 1].location > section.text.size()) return true;
  if (words[i + 1].location < from + 2) return false;
  return std::u16string_view(section.text).substr(from, words[i + 1].location - from).find(u"  ") !=
         std::u16string_view::npos;
}

// The words of a line, by index, from the run (a column: words between two
// wide gaps) holding the first character of [location, location + length)
// to the run holding its last; none where no word holds one of them.
std::optional<std::pair<std::size_t, std::size_t>> runsHolding(const TextSection& section, const OCRLine& line,
                                                                std::size_t location, std::size_t length) {
  const std::vector<OCRWord>& words = line.words;
  std::optional<std::size_t> first, last;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].location < location + length && location < words[i].location + words[i].length) {
      if (!first) first = i;
      last = i;
    }
  }
  if (!first) return std::nullopt;
  std::size_t begin = *first, end = *last + 1;
  while (begin > 0 && !columnGapAfter(section, words, begin - 1)) --begin;
  while (end < words.size() && !columnGapAfter(section, words, end - 1)) ++end;
  return std::make_pair(begin, end);
}

// LoadedDocument::valueArea of the words [begin, end) of a line; without
// words beside them, out to the line's own margin.
Rect areaOfWords(const TextSection& section, const OCRLine& line, std::size_t begin, std::size_t end) {
  constexpr double kSideMargin = 0.01;
  const std::vector<OCRWord>& words = line.words;
  double left = words[begin].rect.x, right = left + words[begin].rect.width;
  double bottom = words[begin].rect.y, top = bottom + words[begin].rect.height;
  for (std::size_t i = begin; i < end; ++i) {
    const Rect& r = words[i].rect;
    left = std::min(left, r.x);
    right = std::max(right, r.x + r.width);
    bottom = std::min(bottom, r.y);
    top = std::max(top, r.y + r.height);
  }
  const double areaLeft = begin > 0 ? left - (left - (words[begin - 1].rect.x + words[begin - 1].rect.width)) / 4
                                    : std::min(left, line.rect.x) - kSideMargin;
  const double areaRight = end < words.size() ? right + (words[end].rect.x - right) / 4
                                              : std::max(right, line.rect.x + line.rect.width) + kSideMargin;
  double areaTop = top + (top - bottom) / 2, areaBottom = bottom - (top - bottom) / 2;
  for (const OCRLine& other : section.ocrLines) {
    if (&other == &line) continue;
    for (const OCRWord& word : other.words) {
      const Rect& r = word.rect;
      if (r.x + r.width <= areaLeft || r.x >= areaRight) continue;
      if (r.y >= top) areaTop = std::min(areaTop, (top + r.y) / 2);
      else if (r.y + r.height <= bottom) areaBottom = std::max(areaBottom, (bottom + r.y + r.height) / 2);
      else if (r.y + r.height / 2 > (top + bottom) / 2) areaTop = top;
      else areaBottom = bottom;
    }
  }
  return Rect{areaLeft, areaBottom, areaRight - areaLeft, areaTop - areaBottom};
}

// The line of the nearest word over a value's words (left to right, their
// top edge at `top`, `height` high) that shares half the narrower width
// with them, no more than a line or so above them; none where no word does.
const OCRLine* lineOver(const TextSection& section, const OCRLine& line, double left, double right, double top,
                        double height) {
  const double reach = 2.5 * height;
  const OCRLine* over = nullptr;
  double nearest = 0;
  for (const OCRLine& other : section.ocrLines) {
    if (&other == &line) continue;
    for (const OCRWord& w : other.words) {
      const double shared = std::min(right, w.rect.x + w.rect.width) - std::max(left, w.rect.x);
      if (w.rect.y < top || w.rect.y > top + reach || shared < std::min(right - left, w.rect.width) / 2) continue;
      if (over == nullptr || w.rect.y < nearest) {
        over = &other;
        nearest = w.rect.y;
      }
    }
  }
  return over;
}

}  // namespace

std::optional<Rect> LoadedDocument::valueArea(const TextSection& section, std::size_t location, std::size_t length) {
  const OCRLine* line = lineHolding(section, location);
  if (line == nullptr) return std::nullopt;
  const auto run = runsHolding(section, *line, location, std::max<std::size_t>(1, length));
  if (!run) return std::nullopt;
  return areaOfWords(section, *line, run->first, run->second);
}

bool LoadedDocument::underAnotherHead(const TextSection& section, std::u16string_view label, std::size_t location,
                                      std::size_t length) {
  const OCRLine* line = lineHolding(section, location);
  if (line == nullptr || label.empty() || location < line->location) return false;
  const std::u16string_view before =
      std::u16string_view(section.text).substr(line->location, location - line->location);
  const std::size_t at = before.rfind(label);
  if (at == std::u16string_view::npos) return false;
  const auto value = runsHolding(section, *line, location, std::max<std::size_t>(1, length));
  const auto own = runsHolding(section, *line, line->location + at, label.size());
  // The label's run and the value's side by side, nothing read between.
  if (!value || !own || own->second != value->first) return false;
  const OCRWord& labelEnd = line->words[own->second - 1];
  const double gapFrom = labelEnd.rect.x + labelEnd.rect.width;
  double left = 1, right = 0, bottom = 1, top = 0;
  for (std::size_t i = value->first; i < value->second; ++i) {
    const Rect& r = line->words[i].rect;
    left = std::min(left, r.x);
    right = std::max(right, r.x + r.width);
    bottom = std::min(bottom, r.y);
    top = std::max(top, r.y + r.height);
  }
  if (right <= left || left <= gapFrom) return false;
  const OCRLine* heads = lineOver(section, *line, left, right, top, top - bottom);
  if (heads == nullptr) return false;
  // A row of heads: three or more columns of words, no figure among them,
  // one of them standing over the gap between the label and the value: a
  // column skipped that a row of the grid would fill.
  auto letters = [](std::u16string_view text) {
    return std::count_if(text.begin(), text.end(), [](char16_t c) { return u_isalpha(c) != 0; });
  };
  if (std::any_of(heads->text.begin(), heads->text.end(), [](char16_t c) { return u_isdigit(c) != 0; })) return false;
  std::size_t columns = 0;
  bool overGap = false;
  const std::vector<OCRWord>& words = heads->words;
  for (std::size_t begin = 0; begin < words.size();) {
    std::size_t end = begin + 1;
    while (end < words.size() && !columnGapAfter(section, words, end - 1)) ++end;
    const OCRWord& first = words[begin];
    const OCRWord& last = words[end - 1];
    if (first.location + (last.location + last.length - first.location) <= section.text.size() &&
        letters(std::u16string_view(section.text).substr(first.location, last.location + last.length - first.location)) >= 2) {
      ++columns;
      overGap = overGap || (first.rect.x >= gapFrom && last.rect.x + last.rect.width <= left);
    }
    begin = end;
  }
  constexpr std::size_t kHeads = 3;
  return columns >= kHeads && overGap;
}

namespace {

// The runs of a line's words, each as its first word and one past its last.
std::vector<std::pair<std::size_t, std::size_t>> runsOf(const TextSection& section, const OCRLine& line) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t begin = 0; begin < line.words.size();) {
    std::size_t end = begin + 1;
    while (end < line.words.size() && !columnGapAfter(section, line.words, end - 1)) ++end;
    runs.emplace_back(begin, end);
    begin = end;
  }
  return runs;
}

LoadedDocument::GridHead headOf(const TextSection& section, const OCRLine& line, std::size_t begin, std::size_t end) {
  const std::vector<OCRWord>& words = line.words;
  LoadedDocument::GridHead head;
  const std::size_t from = words[begin].location, to = words[end - 1].location + words[end - 1].length;
  if (from < to && to <= section.text.size()) head.text = section.text.substr(from, to - from);
  head.left = words[begin].rect.x;
  for (const auto& [b, e] : runsOf(section, line)) head.runsLeft.push_back(words[b].rect.x);
  return head;
}

}  // namespace

LoadedDocument::GridHeads LoadedDocument::gridHeads(const TextSection& section, std::size_t location,
                                                    std::size_t length) {
  GridHeads heads;
  const OCRLine* line = lineHolding(section, location);
  if (line == nullptr) return heads;
  const std::vector<OCRWord>& words = line->words;
  std::optional<std::size_t> first, last;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].location < location + std::max<std::size_t>(1, length) && location < words[i].location + words[i].length) {
      if (!first) first = i;
      last = i;
    }
  }
  if (!first) return heads;
  double left = words[*first].rect.x, right = left, bottom = words[*first].rect.y, top = bottom;
  for (std::size_t i = *first; i <= *last; ++i) {
    const Rect& r = words[i].rect;
    left = std::min(left, r.x);
    right = std::max(right, r.x + r.width);
    bottom = std::min(bottom, r.y);
    top = std::max(top, r.y + r.height);
  }
  const double height = top - bottom;
  if (right <= left || height <= 0) return heads;
  // Beside it: its own run's words before it, or the run before its own.
  std::size_t begin = *first;
  while (begin > 0 && !columnGapAfter(section, words, begin - 1)) --begin;
  std::size_t headBegin = begin, headEnd = *first;
  if (begin == *first && begin > 0) {
    headEnd = begin;
    headBegin = begin - 1;
    while (headBegin > 0 && !columnGapAfter(section, words, headBegin - 1)) --headBegin;
  }
  if (headBegin < headEnd) {
    // On the value's baseline: a line that recognition ran together from
    // two rows sets the label's words half a row off.
    const Rect& r = words[headEnd - 1].rect;
    const double shared = std::min(top, r.y + r.height) - std::max(bottom, r.y);
    if (shared >= std::min(height, r.height) / 2) heads.beside = headOf(section, *line, headBegin, headEnd);
  }
  if (const OCRLine* over = lineOver(section, *line, left, right, top, top - bottom)) {
    std::optional<std::pair<std::size_t, std::size_t>> best;
    double most = 0;
    for (const auto& run : runsOf(section, *over)) {
      const double runLeft = over->words[run.first].rect.x;
      const Rect& end = over->words[run.second - 1].rect;
      const double shared = std::min(right, end.x + end.width) - std::max(left, runLeft);
      if (shared > most) {
        most = shared;
        best = run;
      }
    }
    if (best) heads.above = headOf(section, *over, best->first, best->second);
  }
  return heads;
}

std::optional<std::vector<OCRService::Observation>> LoadedDocument::readAgain(
    std::string_view sectionID, std::size_t location, std::optional<double> scale,
    std::optional<std::size_t> valueLength) const {
  const TextSection* s = section(sectionID);
  if (s == nullptr || s->origin != TextOrigin::ocr) return std::nullopt;
  const OCRLine* line = lineHolding(*s, location);
  auto page = pages_.find(std::string(sectionID));
  if (line == nullptr || page == pages_.end()) return std::nullopt;
  const auto* pdfPage = dynamic_cast<const PDFPage*>(page->second.get());
  if (pdfPage == nullptr) return std::nullopt;
  std::pair<std::size_t, std::size_t> part{0, 0};
  if (valueLength) {
    const auto run = runsHolding(*s, *line, location, std::max<std::size_t>(1, *valueLength));
    if (!run) return std::nullopt;
    part = *run;
  }
  // One page is drawn from one thread at a time.
  std::lock_guard lock(readMutex_);
  OCRService service;
  const double pixelsPerPoint = scale.value_or(service.checkScale);
  const auto key = std::make_tuple(std::string(sectionID), line->location, pixelsPerPoint, part.first, part.second);
  if (auto done = readLines_.find(key); done != readLines_.end()) return done->second;
  const auto lineKey = std::make_pair(std::string(sectionID), line->location);
  if (!linesReadAgain_.contains(lineKey) && linesReadAgain_.size() >= kMaxLinesReadAgain) return std::nullopt;
  linesReadAgain_.insert(lineKey);
  Rect area;
  if (valueLength) {
    area = areaOfWords(*s, *line, part.first, part.second);
  } else {
    // A margin of half the line's height above and below takes in what the
    // first reading's box cut off (descenders, a crooked scan's slope).
    constexpr double kSideMargin = 0.01;
    area = line->rect;
    area.y -= area.height / 2;
    area.height *= 2;
    area.x -= kSideMargin;
    area.width += 2 * kSideMargin;
  }
  std::optional<std::vector<OCRService::Observation>> words;
  try {
    words = service.readAgain(pdfPage->native(), area, pixelsPerPoint);
    // In a grid set close, that margin cuts across the rows above and below
    // ("Number:  INV-2026-0304" between "Delivery Date:" and "Customer
    // ID:"), and recognition of one line finds none in three: the line is
    // read again clear of other lines' words.
    if (!valueLength && words && words->empty() && !line->words.empty()) {
      words = service.readAgain(pdfPage->native(), areaOfWords(*s, *line, 0, line->words.size()), pixelsPerPoint);
    }
  } catch (const std::exception&) {
    words.reset();
  }
  readLines_.emplace(key, words);
  return words;
}

std::optional<Rect> LoadedDocument::rect(std::string_view sectionID, std::size_t location, std::size_t length) const {
  const TextSection* s = section(sectionID);
  if (s == nullptr) return std::nullopt;
  switch (s->origin) {
    case TextOrigin::textLayer: {
      auto it = pages_.find(std::string(sectionID));
      if (it == pages_.end() || !it->second) return std::nullopt;
      return it->second->rect(location, length);
    }
    case TextOrigin::ocr: {
      const OCRLine* line = lineHolding(*s, location);
      if (line == nullptr) return std::nullopt;
      return line->rect;
    }
    case TextOrigin::mime:
    case TextOrigin::structured: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velbro
