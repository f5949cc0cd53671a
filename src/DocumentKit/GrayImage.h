// An 8-bit grey bitmap of (part of) a PDF page, as OCRService renders it and
// hands it to text recognition. A plain value: it owns its pixels and may be
// copied and passed between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VelbroCore/DocumentText.h"

namespace velbro {

struct GrayImage {
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;        // at least width; rows may be padded
  std::vector<std::uint8_t> pixels;   // bytesPerRow * height, top row first, 0 black, 255 white
  double pixelsPerInch = 0;           // 0 when unknown
  // The part of the page's media box the image shows, in fractions of the
  // media box with the origin at the lower left; the whole box by default.
  Rect pageArea{0, 0, 1, 1};
};

}  // namespace velbro
