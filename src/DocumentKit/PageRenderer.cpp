#include "DocumentKit/PageRenderer.h"

#include "DocumentKit/PageRaster.h"

#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <cstring>

namespace velbro {

std::optional<ColorImage> renderDisplayArea(const PDFPage& page, const Rect& area, double scale, long long maxPixels) {
  const auto size = rasterSize(area.width, area.height, scale, maxPixels);
  if (!size || !std::isfinite(area.x * scale) || !std::isfinite(area.y * scale)) return std::nullopt;
  const double left = std::floor(area.x * scale), top = std::floor(area.y * scale);
  if (std::abs(left) > 1e9 || std::abs(top) > 1e9) return std::nullopt;

  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_argb32);
  renderer.set_paper_color(0xffffffff);
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  const double dpi = 72.0 * scale;
  // rotate_0 keeps the page's own /Rotate: the page is drawn as displayed.
  const poppler::image image = renderer.render_page(&page.native(), dpi, dpi, static_cast<int>(left),
                                                    static_cast<int>(top), size->width, size->height);
  if (!image.is_valid() || image.format() != poppler::image::format_argb32 || image.width() != size->width ||
      image.height() != size->height || image.bytes_per_row() < 4 * size->width) {
    return std::nullopt;
  }
  ColorImage result;
  result.width = size->width;
  result.height = size->height;
  result.bytesPerRow = static_cast<std::size_t>(image.bytes_per_row());
  result.pixels.resize(result.bytesPerRow * static_cast<std::size_t>(result.height));
  std::memcpy(result.pixels.data(), image.const_data(), result.pixels.size());
  return result;
}

}  // namespace velbro
