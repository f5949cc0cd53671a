/*
 * Computes the bounding rectangle of a range of a page's text by joining the glyph boxes of its
 * units, leaving out units without a box and white space.
 */
#include "DocumentKit/PageText.h"

#include "VelbroCore/Text.h"

#include <algorithm>

namespace velbro {

std::optional<Rect> PageText::rect(std::size_t location, std::size_t length) const {
  // Text and boxes are read only up to the shorter of the two.
  const std::size_t size = std::min(text.size(), boxes.size());
  if (location >= size) return std::nullopt;
  const std::size_t end = location + std::min(length, size - location);
  bool any = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (std::size_t i = location; i < end; ++i) {
    const GlyphBox& b = boxes[i];
    // Surrogate halves are never white space; their pair shares one box.
    if (!b.present() || isWhiteSpace(text[i])) continue;
    if (!any) {
      x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
      any = true;
    } else {
      x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0);
      x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
    }
  }
  if (!any) return std::nullopt;
  // Width and height are taken in double. Example: boxes (10,20,15,30) and (15,20,22,30) give
  // Rect{10,20,12,10}.
  return Rect{x0, y0, static_cast<double>(x1) - x0, static_cast<double>(y1) - y0};
}

}  // namespace velbro
