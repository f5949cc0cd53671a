// The PDF viewer's rules for what a click, a drag and an evidence mean on a
// page: which value token a click picks, which text a drag selects, and
// where an evidence is highlighted. Text pages are read through the page
// text and glyph boxes of the PDF text layer (the same text intake gives the
// page's section); scanned pages through the section's OCR lines.
//
// Pure functions over plain values (a page is its number, geometry and
// text), so tests can hand them a made-up page; any thread.
#pragma once

#include "DocumentKit/PageGeometry.h"
#include "DocumentKit/PageText.h"
#include "ExtractionEngine/SourcePicker.h"
#include "VelbroCore/DocumentText.h"
#include "VelbroCore/Results.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velbro::pdfsource {

struct PageRef {
  int number = 1;  // 1-based
  const PageGeometry& geometry;
  const PageText& text;
};

struct PagePick {
  SourcePicker::Pick pick;  // location and length in the page's section text
  // Where the token flashes, in page space: the token's printed bounds on a
  // text page (none when it has no printed unit), the whole recognised line
  // on a scanned page.
  std::optional<Rect> rect;
  // On a scanned page the line's stored rectangle (media-box fractions).
  std::optional<Rect> ocrRect;
};

// A selection holds at most this many UTF-16 units after trimming.
constexpr std::size_t kMaxSelectionLength = 300;

std::string sectionID(int pageNumber);
// The first section whose page is n and whose id is "page:" + n.
const TextSection* pageSection(const std::vector<TextSection>& sections, int pageNumber);

// The token under a page-space point; none beside the text, outside every
// recognised line, or on no value token.
std::optional<PagePick> pick(const PageRef& page, PagePoint point, const std::vector<TextSection>& sections);
// The token at an offset of a page's text (a scanned page's: its section's),
// as the keyboard's caret picks it, also from just after the token (where
// Ctrl+Right leaves it); none on no value token.
std::optional<PagePick> pickAt(const PageRef& page, std::size_t offset, const std::vector<TextSection>& sections);
// A scanned page's recognised text as page text: the section's text, each
// unit of a recognised line boxed by an equal share of the line's stored
// rectangle (the recogniser keeps no finer places), so that the caret,
// selection and picking of text pages work on it.
PageText scanText(const TextSection& section, const Rect& mediaBox);

// Where across the page as shown (points from its left edge) the keyboard's
// caret at `from` stands: the middle of its unit, else of the nearest unit
// before it on its line; none on a line with no printed unit.
std::optional<double> caretX(const PageRef& page, std::size_t from);
// Where the caret at `from` goes with Down (or Up): the printed unit of the
// next (or previous) text line with any, nearest to `goal` (the caret's own
// place when none is given); none from the page's last (or first) such line.
std::optional<std::size_t> lineStep(const PageRef& page, std::size_t from, bool down,
                                    std::optional<double> goal = std::nullopt);
// The printed unit nearest to `goal` on the page's first (or last) text line
// with any, where the caret comes in from the page before (or after); the
// line's first unit without a goal; none on a page without printed units.
std::optional<std::size_t> edgeLine(const PageRef& page, bool first, std::optional<double> goal);
// The token's evidence on page n: origin ocr when the pick has an OCR rectangle.
Evidence evidence(const PagePick& pick, int pageNumber);

// The text a drag selected, [start, end) of the page's text, as evidence:
// trimmed of white space at both ends; on a scanned page with the stored
// rectangles of the lines it touches; none for an empty or out-of-range
// span, or beyond kMaxSelectionLength.
std::optional<Evidence> selection(const PageRef& page, std::size_t start, std::size_t end,
                                  const std::vector<TextSection>& sections);

// The highlight of an evidence on its page in page space: one rectangle per
// text line of a text-layer range, the stored rectangle of OCR evidence,
// none for any other origin.
std::vector<Rect> highlightRects(const Evidence& evidence, const PageRef& page);

// The rectangle grown by dx on the left and right and dy at the top and bottom.
Rect grown(const Rect& r, double dx, double dy);

}  // namespace velbro::pdfsource
