// Where a PDF page's text is printed and how the page is shown: the one
// geometry that intake, the PDF viewer and the source preview share, so an
// evidence range lands on the same printed characters everywhere.
//
// Page space: PDF points in the page's own (unrotated) coordinates, origin
// at the lower left; evidence rectangles of text-layer values and glyph
// boxes (PageText) use it. Display space: the crop box as shown, turned
// clockwise by the page's rotation, in points at 72 dpi, origin at the top
// left, y growing downwards; renders and pointer positions use it. OCR
// rectangles hold fractions of the media box with the origin at the lower
// left.
//
// Plain values and pure functions; any thread.
#pragma once

#include "DocumentKit/PageText.h"
#include "VelbroCore/DocumentText.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace velbro {

struct PagePoint {
  double x = 0;
  double y = 0;
};

struct PageGeometry {
  Rect cropBox;
  int rotation = 0;  // clockwise quarter turns: 0, 90, 180 or 270
  Rect mediaBox{};

  // The displayed size in points.
  double displayWidth() const { return rotation == 90 || rotation == 270 ? cropBox.height : cropBox.width; }
  double displayHeight() const { return rotation == 90 || rotation == 270 ? cropBox.width : cropBox.height; }

  // A display-space rectangle (x, y its top-left corner) in page space
  // (x, y its lower-left corner), and back.
  Rect toPage(const Rect& display) const;
  Rect toDisplay(const Rect& page) const;
  PagePoint toPage(PagePoint display) const;
};

// An OCR rectangle (fractions of the media box, origin lower left) in page
// points.
Rect ocrRectOnPage(const Rect& fractions, const Rect& mediaBox);

// The rectangles of a range of a page's text, one per text line the range
// touches, in line order, in page space; lines of the range with no printed
// unit give none.
std::vector<Rect> lineRects(const PageText& text, std::size_t location, std::size_t length);

// The UTF-16 unit printed at a page-space point (its box includes its
// edges); none beside the text. A surrogate pair answers its first unit.
std::optional<std::size_t> characterAt(const PageText& text, PagePoint point);

// The printed unit nearest to a page-space point (0 distance inside a box),
// for selections that start or end beside the text; none on a page without
// printed units.
std::optional<std::size_t> nearestCharacter(const PageText& text, PagePoint point);

}  // namespace velbro
