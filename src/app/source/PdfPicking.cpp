/*
 * Maps points and offsets on a PDF page to tokens and Evidence, using the page's text layer unless
 * the page's "page:N" section came from OCR, in which case the section's text and line rectangles
 * are used. pick and pickAt hand the offset to SourcePicker; the result carries a page rectangle
 * and, for scans, the OCR line's rectangle in page-relative fractions. caretX, lineStep and
 * edgeLine move a caret across newline-separated lines toward a horizontal goal in display
 * coordinates. selection and evidence turn picks or ranges into Evidence, and highlightRects maps
 * Evidence back to rectangles.
 */
#include "app/source/PdfPicking.h"

#include "VelbroCore/Text.h"

#include <algorithm>
#include <cmath>

namespace velbro::pdfsource {

// Page 3 gives "page:3"; pageSection, evidence and selection all match sections by this id.
std::string sectionID(int pageNumber) { return "page:" + std::to_string(pageNumber); }

// Both the page number and the id must match; the first such section wins, and nullptr means the
// page has no section of its own.
const TextSection* pageSection(const std::vector<TextSection>& sections, int pageNumber) {
  const std::string id = sectionID(pageNumber);
  for (const TextSection& s : sections) {
    if (s.page == pageNumber && s.id == id) return &s;
  }
  return nullptr;
}

namespace {

// The point becomes a fraction of the media box, the same space as the OCR line rects: with box x
// 0 and width 600, x 150 gives fx 0.25.
std::optional<PagePick> pickOnScan(const PageRef& page, PagePoint point, const TextSection& section) {
  const Rect& box = page.geometry.mediaBox;
  // Written as !(>0) so a NaN size is rejected as well as zero or a negative one.
  if (!(box.width > 0) || !(box.height > 0)) return std::nullopt;
  const double fx = (point.x - box.x) / box.width;
  const double fy = (point.y - box.y) / box.height;
  for (const OCRLine& line : section.ocrLines) {
    const Rect& r = line.rect;
    if (!(r.x <= fx && fx <= r.x + r.width && r.y <= fy && fy <= r.y + r.height)) continue;
    // Treats the line's characters as evenly spaced: a line at x 0.2 of width 0.4 and length 20,
    // hit at fx 0.3, gives 0.25 × 20 = 5 units past its start; the max keeps a zero-width line
    // from dividing by zero.
    const double along = (fx - r.x) / std::max(r.width, 0.0001) * static_cast<double>(line.length);
    const auto offset = static_cast<std::int64_t>(line.location) + static_cast<std::int64_t>(std::round(along));
    auto token = SourcePicker::pick(section.text, offset);
    if (!token) return std::nullopt;
    return PagePick{std::move(*token), ocrRectOnPage(r, box), r};
  }
  return std::nullopt;
}

std::optional<PagePick> pickOnText(const PageRef& page, std::size_t index) {
  // An index equal to the text size is allowed so a caret after the last unit can still pick.
  if (index > page.text.text.size()) return std::nullopt;
  auto token = SourcePicker::pick(page.text.text, static_cast<std::int64_t>(index));
  if (!token) return std::nullopt;
  const auto rect = page.text.rect(token->location, token->length);
  return PagePick{std::move(*token), rect, std::nullopt};
}

bool scanned(const PageRef& page, const std::vector<TextSection>& sections) {
  const TextSection* section = pageSection(sections, page.number);
  return section && section->origin == TextOrigin::ocr;
}

// A unit counts when it has a present box, is not white space and is not a low surrogate
// (0xDC00–0xDFFF), so a surrogate pair is counted once, by its high half.
bool printedUnit(const PageText& text, std::size_t i) {
  return i < text.text.size() && i < text.boxes.size() && text.boxes[i].present() && !isWhiteSpace(text.text[i]) &&
         (text.text[i] & 0xFC00) != 0xDC00;
}

// The horizontal middle of a unit's box as the page is shown.
double shownCentre(const PageRef& page, std::size_t i) {
  const GlyphBox& b = page.text.boxes[i];
  // The box is turned into display space before its middle is taken, so goals compare positions as
  // the page is shown.
  const Rect shown = page.geometry.toDisplay(Rect{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
  return shown.x + shown.width / 2;
}

bool trimmable(char16_t c) { return c == 0x00A0 || isWhiteSpace(c); }

}  // namespace

std::optional<PagePick> pick(const PageRef& page, PagePoint point, const std::vector<TextSection>& sections) {
  // scanned has already found the section, so the dereference cannot be of nullptr.
  if (scanned(page, sections)) return pickOnScan(page, point, *pageSection(sections, page.number));
  const auto index = characterAt(page.text, point);
  return index ? pickOnText(page, *index) : std::nullopt;
}

std::optional<PagePick> pickAt(const PageRef& page, std::size_t offset, const std::vector<TextSection>& sections) {
  if (!scanned(page, sections)) return pickOnText(page, offset);
  const TextSection& section = *pageSection(sections, page.number);
  for (const OCRLine& line : section.ocrLines) {
    // A caret just after a line's last token still stands on it.
    if (offset < line.location || offset > line.location + line.length) continue;
    auto token = SourcePicker::pick(section.text, static_cast<std::int64_t>(offset));
    if (!token) return std::nullopt;
    return PagePick{std::move(*token), ocrRectOnPage(line.rect, page.geometry.mediaBox), line.rect};
  }
  return std::nullopt;
}

// Gives a scan glyph boxes by splitting each OCR line's page rectangle evenly: width 100 over 20
// units gives each unit a box 5 wide. Empty lines and lines starting past the text are skipped,
// and a line running past the text is cut at its end.
PageText scanText(const TextSection& section, const Rect& mediaBox) {
  PageText out;
  out.text = section.text;
  out.boxes.resize(out.text.size());
  for (const OCRLine& line : section.ocrLines) {
    if (line.length == 0 || line.location >= out.text.size()) continue;
    const std::size_t end = std::min(line.location + line.length, out.text.size());
    const Rect r = ocrRectOnPage(line.rect, mediaBox);
    const double share = r.width / static_cast<double>(line.length);
    for (std::size_t i = line.location; i < end; ++i) {
      const double x = r.x + share * static_cast<double>(i - line.location);
      out.boxes[i] = GlyphBox{static_cast<float>(x), static_cast<float>(r.y), static_cast<float>(x + share),
                              static_cast<float>(r.y + r.height)};
    }
  }
  return out;
}

namespace {

// The printed unit of [start, end) nearest to the goal across the page; the
// first one without a goal.
std::optional<std::size_t> nearestOnLine(const PageRef& page, std::size_t start, std::size_t end,
                                         std::optional<double> goal) {
  std::optional<std::size_t> best;
  double distance = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (!printedUnit(page.text, i)) continue;
    const double d = goal ? std::abs(shownCentre(page, i) - *goal) : 0;
    // The strict < keeps the earlier unit when two are equally near; without a goal the loop stops
    // at the first printed unit.
    if (!best || d < distance) best = i, distance = d;
    if (!goal) break;
  }
  return best;
}

}  // namespace

std::optional<double> caretX(const PageRef& page, std::size_t from) {
  const std::u16string_view text = page.text.text;
  from = std::min(from, text.size());
  // For a caret at 7 in "ab\ncdefg", the line starts at 3; with no newline before, npos + 1 wraps
  // to 0.
  const std::size_t start = from == 0 ? 0 : text.rfind(u'\n', from - 1) + 1;  // npos + 1 is 0
  const std::size_t end = std::min(text.find(u'\n', from), text.size());
  // Looks backward from the caret's own unit to the line start; the i < end test skips the caret
  // when it sits on the newline that ends the line. Only if nothing printed is found does it look
  // forward.
  for (std::size_t i = from + 1; i-- > start;) {
    if (i < end && printedUnit(page.text, i)) return shownCentre(page, i);
  }
  for (std::size_t i = from; i < end; ++i) {
    if (printedUnit(page.text, i)) return shownCentre(page, i);
  }
  return std::nullopt;
}

std::optional<std::size_t> lineStep(const PageRef& page, std::size_t from, bool down, std::optional<double> goal) {
  const std::u16string_view text = page.text.text;
  from = std::min(from, text.size());
  // The goal is taken once from the starting line, so a caller that passes it back keeps the same
  // column across several steps.
  if (!goal) goal = caretX(page, from);
  std::size_t lineStart = from == 0 ? 0 : text.rfind(u'\n', from - 1) + 1;
  std::size_t lineEnd = std::min(text.find(u'\n', from), text.size());
  while (down ? lineEnd < text.size() : lineStart > 0) {
    if (down) {
      lineStart = lineEnd + 1;
      lineEnd = std::min(text.find(u'\n', lineStart), text.size());
    } else {
      // lineStart - 1 is the newline ending the line above; lines without a printed unit are
      // passed over until one has one or the text ends.
      lineEnd = lineStart - 1;
      lineStart = lineEnd == 0 ? 0 : text.rfind(u'\n', lineEnd - 1) + 1;
    }
    if (const auto best = nearestOnLine(page, lineStart, lineEnd, goal)) return best;
  }
  return std::nullopt;
}

std::optional<std::size_t> edgeLine(const PageRef& page, bool first, std::optional<double> goal) {
  const std::u16string_view text = page.text.text;
  // An edge line that prints nothing hands on to the nearest line inward that does.
  if (first) {
    const std::size_t end = std::min(text.find(u'\n'), text.size());
    if (const auto best = nearestOnLine(page, 0, end, goal)) return best;
    return end < text.size() ? lineStep(page, 0, true, goal) : std::nullopt;
  }
  // For text ending in a newline the last line is empty, and the search hands on to the line
  // above.
  const std::size_t start = text.empty() ? 0 : text.rfind(u'\n', text.size() - 1) + 1;
  if (const auto best = nearestOnLine(page, start, text.size(), goal)) return best;
  return start > 0 ? lineStep(page, start, false, goal) : std::nullopt;
}

Evidence evidence(const PagePick& pick, int pageNumber) {
  Evidence e;
  e.sourceText = pick.pick.raw;
  e.section = sectionID(pageNumber);
  e.page = pageNumber;
  e.location = pick.pick.location;
  e.length = pick.pick.length;
  e.rect = pick.ocrRect;
  // The origin is ocr exactly when the pick carries an OCR rectangle, which only pickOnScan and
  // pickAt on a scanned page set.
  e.origin = pick.ocrRect ? TextOrigin::ocr : TextOrigin::textLayer;
  return e;
}

std::optional<Evidence> selection(const PageRef& page, std::size_t start, std::size_t end,
                                  const std::vector<TextSection>& sections) {
  const TextSection* scan = scanned(page, sections) ? pageSection(sections, page.number) : nullptr;
  const std::u16string& text = scan ? scan->text : page.text.text;
  // Rejects empty or reversed ranges and ends past the text, which for a scan is the OCR section's
  // text.
  if (start >= end || end > text.size()) return std::nullopt;
  // Surrogate halves are never trimmed, so a pair is kept or dropped whole.
  while (start < end && trimmable(text[start])) ++start;
  while (end > start && trimmable(text[end - 1])) --end;
  // Null when trimming leaves nothing or the selection is longer than kMaxSelectionLength.
  if (start == end || end - start > kMaxSelectionLength) return std::nullopt;
  Evidence e;
  e.sourceText = toUtf8(std::u16string_view(text).substr(start, end - start));
  e.section = sectionID(page.number);
  e.page = page.number;
  e.location = start;
  e.length = end - start;
  e.origin = TextOrigin::textLayer;
  if (!scan) return e;
  // The lines it touches, as one stored rectangle.
  std::optional<Rect> lines;
  // Unites the rectangles of every OCR line the range overlaps; a scan selection touching no line
  // gives no Evidence.
  for (const OCRLine& line : scan->ocrLines) {
    if (line.location >= end || line.location + line.length <= start) continue;
    if (!lines) {
      lines = line.rect;
      continue;
    }
    const double x0 = std::min(lines->x, line.rect.x), y0 = std::min(lines->y, line.rect.y);
    const double x1 = std::max(lines->x + lines->width, line.rect.x + line.rect.width);
    const double y1 = std::max(lines->y + lines->height, line.rect.y + line.rect.height);
    lines = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  if (!lines) return std::nullopt;
  e.rect = lines;
  e.origin = TextOrigin::ocr;
  return e;
}

std::vector<Rect> highlightRects(const Evidence& evidence, const PageRef& page) {
  switch (evidence.origin) {
    case TextOrigin::textLayer: return lineRects(page.text, evidence.location, evidence.length);
    case TextOrigin::ocr:
      // OCR evidence stored without a rectangle has nothing to highlight.
      if (evidence.rect) return {ocrRectOnPage(*evidence.rect, page.geometry.mediaBox)};
      return {};
    default: return {};
  }
}

// Grows each side by dx and dy: width 10 with dx 2 moves x back by 2 and gives width 14.
Rect grown(const Rect& r, double dx, double dy) {
  return Rect{r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy};
}

}  // namespace velbro::pdfsource
