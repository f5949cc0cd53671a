// OCRService::render and the raster size it relies on.
#include <cmath>
#include <limits>

#include "DocumentKit/OCRService.h"
#include "DocumentKit/PDFModule.h"
#include "DocumentKit/PageRaster.h"

namespace velbro {

std::optional<PixelSize> rasterSize(double widthPoints, double heightPoints, double scale, long long maxPixels) {
  const double width = std::trunc(widthPoints * scale);
  const double height = std::trunc(heightPoints * scale);
  constexpr double kIntMax = std::numeric_limits<int>::max();
  if (!std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
  if (width < 1 || height < 1 || width > kIntMax || height > kIntMax) return std::nullopt;
  if (width * height > static_cast<double>(maxPixels)) return std::nullopt;
  return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<GrayImage> OCRService::render(const poppler::page& page) const {
  const pdfmodule::Functions* pdf = pdfmodule::functions();
  if (!pdf) return std::nullopt;
  // The boxes in default user space, before /Rotate.
  const PageGeometry geometry = pdf->geometry(page);
  const Rect& media = geometry.mediaBox;
  const Rect& crop = geometry.cropBox;
  if (!rasterSize(media.width, media.height, scale, std::numeric_limits<long long>::max())) return std::nullopt;
  // poppler's renderer draws the crop box (already clipped to the media box),
  // so that is what is allocated and capped.
  const auto size = rasterSize(crop.width, crop.height, scale, kMaxRenderedPixels);
  if (!size) return std::nullopt;

  const double dpi = 72.0 * scale;
  // An explicit slice makes the size exactly the truncated one; poppler's
  // full-page size rounds. poppler adds the page's own /Rotate to the
  // rotation it is given; the opposite turn draws the page as stored.
  std::optional<pdfmodule::Pixels> pixels = pdf->render(
      page, {.dpi = dpi, .width = size->width, .height = size->height, .rotation = (360 - geometry.rotation) % 360,
             .gray = true});
  if (!pixels) return std::nullopt;

  GrayImage result;
  result.width = pixels->width;
  result.height = pixels->height;
  result.bytesPerRow = pixels->bytesPerRow;
  result.pixels = std::move(pixels->data);
  result.pixelsPerInch = dpi;
  result.pageArea = Rect{(crop.x - media.x) / media.width, (crop.y - media.y) / media.height,
                         crop.width / media.width, crop.height / media.height};
  return result;
}

}  // namespace velbro
