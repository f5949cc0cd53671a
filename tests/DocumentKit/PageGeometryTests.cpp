/*
 * Tests the mapping between page space and display space that PageGeometry performs, for every
 * rotation. Page space is PDF points with y upward inside the crop box; display space has y
 * downward. The same file covers the conversion of OCR fractions, line rectangles and hit tests
 * over a PageText, agreement between the viewer's page text and intake's sections, and
 * renderDisplayArea's pixel cap and ink placement. twoLines builds a small PageText by hand so
 * that glyph positions are known exactly.
 */
#include "DocumentKit/PageGeometry.h"
#include "DocumentKit/PageRenderer.h"
#include "support/Fixtures.h"

#include "DocumentKit/DocumentLoader.h"
#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velbro {
namespace {

void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
  EXPECT_NEAR(actual.width, expected.width, 1e-9) << what;
  EXPECT_NEAR(actual.height, expected.height, 1e-9) << what;
}

TEST(PageGeometry, DisplayAndPageSpaceMapBothWaysForEveryRotation) {
  // A value near the top-left corner of a crop box that does not start at 0.
  const Rect crop{20, 30, 400, 600};
  const Rect onPage{40, 590, 60, 10};
  const struct {
    int rotation;
    Rect display;
  } cases[] = {
      {0, Rect{20, 30, 60, 10}},     // x from the left, y from the top
      {90, Rect{560, 20, 10, 60}},   // the page's top is now on the right
      {180, Rect{320, 560, 60, 10}},
      {270, Rect{30, 320, 10, 60}},
  };
  for (const auto& c : cases) {
    const PageGeometry g{crop, c.rotation, Rect{0, 0, 500, 700}};
    const std::string what = "rotation " + std::to_string(c.rotation);
    expectRect(g.toDisplay(onPage), c.display, what);
    // Mapping back from display space must give the original rectangle.
    expectRect(g.toPage(g.toDisplay(onPage)), onPage, what);
  }
  // At 90 degrees the display width is the crop box's height.
  EXPECT_EQ((PageGeometry{crop, 90, {}}.displayWidth()), 600);
}

TEST(PageGeometry, OcrFractionsAreMediaBoxFractionsFromTheLowerLeft) {
  // Fractions are measured from the media box's lower-left corner: x = 10 + 0.5 x 600 = 310, y =
  // 20 + 0.25 x 800 = 220, width 0.1 x 600 = 60, height 0.02 x 800 = 16.
  expectRect(ocrRectOnPage(Rect{0.5, 0.25, 0.1, 0.02}, Rect{10, 20, 600, 800}), Rect{310, 220, 60, 16}, "ocr");
}

PageText twoLines() {
  // "Total 12\nDue 3": glyphs 10 points wide, lines at y 700 and 680.
  PageText t;
  t.text = u"Total 12\nDue 3";
  float x = 50;
  float y = 700;
  for (char16_t c : t.text) {
    if (c == u'\n') {
      // The newline and spaces get an empty GlyphBox, which marks a character that is printed
      // nowhere.
      t.boxes.push_back(GlyphBox{});
      x = 50, y = 680;
      continue;
    }
    t.boxes.push_back(c == u' ' ? GlyphBox{} : GlyphBox{x, y, x + 10, y + 12});
    x += 10;
  }
  return t;
}

TEST(PageGeometry, LineRectsGiveOneRectanglePerTextLine) {
  const PageText t = twoLines();
  // Indices 6..11 are "12\nDue". "12" covers x 110..130 on the first line and "Due" covers x
  // 50..80 on the second, so the newline splits the range into two rectangles.
  const std::vector<Rect> rects = lineRects(t, 6, 6);  // "12\nDue"
  ASSERT_EQ(rects.size(), 2u);
  expectRect(rects[0], Rect{110, 700, 20, 12}, "first line");
  expectRect(rects[1], Rect{50, 680, 30, 12}, "second line");
  EXPECT_TRUE(lineRects(t, 5, 1).empty()) << "a space alone is printed nowhere";
  // A range starting past the end of the text yields no rectangles.
  EXPECT_TRUE(lineRects(t, 40, 2).empty());
}

TEST(PageGeometry, CharacterAtIncludesBoxEdgesAndNearestFindsTheLine) {
  const PageText t = twoLines();
  EXPECT_EQ(characterAt(t, PagePoint{110, 700}), 6u);
  // (120, 706) lies on the edge shared by "1" (110..120) and "2" (120..130).
  EXPECT_EQ(characterAt(t, PagePoint{120, 706}), 6u) << "the shared edge answers the first box";
  // x 105 falls in the space at index 5, between "Total", which ends at 100, and "12", which
  // starts at 110.
  EXPECT_FALSE(characterAt(t, PagePoint{105, 706})) << "the space between words has no box";
  EXPECT_EQ(nearestCharacter(t, PagePoint{300, 705}), 7u) << "beyond the line's end: its last character";
  // y 681 lies on the second line, and x 0 is left of it, so the nearest character is its first,
  // "D" at index 9.
  EXPECT_EQ(nearestCharacter(t, PagePoint{0, 681}), 9u);
  EXPECT_FALSE(nearestCharacter(PageText{}, PagePoint{0, 0}));
}

// The viewer reads pages through PDFDocument; intake builds the sections
// through the same pass. Were they apart, evidence would land on wrong words.
TEST(PageGeometry, ViewerPageTextEqualsIntakeSectionTextCharacterForCharacter) {
  // OCR is turned off so that every section comes from the text layer that the viewer reads too.
  for (const char* name : {"e2e/english-invoice.pdf", "pdf/columns.pdf", "pdf/ligatures.pdf", "pdf/nbsp.pdf"}) {
    const std::string file = fixtures::path(name);
    DocumentLoader loader;
    loader.ocrEnabled = false;
    const auto loaded = loader.load(file);
    const auto viewer = PDFDocument::openFile(file);
    ASSERT_EQ(static_cast<std::size_t>(viewer->pageCount()), loaded->text().sections.size()) << name;
    for (const TextSection& section : loaded->text().sections) {
      ASSERT_TRUE(section.page) << name;
      EXPECT_EQ(viewer->page(*section.page - 1)->text().text, section.text) << name << " " << section.id;
    }
  }
}

std::shared_ptr<const PDFPage> firstPage(const std::string& name) {
  // Every document opened here is kept for the rest of the test program.
  static std::vector<std::shared_ptr<PDFDocument>> keep;
  keep.push_back(PDFDocument::openFile(fixtures::path(name)));
  return keep.back()->page(0);
}

// The ink inside an area of a rendered page at scale 1, as display points.
std::optional<Rect> inkIn(const ColorImage& image, const Rect& area) {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  for (int y = std::max(0, int(area.y)); y < std::min(image.height, int(area.y + area.height)); ++y) {
    for (int x = std::max(0, int(area.x)); x < std::min(image.width, int(area.x + area.width)); ++x) {
      const std::uint8_t* p = &image.pixels[static_cast<std::size_t>(y) * image.bytesPerRow + 4 * static_cast<std::size_t>(x)];
      if (p[0] < 128 && p[1] < 128 && p[2] < 128) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return std::nullopt;
  return Rect{double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

TEST(PageRenderer, ThePrintedValueLiesInsideItsTextRectangle) {
  for (const char* name : {"e2e/english-invoice.pdf", "pdf/rotated.pdf"}) {
    const auto page = firstPage(name);
    const PageGeometry& g = page->geometry();
    const auto image = renderDisplayArea(*page, Rect{0, 0, g.displayWidth(), g.displayHeight()}, 1, 10'000'000);
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->width, static_cast<int>(g.displayWidth())) << name;
    // Every word's rectangle holds ink, and the ink around it stays inside.
    const std::u16string& text = page->text().text;
    std::size_t checked = 0;
    for (std::size_t start = 0; start < text.size(); ++start) {
      // Starts only at the first character of a word: white space is skipped, as is any character
      // that follows a non-space.
      if (isWhiteSpace(text[start]) || (start > 0 && !isWhiteSpace(text[start - 1]))) continue;
      std::size_t end = start;
      while (end < text.size() && !isWhiteSpace(text[end])) ++end;
      const auto r = page->text().rect(start, end - start);
      if (!r) continue;
      const Rect d = g.toDisplay(*r);
      // A margin of 2 points on each side and 1 above and below catches ink that spills past the
      // rectangle. The checks then allow 1.5 points of spill horizontally.
      const Rect around{d.x - 2, d.y - 1, d.width + 4, d.height + 2};
      const auto ink = inkIn(*image, around);
      ASSERT_TRUE(ink) << name << ": no ink for " << toUtf8(text.substr(start, end - start));
      EXPECT_GE(ink->x, d.x - 1.5) << name << " " << toUtf8(text.substr(start, end - start));
      EXPECT_LE(ink->x + ink->width, d.x + d.width + 1.5) << name << " " << toUtf8(text.substr(start, end - start));
      ++checked;
    }
    // At least four words must have been checked, so a page with no rectangles cannot pass without
    // checking anything.
    EXPECT_GT(checked, 3u) << name;
  }
}

TEST(PageRenderer, RefusesABitmapBeyondTheCapBeforeDrawing) {
  const auto page = firstPage("e2e/english-invoice.pdf");
  // 595 x 842 = 500,990 pixels, just over the 500,000 cap. A zero width is refused, and 1e300 x
  // 1e10 overflows.
  EXPECT_FALSE(renderDisplayArea(*page, Rect{0, 0, 595, 842}, 1, 500'000));
  EXPECT_FALSE(renderDisplayArea(*page, Rect{0, 0, 0, 842}, 1, 10'000'000));
  EXPECT_FALSE(renderDisplayArea(*page, Rect{0, 0, 1e300, 842}, 1e10, 10'000'000));
  // A 100 x 50 point area at scale 2 gives exactly 200 x 100 pixels.
  const auto slice = renderDisplayArea(*page, Rect{100, 200, 100, 50}, 2, 10'000'000);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->width, 200);
  EXPECT_EQ(slice->height, 100);
}

}  // namespace
}  // namespace velbro
