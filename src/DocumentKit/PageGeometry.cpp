/*
 * Converts rectangles between display space and page space for the four rotations, and finds the
 * printed unit at or near a page point. toPage and toDisplay invert each other for each rotation;
 * both work on corner coordinates measured from the crop box. lineRects, characterAt and
 * nearestCharacter scan a PageText's boxes. The two point lookups skip anything printed() rejects,
 * so spaces, line feeds and the second halves of surrogate pairs never answer a point.
 */
#include "DocumentKit/PageGeometry.h"

#include "VelbroCore/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velbro {

Rect PageGeometry::toPage(const Rect& r) const {
  const double cx0 = cropBox.x, cy0 = cropBox.y;
  const double cx1 = cx0 + cropBox.width, cy1 = cy0 + cropBox.height;
  const double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  double a, b, c, d;  // page x0, y0, x1, y1
  switch (rotation) {
    // Width and height swap: with crop box (0,0,612,792), the display rect (50,100,20,10) becomes
    // a=100, b=50, c=110, d=70, that is Rect{100,50,10,20}.
    case 90: a = y0 + cx0, b = x0 + cy0, c = y1 + cx0, d = x1 + cy0; break;
    case 180: a = cx1 - x1, b = y0 + cy0, c = cx1 - x0, d = y1 + cy0; break;
    case 270: a = cx1 - y1, b = cy1 - x1, c = cx1 - y0, d = cy1 - x0; break;
    // Any rotation other than 90, 180 or 270 is read as 0. Example: crop box (0,0,612,792) and
    // display rect (100,50,20,10) give b=792-60=732, so Rect{100,732,20,10}; y flips because
    // display y grows downwards.
    default: a = x0 + cx0, b = cy1 - y1, c = x1 + cx0, d = cy1 - y0; break;
  }
  return Rect{a, b, c - a, d - b};
}

Rect PageGeometry::toDisplay(const Rect& r) const {
  const double cx0 = cropBox.x, cy0 = cropBox.y;
  const double cx1 = cx0 + cropBox.width, cy1 = cy0 + cropBox.height;
  const double a = r.x, b = r.y, c = r.x + r.width, d = r.y + r.height;
  double x0, y0, x1, y1;
  switch (rotation) {
    case 90: y0 = a - cx0, y1 = c - cx0, x0 = b - cy0, x1 = d - cy0; break;
    case 180: x0 = cx1 - c, x1 = cx1 - a, y0 = b - cy0, y1 = d - cy0; break;
    case 270: y0 = cx1 - c, y1 = cx1 - a, x0 = cy1 - d, x1 = cy1 - b; break;
    default: x0 = a - cx0, x1 = c - cx0, y0 = cy1 - d, y1 = cy1 - b; break;
  }
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// A point is a zero-size rectangle, whose lower-left corner in page space is the point itself.
PagePoint PageGeometry::toPage(PagePoint p) const {
  const Rect r = toPage(Rect{p.x, p.y, 0, 0});
  return PagePoint{r.x, r.y};
}

// Example: fractions (0.1,0.2,0.5,0.1) of the media box (0,0,600,800) give Rect{60,160,300,80};
// the box's own origin is added.
Rect ocrRectOnPage(const Rect& f, const Rect& box) {
  return Rect{box.x + f.x * box.width, box.y + f.y * box.height, f.width * box.width, f.height * box.height};
}

std::vector<Rect> lineRects(const PageText& text, std::size_t location, std::size_t length) {
  std::vector<Rect> rects;
  const std::size_t size = text.text.size();
  if (location >= size) return rects;
  // Taking the smaller of length and size - location before adding keeps a huge length from
  // wrapping past the end.
  const std::size_t end = location + std::min(length, size - location);
  std::size_t start = location;
  while (start < end) {
    std::size_t stop = start;
    while (stop < end && text.text[stop] != u'\n') ++stop;
    if (auto r = text.rect(start, stop - start)) rects.push_back(*r);
    // Steps over the line feed. Empty segments between consecutive line feeds give no rect,
    // because rect finds no printed unit in them.
    start = stop + 1;
  }
  return rects;
}

namespace {

bool printed(const PageText& text, std::size_t i) {
  // The last test drops low surrogates, so a pair answers with its first unit.
  return i < text.boxes.size() && text.boxes[i].present() && !isWhiteSpace(text.text[i]) &&
         (text.text[i] & 0xFC00) != 0xDC00;
}

}  // namespace

std::optional<std::size_t> characterAt(const PageText& text, PagePoint p) {
  const std::size_t size = std::min(text.text.size(), text.boxes.size());
  for (std::size_t i = 0; i < size; ++i) {
    if (!printed(text, i)) continue;
    const GlyphBox& b = text.boxes[i];
    // Boxes include their edges; where boxes overlap, the earliest unit in text order wins.
    if (p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> nearestCharacter(const PageText& text, PagePoint p) {
  const std::size_t size = std::min(text.text.size(), text.boxes.size());
  std::optional<std::size_t> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < size; ++i) {
    if (!printed(text, i)) continue;
    const GlyphBox& b = text.boxes[i];
    const double dx = std::max({0.0, b.x0 - p.x, p.x - b.x1});
    const double dy = std::max({0.0, b.y0 - p.y, p.y - b.y1});
    // Lines lie apart vertically: being on the line counts more than being near in x.
    const double distance = dx + 4 * dy;
    // Strict less keeps the earlier unit on ties. Example: 3 pt left of a box on the line scores
    // 3, and 1 pt above another box scores 4, so the first wins.
    if (distance < bestDistance) bestDistance = distance, best = i;
  }
  return best;
}

}  // namespace velbro
