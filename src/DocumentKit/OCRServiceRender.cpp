// OCRService::render and the raster size it relies on.
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "DocumentKit/OCRService.h"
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

namespace {

// poppler adds the page's own /Rotate to the rotation it is given; asking for
// the opposite turn draws the page as stored.
poppler::rotation_enum cancellingRotation(poppler::page::orientation_enum orientation) {
  switch (orientation) {
    case poppler::page::landscape: return poppler::rotate_270;      // /Rotate 90
    case poppler::page::upside_down: return poppler::rotate_180;    // /Rotate 180
    case poppler::page::seascape: return poppler::rotate_90;        // /Rotate 270
    case poppler::page::portrait: break;
  }
  return poppler::rotate_0;
}

}  // namespace

std::optional<GrayImage> OCRService::render(const poppler::page& page) const {
  // page_rect gives the boxes in default user space, before /Rotate.
  const poppler::rectf media = page.page_rect(poppler::media_box);
  const poppler::rectf crop = page.page_rect(poppler::crop_box);
  if (!rasterSize(media.width(), media.height(), scale, std::numeric_limits<long long>::max())) return std::nullopt;
  // poppler's renderer draws the crop box (already clipped to the media box),
  // so that is what is allocated and capped.
  const auto size = rasterSize(crop.width(), crop.height(), scale, kMaxRenderedPixels);
  if (!size) return std::nullopt;

  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_paper_color(0xffffffff);
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  const double dpi = 72.0 * scale;
  // An explicit slice makes the size exactly the truncated one; poppler's
  // full-page size rounds.
  const poppler::image image =
      renderer.render_page(&page, dpi, dpi, 0, 0, size->width, size->height, cancellingRotation(page.orientation()));
  if (!image.is_valid() || image.format() != poppler::image::format_gray8 || image.width() != size->width ||
      image.height() != size->height || image.bytes_per_row() < size->width) {
    return std::nullopt;
  }

  GrayImage result;
  result.width = size->width;
  result.height = size->height;
  result.bytesPerRow = static_cast<std::size_t>(image.bytes_per_row());
  result.pixels.resize(result.bytesPerRow * static_cast<std::size_t>(result.height));
  std::memcpy(result.pixels.data(), image.const_data(), result.pixels.size());
  result.pixelsPerInch = dpi;
  result.pageArea = Rect{(crop.x() - media.x()) / media.width(), (crop.y() - media.y()) / media.height(),
                         crop.width() / media.width(), crop.height() / media.height()};
  return result;
}

}  // namespace velbro
