// OCRService::render, readAgain and the raster size they rely on.
#include <algorithm>
#include <cmath>
#include <limits>

#include "DocumentKit/DigitInk.h"
#include "DocumentKit/MarkInk.h"
#include "DocumentKit/OCRService.h"
#include "DocumentKit/PDFModule.h"
#include "DocumentKit/PageRaster.h"
#include "DocumentKit/RecognitionLanguages.h"
#include "DocumentKit/TesseractEngine.h"
#include "DocumentKit/TesseractEnginePool.h"
#include "VelbroCore/Text.h"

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

// The renderer's gray pixels as recognition takes them.
GrayImage grayImageOf(pdfmodule::Pixels&& pixels, double dpi) {
  GrayImage image;
  image.width = pixels.width;
  image.height = pixels.height;
  image.bytesPerRow = pixels.bytesPerRow;
  image.pixels = std::move(pixels.data);
  image.pixelsPerInch = dpi;
  return image;
}

}  // namespace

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

  GrayImage result = grayImageOf(std::move(*pixels), dpi);
  result.pageArea = Rect{(crop.x - media.x) / media.width, (crop.y - media.y) / media.height,
                         crop.width / media.width, crop.height / media.height};
  return result;
}

namespace {

std::vector<RecognizedWord> readLine(const std::vector<std::string>& languages, const GrayImage& image) {
  const std::string models = tesseractLanguages(languages, supportedRecognitionLanguages());
  auto lease = TesseractEnginePool::shared().lease(tesseractDataPath(), models);
  std::vector<RecognizedWord> words = lease.engine().readLine(image);
  lease.giveBack();
  return words;
}

}  // namespace

void eraseRules(GrayImage& image) {
  // A line's area takes in half its height above and below, and with it a
  // table's rule or a total's underline: recognition reads the line and
  // the rule as one, and garbles both. No stroke of a letter runs four
  // times the area's height; a rule does. A gap of a pixel or two is a
  // scan's speck in it.
  constexpr int kDark = 160, kGap = 2;
  const int longest = 4 * image.height;
  if (image.width <= longest) return;
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
    int start = -1, lastDark = -1;
    auto close = [&] {
      if (start >= 0 && lastDark - start + 1 >= longest) std::fill(row + start, row + lastDark + 1, std::uint8_t{255});
      start = -1;
    };
    for (int x = 0; x < image.width; ++x) {
      if (row[x] >= kDark) {
        if (start >= 0 && x - lastDark > kGap) close();
        continue;
      }
      if (start < 0) start = x;
      lastDark = x;
    }
    close();
  }
}

std::vector<OCRService::Observation> OCRService::readAgain(const poppler::page& page, const Rect& area,
                                                          std::optional<double> scale) const {
  const double checkScale = scale.value_or(this->checkScale);
  const pdfmodule::Functions* pdf = pdfmodule::functions();
  if (!pdf) return {};
  const PageGeometry geometry = pdf->geometry(page);
  const Rect& media = geometry.mediaBox;
  const Rect& crop = geometry.cropBox;
  if (!(media.width > 0) || !(media.height > 0) || !(checkScale > 0)) return {};
  // The part in points of the crop box's drawing, top left first; the pixel
  // grid is the crop box's, as render() draws it.
  const double left = std::max(media.x + area.x * media.width, crop.x);
  const double right = std::min(media.x + (area.x + area.width) * media.width, crop.x + crop.width);
  const double top = std::min(media.y + (area.y + area.height) * media.height, crop.y + crop.height);
  const double bottom = std::max(media.y + area.y * media.height, crop.y);
  if (!(right > left) || !(top > bottom)) return {};
  const double x = std::floor((left - crop.x) * checkScale), y = std::floor((crop.y + crop.height - top) * checkScale);
  const auto size = rasterSize(right - left, top - bottom, checkScale, kMaxCheckedPixels);
  if (!size || !std::isfinite(x) || !std::isfinite(y) || x > std::numeric_limits<int>::max() ||
      y > std::numeric_limits<int>::max()) {
    return {};
  }
  const double dpi = 72.0 * checkScale;
  auto draw = [&](double from, PixelSize drawn) {
    return pdf->render(page, {.dpi = dpi, .x = static_cast<int>(x), .y = static_cast<int>(from), .width = drawn.width,
                              .height = drawn.height, .rotation = (360 - geometry.rotation) % 360, .gray = true});
  };
  // The ink is looked at in the part widened by its own height above and
  // below: a part cut tight around a line's words (between close lines of
  // small print) leaves no room above them where a mark would stand, and
  // recognition is still given the part alone, cut from the widened one
  // (one grid; drawing the page once is the cost that counts on a scan).
  // The neighbours' ink in the widened part can make a letter only unsure
  // or marked, never plain.
  const double pad = top - bottom;
  const double wideTop = std::min(top + pad, crop.y + crop.height);
  const double wideBottom = std::max(bottom - pad, crop.y);
  const double wideY = std::floor((crop.y + crop.height - wideTop) * checkScale);
  const auto wideSize = rasterSize(right - left, wideTop - wideBottom, checkScale, 3 * kMaxCheckedPixels);
  std::optional<GrayImage> wide;
  if (wideSize && wideSize->width == size->width && wideY <= y) {
    if (std::optional<pdfmodule::Pixels> widePixels = draw(wideY, *wideSize)) {
      wide = grayImageOf(std::move(*widePixels), dpi);
    }
  }
  GrayImage image;
  if (wide && y + size->height <= wideY + wide->height) {
    const std::size_t first = static_cast<std::size_t>(y - wideY) * wide->bytesPerRow;
    image.width = wide->width;
    image.height = size->height;
    image.bytesPerRow = wide->bytesPerRow;
    image.pixelsPerInch = wide->pixelsPerInch;
    image.pixels.assign(wide->pixels.begin() + static_cast<std::ptrdiff_t>(first),
                        wide->pixels.begin() +
                            static_cast<std::ptrdiff_t>(first + wide->bytesPerRow * static_cast<std::size_t>(size->height)));
  } else {
    std::optional<pdfmodule::Pixels> pixels = draw(y, *size);
    if (!pixels) return {};
    image = grayImageOf(std::move(*pixels), dpi);
  }
  GrayImage plain = image;
  eraseRules(plain);
  std::vector<RecognizedWord> words = shared().run([&] { return readLine(languages, plain); });
  const int shift = wide ? static_cast<int>(y - wideY) : 0;
  std::vector<MarkInk::Letter> letters;
  for (const RecognizedWord& w : words) {
    for (const RecognizedGlyph& g : w.glyphs) {
      letters.push_back({toUtf16(g.text), g.left, g.top + shift, g.right, g.bottom + shift, w.left, w.right});
    }
  }
  const std::vector<MarkInk::Verdict> inks = MarkInk::read(wide ? *wide : image, letters);
  // Widths are measured with the rules erased: an underline would join the
  // characters' columns.
  std::vector<MarkInk::Letter> tight = letters;
  for (MarkInk::Letter& l : tight) {
    l.top -= shift;
    l.bottom -= shift;
  }
  std::vector<bool> letterInks = DigitInk::likeLetters(plain, tight);
  const std::vector<bool> tailInks = DigitInk::unlikeTails(plain, tight);
  for (std::size_t i = 0; i < letterInks.size(); ++i) letterInks[i] = letterInks[i] || tailInks[i];
  std::vector<bool> ownInks = DigitInk::roundLetters(plain, tight);
  const std::vector<bool> unlikeInks = DigitInk::unlikeDigits(plain, tight);
  const std::vector<bool> roundInks = DigitInk::roundTops(plain, tight);
  const std::vector<bool> zeroInks = DigitInk::digitZeros(plain, tight);
  for (std::size_t i = 0; i < ownInks.size(); ++i) {
    ownInks[i] = ownInks[i] || unlikeInks[i] || roundInks[i] || zeroInks[i];
  }
  std::size_t letter = 0;
  // Boxes onto the page: the image covers [left, right] x [bottom, top].
  std::vector<Observation> out;
  for (const RecognizedWord& w : words) {
    const double wx = left + w.left / checkScale, wy = top - w.bottom / checkScale;
    out.push_back(Observation{toUtf16(w.text),
                              Rect{(wx - media.x) / media.width, (wy - media.y) / media.height,
                                   (w.right - w.left) / checkScale / media.width,
                                   (w.bottom - w.top) / checkScale / media.height},
                              std::clamp(static_cast<double>(w.confidence) / 100.0, 0.0, 1.0)});
    for (const RecognizedGlyph& g : w.glyphs) {
      Glyph glyph{toUtf16(g.text), std::clamp(static_cast<double>(g.confidence) / 100.0, 0.0, 1.0), {},
                  inks[letter] == MarkInk::Verdict::plain, inks[letter] == MarkInk::Verdict::marked,
                  letterInks[letter], ownInks[letter], inks[letter] == MarkInk::Verdict::asRead,
                  inks[letter] == MarkInk::Verdict::umlaut};
      ++letter;
      for (const auto& [text, weight] : g.rivals) {
        glyph.rivals.emplace_back(toUtf16(text), std::clamp(static_cast<double>(weight) / 100.0, 0.0, 1.0));
      }
      out.back().glyphs.push_back(std::move(glyph));
    }
  }
  return out;
}

}  // namespace velbro
