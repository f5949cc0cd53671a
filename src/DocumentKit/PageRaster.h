// Pixel sizes for rendering PDF pages. Internal to DocumentKit; pure and
// thread-safe.
#pragma once

#include <optional>

namespace velbro {

struct PixelSize {
  int width = 0;
  int height = 0;

  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The bitmap size for a box of the given size in points at `scale` pixels
// per point, each side truncated toward zero. None when a side is not
// finite, is below one pixel or beyond int, or the pixel count exceeds
// maxPixels.
std::optional<PixelSize> rasterSize(double widthPoints, double heightPoints, double scale, long long maxPixels);

}  // namespace velbro
