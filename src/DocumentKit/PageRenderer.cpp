/*
 * Renders a display-space area of a page into a colour bitmap. It scales the area to pixels and
 * checks the size and the origin before anything is drawn. It then calls the PDF module's render
 * function and moves the module's bitmap into a ColorImage.
 */
#include "DocumentKit/PageRenderer.h"

#include "DocumentKit/PDFModule.h"
#include "DocumentKit/PageRaster.h"

#include <cmath>

namespace velbro {

std::optional<ColorImage> renderDisplayArea(const PDFPage& page, const Rect& area, double scale, long long maxPixels) {
  const auto size = rasterSize(area.width, area.height, scale, maxPixels);
  if (!size || !std::isfinite(area.x * scale) || !std::isfinite(area.y * scale)) return std::nullopt;
  // Example: area.x 10.3 at scale 2 gives left 20.
  const double left = std::floor(area.x * scale), top = std::floor(area.y * scale);
  // Keeps the origin well within int before the casts below.
  if (std::abs(left) > 1e9 || std::abs(top) > 1e9) return std::nullopt;

  const pdfmodule::Functions* pdf = pdfmodule::functions();
  if (!pdf) return std::nullopt;
  // Rotation 0 keeps the page's own /Rotate: the page is drawn as displayed.
  std::optional<pdfmodule::Pixels> pixels =
      pdf->render(page.native(), {.dpi = 72.0 * scale, .x = static_cast<int>(left), .y = static_cast<int>(top),
                                  .width = size->width, .height = size->height});
  if (!pixels) return std::nullopt;
  ColorImage result;
  result.width = pixels->width;
  result.height = pixels->height;
  result.bytesPerRow = pixels->bytesPerRow;
  // The buffer is moved rather than copied.
  result.pixels = std::move(pixels->data);
  return result;
}

}  // namespace velbro
