/*
 * Lays a document's sections out as one shown UTF-16 text and converts offsets both ways between
 * it and each section's own text. build records, per section, where its label and text start, its
 * shown length and the section offsets of the CRs it left out. shownOffset and sectionOffset shift
 * an offset by the number of those CRs before it. locate, shownRange and selection are built on
 * the two conversions, and selection then trims, widens and caps the range before turning it into
 * Evidence.
 */
#include "app/source/TextSourceLayout.h"

#include "VelbroCore/Text.h"
#include "app/model/Display.h"
#include "app/source/WordSteps.h"

#include <algorithm>
#include <tuple>

namespace velbro {
namespace {

// A selection longer than this is no field value.
constexpr std::size_t kMaxSelection = 300;

bool trimmable(char16_t c) {
  // Surrogate halves stop the trim: only whole BMP white space goes.
  return !(c >= 0xD800 && c <= 0xDFFF) && (isWhiteSpace(c) || c == 0x00A0);
}

}  // namespace

std::string TextSourceLayout::title(std::string_view id) {
  return upperCase(place(id, std::nullopt));
}

TextSourceLayout TextSourceLayout::build(const DocumentText& text) {
  TextSourceLayout layout;
  layout.text_ = text;
  std::u16string& out = layout.shown_;
  for (const TextSection& s : text.sections) {
    Section placed;
    placed.labelStart = out.size();
    out += toUtf16(title(s.id));
    out += u'\n';
    placed.start = out.size();
    const std::u16string& t = s.text;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const char16_t c = t[i];
      // Only the CR of a CR LF pair is dropped, and its index in the section's text is recorded;
      // since i only grows, droppedCRs stays ascending, which the binary searches below need.
      if (c == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') {
        placed.droppedCRs.push_back(i);
        continue;
      }
      // One unit in, one unit out, so no later offset moves.
      out += (c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC) ? char16_t(0xFFFD) : c;
    }
    placed.shownLength = out.size() - placed.start;
    out += u"\n\n";
    layout.sections_.push_back(std::move(placed));
  }
  return layout;
}

std::size_t TextSourceLayout::shownOffset(std::size_t index, std::size_t offset) const {
  const Section& s = sections_[index];
  // lower_bound counts the dropped CRs before offset, so a CR and its LF map to the same shown
  // unit. Example: "a\r\nb" drops {1}; offset 3 ('b') gives start + 3 − 1 = start + 2.
  const auto dropped = std::lower_bound(s.droppedCRs.begin(), s.droppedCRs.end(), offset) - s.droppedCRs.begin();
  return s.start + offset - static_cast<std::size_t>(dropped);
}

// The i-th dropped CR sits at d_i in the section and its LF is shown at
// d_i - i. A start maps onto the LF itself; an end stops before the CR.
std::size_t TextSourceLayout::sectionOffset(std::size_t index, std::size_t x, bool end) const {
  // Binary search for how many dropped CRs have their LF shown before x (at or before x for a
  // start); each adds one unit back. Example with "a\r\nb": x = 1 gives 2 as a start and 1 as an
  // end.
  const auto& d = sections_[index].droppedCRs;
  std::size_t lo = 0, hi = d.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const std::size_t shownLF = d[mid] - mid;
    if (end ? shownLF < x : shownLF <= x) lo = mid + 1;
    else hi = mid;
  }
  return x + lo;
}

std::optional<TextSourceLayout::Located> TextSourceLayout::locate(std::size_t shownOffset) const {
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    // The inclusive end lets a caret right after a section's last unit still map; the second
    // trailing line feed and the label lines fall in no range.
    if (shownOffset >= s.start && shownOffset <= s.start + s.shownLength) {
      return Located{i, sectionOffset(i, shownOffset - s.start, false)};
    }
  }
  return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> TextSourceLayout::shownRange(const std::string& sectionID,
                                                                               std::size_t location,
                                                                               std::size_t length) const {
  for (std::size_t i = sections_.size(); i-- > 0;) {
    if (text_.sections[i].id != sectionID) continue;
    const std::size_t size = text_.sections[i].text.size();
    // Written as length > size − location so the bound cannot overflow; location equal to size
    // with length 0 passes.
    if (location > size || length > size - location) return std::nullopt;
    const std::size_t from = shownOffset(i, location);
    return std::pair{from, shownOffset(i, location + length) - from};
  }
  return std::nullopt;
}

std::optional<SourceSelection> TextSourceLayout::selection(std::size_t from, std::size_t to) const {
  if (to <= from) return std::nullopt;
  const auto at = locate(from);
  if (!at) return std::nullopt;
  const Section& placed = sections_[at->section];
  if (to > placed.start + placed.shownLength) return std::nullopt;
  const TextSection& section = text_.sections[at->section];
  std::size_t a = at->offset;
  // Mapped with end = true, so a selection ending at a shown LF stops before the CR of that pair.
  std::size_t b = sectionOffset(at->section, to - placed.start, true);
  while (a < b && trimmable(section.text[a])) ++a;
  while (b > a && trimmable(section.text[b - 1])) --b;
  std::tie(a, b) = wordsteps::wholeWords(section.text, a, b);
  // Checked after trimming and widening, so a blank selection (a == b) or one wider than
  // kMaxSelection units is refused.
  if (a == b || b - a > kMaxSelection) return std::nullopt;
  Evidence e;
  e.sourceText = toUtf8(std::u16string_view(section.text).substr(a, b - a));
  e.section = section.id;
  e.page = section.page;
  e.location = a;
  e.length = b - a;
  e.origin = section.origin;
  return SourceSelection{std::move(e)};
}

}  // namespace velbro
