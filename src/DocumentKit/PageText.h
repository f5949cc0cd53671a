// The text layer of one PDF page together with the printed box of every
// UTF-16 unit of that text, so that any range of the page's text (and so of
// its text-layer section, which has the same offsets) maps back to the area
// where it is printed.
//
// A PageText is a plain value: built once (PageTextBuilder), then only read;
// any number of threads may read one at the same time.
#pragma once

#include "VelbroCore/DocumentText.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velbro {

// The box of one printed UTF-16 unit in PDF page points: the page's own
// (unrotated) coordinate space with the origin at the lower left. Floats keep
// a page's boxes small; page coordinates need no more than 0.01 pt.
struct GlyphBox {
  float x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // x1 < x0: no box

  bool present() const { return x1 >= x0; }
  friend bool operator==(const GlyphBox&, const GlyphBox&) = default;
};

struct PageText {
  std::u16string text;
  // One entry per UTF-16 unit of text. The spaces and line feeds that the
  // layout put between words were never printed and have no box.
  std::vector<GlyphBox> boxes;

  // The smallest rectangle around the printed, non-white-space units of the
  // range [location, location + length) (clipped to the text); nothing when
  // the range holds no such unit.
  std::optional<Rect> rect(std::size_t location, std::size_t length) const;
};

}  // namespace velbro
