/*
 * Tests three parts of the OCR path: rasterSize, which turns a page size and scale into a bitmap
 * size or refuses it; render, which draws a page into one grey channel; and eraseRules, which
 * whitens long horizontal rules in a line's area. Pages are tiny hand-written PDFs from makePdf,
 * opened through OpenPdf, which keeps each page it hands out. A page that cannot be drawn reaches
 * the caller of recognize as DocumentError::unreadable. After each such failure the shared service
 * must report no running job.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/OCRService.h"
#include "DocumentKit/PageRaster.h"
#include "OCRTestSupport.h"

namespace velbro {
namespace {

using ocrtest::makePdf;
using ocrtest::OpenPdf;
using ocrtest::TestPage;

// Non-finite values feed the size and scale checks, which must refuse them rather than produce a
// bitmap.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bounding box of the dark pixels, in pixels (left, top, right, bottom
// inclusive); all -1 when the image is blank.
struct Ink {
  int left = -1, top = -1, right = -1, bottom = -1;
  friend bool operator==(const Ink&, const Ink&) = default;
};

// Scans rows top to bottom, reading each row through bytesPerRow so padding bytes are never looked
// at. Because y only grows, top is fixed at the first dark row and bottom is simply the last dark
// row seen.
Ink inkOf(const GrayImage& image) {
  Ink ink;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Values of 128 and above count as paper; the rule's grey 40 and the bar's 0 both count as
      // ink.
      if (image.pixels[static_cast<std::size_t>(y) * image.bytesPerRow + static_cast<std::size_t>(x)] >= 128) continue;
      if (ink.left < 0 || x < ink.left) ink.left = x;
      if (ink.top < 0) ink.top = y;
      ink.right = std::max(ink.right, x);
      ink.bottom = y;
    }
  }
  return ink;
}

// A line's area with a rule drawn across row `ruleRow` from `from` to `to`
// (gaps of `gap` pixels every 50) and a letter's bar 30 pixels wide on row 10.
GrayImage lineArea(int ruleRow, int from, int to, int gap) {
  // A white 400 x 40 area. The rows are 404 bytes, so each row has four padding bytes past the
  // width, and the checks below compare only the first width bytes of a row.
  GrayImage image;
  image.width = 400;
  image.height = 40;
  image.bytesPerRow = 404;  // padded rows
  image.pixels.assign(image.bytesPerRow * static_cast<std::size_t>(image.height), 255);
  auto at = [&](int x, int y) -> std::uint8_t& {
    return image.pixels[static_cast<std::size_t>(y) * image.bytesPerRow + static_cast<std::size_t>(x)];
  };
  // With a gap g, the pixels where x % 50 < g stay white: a gap of 2 leaves two white pixels every
  // 50.
  for (int x = from; x < to; ++x) at(x, ruleRow) = (gap > 0 && x % 50 < gap) ? 255 : 40;
  // The letter's bar covers x 20..49 of row 10 and must survive every case.
  for (int x = 20; x < 50; ++x) at(x, 10) = 0;
  return image;
}

// The area is 40 pixels high, so a partial rule needs at least 160 pixels: 100..260 is exactly 160
// and is erased, while 100..250 is 150 and stays.
TEST(OCRServiceRender, RulesCutIntoALinesAreaAreErasedAndItsLettersKept) {
  struct Case {
    const char* what;
    int from, to, gap;
    bool erased;
  };
  const Case cases[] = {
      {"a rule across the area", 0, 400, 0, true},
      {"a rule with a scan's specks in it", 0, 400, 2, true},
      {"a rule over part of the area, four times its height", 100, 260, 0, true},
      {"a stroke shorter than four times the height", 100, 250, 0, false},
      {"dashes three pixels apart are no rule", 0, 400, 3, false},
  };
  for (const Case& c : cases) {
    GrayImage image = lineArea(30, c.from, c.to, c.gap);
    const GrayImage before = image;
    eraseRules(image);
    // Copies only the visible width of row y, leaving out the padding.
    const auto row = [&](const GrayImage& i, int y) {
      return std::vector<std::uint8_t>(i.pixels.begin() + static_cast<std::ptrdiff_t>(y * i.bytesPerRow),
                                       i.pixels.begin() + static_cast<std::ptrdiff_t>(y * i.bytesPerRow + i.width));
    };
    EXPECT_EQ(row(image, 10), row(before, 10)) << c.what;
    if (c.erased) {
      EXPECT_EQ(row(image, 30), std::vector<std::uint8_t>(400, 255)) << c.what;
    } else {
      EXPECT_EQ(row(image, 30), row(before, 30)) << c.what;
    }
  }
  // An area too narrow to hold a rule keeps its ink.
  GrayImage narrow = lineArea(30, 0, 400, 0);
  // The width is shrunk to 150 but bytesPerRow stays 404, so the rule runs past the width in the
  // buffer. Inside the image it is 150 pixels, under 4 x 40, and every byte of the buffer must be
  // left as it was.
  narrow.width = 150;
  const GrayImage before = narrow;
  eraseRules(narrow);
  EXPECT_EQ(narrow.pixels, before.pixels);
}

TEST(PageRaster, SizesTruncateAndRejectWhatCannotBeABitmap) {
  struct Case {
    double width, height, scale;
    long long maxPixels;
    std::optional<PixelSize> size;
  };
  // Each dimension is truncated separately: 595.2756 x 2.5 = 1488.19 gives 1488, and 841.8898 x
  // 2.5 = 2104.72 gives 2104. In the 0.3 case, 0.75 truncates to 0 and is refused. In the 1e300
  // case the products overflow to infinity. The 6000 x 10000 case holds exactly 60,000,000 pixels,
  // and the cap admits it.
  const Case cases[] = {
      {595, 842, 2.5, 60'000'000, PixelSize{1487, 2105}},  // 1487.5 truncates
      {595.2756, 841.8898, 2.5, 60'000'000, PixelSize{1488, 2104}},
      {0.4, 842, 2.5, 60'000'000, PixelSize{1, 2105}},
      {0.3, 842, 2.5, 60'000'000, std::nullopt},  // below one pixel
      {0, 842, 2.5, 60'000'000, std::nullopt},
      {-595, 842, 2.5, 60'000'000, std::nullopt},
      {595, 842, 0, 60'000'000, std::nullopt},
      {595, 842, -1, 60'000'000, std::nullopt},
      {595, 842, kInf, 60'000'000, std::nullopt},
      {595, 842, kNaN, 60'000'000, std::nullopt},
      {kInf, 842, 1, 60'000'000, std::nullopt},
      {1e300, 1e300, 1e300, 60'000'000, std::nullopt},
      {3e9, 1, 1, std::numeric_limits<long long>::max(), std::nullopt},  // wider than int
      {6000, 10000, 1, 60'000'000, PixelSize{6000, 10000}},               // exactly the cap
      {6000, 10000.1, 1, 60'000'000, PixelSize{6000, 10000}},
      {6001, 10000, 1, 60'000'000, std::nullopt},  // 60,010,000 pixels
  };
  for (const Case& c : cases) {
    // Compares optionals, so a size where nullopt is expected, or the reverse, fails as well.
    EXPECT_EQ(rasterSize(c.width, c.height, c.scale, c.maxPixels), c.size)
        << c.width << " x " << c.height << " at " << c.scale;
  }
}

TEST(OCRServiceRender, PageRendersAtScaleInOneGreyChannelOnWhite) {
  OpenPdf pdf(makePdf(TestPage().media("0 0 595 842").draw("0 g 100 700 50 50 re f")));
  // With the default scale, 595 x 842 points become 1487 x 2105 pixels, which is 2.5 pixels per
  // point (180 per inch). Without a crop box, pageArea is the whole media box.
  const auto image = OCRService().render(pdf.page(0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1487);
  EXPECT_EQ(image->height, 2105);
  EXPECT_GE(image->bytesPerRow, 1487u);
  EXPECT_EQ(image->pixels.size(), image->bytesPerRow * 2105);
  EXPECT_DOUBLE_EQ(image->pixelsPerInch, 180);
  EXPECT_EQ(image->pageArea, (Rect{0, 0, 1, 1}));
  EXPECT_EQ(image->pixels[0], 255);
  // The square spans x 100..150 and y 700..750 points: from the top, 92..142.
  EXPECT_EQ(inkOf(*image), (Ink{250, 230, 374, 354}));
}

// /Rotate is not applied, so each rotated page must match the upright page in size and in where
// its ink lies.
TEST(OCRServiceRender, RotatedPageIsRenderedAsStored) {
  const std::string content = "0 g 100 700 50 50 re f";
  OpenPdf upright(makePdf(TestPage().draw(content)));
  const auto expected = OCRService().render(upright.page(0));
  ASSERT_TRUE(expected);
  for (int rotate : {90, 180, 270}) {
    OpenPdf pdf(makePdf(TestPage().rotation(rotate).draw(content)));
    const auto image = OCRService().render(pdf.page(0));
    ASSERT_TRUE(image) << rotate;
    EXPECT_EQ(image->width, expected->width) << rotate;
    EXPECT_EQ(image->height, expected->height) << rotate;
    EXPECT_EQ(inkOf(*image), inkOf(*expected)) << rotate;
  }
}

// poppler draws the crop box, not the media box: the image covers the crop
// box, and pageArea places it in the media box so that line rectangles stay
// fractions of the media box.
TEST(OCRServiceRender, CropBoxIsDrawnAndPlacedInTheMediaBox) {
  // At scale 1 the 400 x 500 crop box gives a 400 x 500 image. Its pageArea is the crop's
  // lower-left corner and size as fractions of the 600 x 800 media box.
  OpenPdf pdf(makePdf(TestPage().media("0 0 600 800").crop("100 200 500 700").draw("0 g 150 250 50 50 re f")));
  OCRService service;
  service.scale = 1;
  const auto image = service.render(pdf.page(0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 400);
  EXPECT_EQ(image->height, 500);
  EXPECT_NEAR(image->pageArea.x, 100.0 / 600, 1e-12);
  EXPECT_NEAR(image->pageArea.y, 200.0 / 800, 1e-12);
  EXPECT_NEAR(image->pageArea.width, 400.0 / 600, 1e-12);
  EXPECT_NEAR(image->pageArea.height, 500.0 / 800, 1e-12);
  // The square spans x 150..200 points, which is 50..99 from the crop's left edge. It spans y
  // 250..300, which is 400..449 down from the crop's top edge at 700.
  EXPECT_EQ(inkOf(*image), (Ink{50, 400, 99, 449}));
}

TEST(OCRServiceRender, PagesThatCannotBeRenderedFailAsUnreadable) {
  struct Case {
    const char* what;
    TestPage page;
    double scale;
  };
  // 14400 x 2.5 = 36000 per side gives about 1.3 billion pixels. 3100 x 2.5 = 7750 per side gives
  // 60,062,500, just over the cap.
  const Case cases[] = {
      {"zero-width media box", TestPage().media("0 0 0 842"), 2.5},
      {"1.3 billion pixels", TestPage().media("0 0 14400 14400"), 2.5},
      {"just over the cap", TestPage().media("0 0 3100 3100"), 2.5},  // 7750 x 7750 = 60.06 million pixels
      {"infinite scale", TestPage(), kInf},
      {"not-a-number scale", TestPage(), kNaN},
      {"zero scale", TestPage(), 0},
  };
  for (const Case& c : cases) {
    OpenPdf pdf(makePdf(c.page));
    OCRService service;
    service.scale = c.scale;
    try {
      // recognize must throw. Reaching the next line means no error was raised, and the catch
      // block checks the exact message, which carries the page number 3.
      service.recognize(pdf.page(0), "page:3", 3);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const DocumentError& error) {
      EXPECT_EQ(error, DocumentError::unreadable("page 3 could not be rendered")) << c.what;
    }
    EXPECT_EQ(OCRService::shared().running(), 0) << c.what;
  }
}

// The cap applies to what is drawn: a vast media box with a small crop box
// renders the crop box instead of failing.
TEST(OCRServiceRender, SmallCropBoxOfAVastMediaBoxRenders) {
  // At 2.5 the media box would be 75000 pixels on each side. The crop box alone is drawn, so the
  // image is the usual 1487 x 2105.
  OpenPdf pdf(makePdf(TestPage().media("0 0 30000 30000").crop("0 0 595 842")));
  const auto image = OCRService().render(pdf.page(0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 1487);
  EXPECT_EQ(image->height, 2105);
}

}  // namespace
}  // namespace velbro
