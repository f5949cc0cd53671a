// Draws part of a PDF page as it is displayed (its rotation applied) into a
// colour bitmap, for the PDF viewer and the source preview. Uses the same
// poppler page, and so the same geometry, as intake's text layer.
//
// Bounded: the caller names the most pixels it will hold, and a larger
// request is refused before anything is allocated. Time cannot be bounded
// from inside poppler; callers that show a stranger's page run this on a
// worker thread and give up waiting past their own budget.
//
// Threads: a page's poppler objects are not thread-safe; render one
// document from one thread at a time. The result is a plain value.
#pragma once

#include "DocumentKit/PDFDocument.h"
#include "VelbroCore/DocumentText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velbro {

struct ColorImage {
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
  // 32-bit pixels in native byte order, 0xAARRGGBB, opaque; top row first.
  std::vector<std::uint8_t> pixels;
};

// `area` is in display space (points from the top left of the displayed
// crop box); the bitmap is area x scale, each side truncated. None when the
// area is empty or not finite, exceeds maxPixels, or poppler draws nothing
// (or PDF support is missing).
std::optional<ColorImage> renderDisplayArea(const PDFPage& page, const Rect& area, double scale, long long maxPixels);

}  // namespace velbro
