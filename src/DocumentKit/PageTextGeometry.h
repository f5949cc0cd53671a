// Answers the rectangle of a UTF-16 range of one PDF page's text, in page
// points with the origin at the lower left. Implemented by the text layer's
// pages; held by loaded documents for their text-layer sections.
#pragma once

#include "VelbroCore/DocumentText.h"

#include <cstddef>
#include <optional>

namespace velbro {

class PageTextGeometry {
 public:
  virtual ~PageTextGeometry() = default;
  // No value when the range covers no printed character.
  virtual std::optional<Rect> rect(std::size_t location, std::size_t length) const = 0;
};

}  // namespace velbro
