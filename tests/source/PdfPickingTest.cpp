#include "app/source/PdfPicking.h"

#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using pdfsource::PageRef;

// A made-up text page: one glyph 6 points wide per character, lines 20
// points apart from y 700 downwards.
PageText textPage(const std::u16string& text) {
  PageText t;
  t.text = text;
  float x = 40, y = 700;
  for (char16_t c : text) {
    if (c == u'\n') {
      t.boxes.push_back(GlyphBox{});
      x = 40, y -= 20;
      continue;
    }
    t.boxes.push_back(c == u' ' ? GlyphBox{} : GlyphBox{x, y, x + 6, y + 10});
    x += 6;
  }
  return t;
}

const PageGeometry kLetter{Rect{0, 0, 612, 792}, 0, Rect{0, 0, 612, 792}};

// Sizes are powers of two so that every fraction below is exact.
const PageGeometry kSquare{Rect{0, 0, 1024, 1024}, 0, Rect{0, 0, 1024, 1024}};

TextSection ocrSection() {
  // The recognised line "Total 100.00" (12 units) runs across x 1/8 to 1/2
  // of the page, y 1/2 to 17/32; one unit is 1/32 of the page wide.
  TextSection s;
  s.id = "page:1";
  s.page = 1;
  s.origin = TextOrigin::ocr;
  s.text = u"Invoice\nTotal 100.00";
  s.ocrLines.push_back(OCRLine(u"Invoice", 0, 7, 0.9, Rect{0.125, 0.75, 0.25, 0.03125}));
  s.ocrLines.push_back(OCRLine(u"Total 100.00", 8, 12, 0.9, Rect{0.125, 0.5, 0.375, 0.03125}));
  return s;
}

TEST(PdfPicking, ClickOnAScannedLinePicksByItsShareOfTheLineEdgesIncluded) {
  const PageText empty;
  const PageRef page{1, kSquare, empty};
  const std::vector<TextSection> sections{ocrSection()};
  const double y = 528;  // inside the line
  // The right edge still hits the line: offset 8 + 12, the end of "100.00".
  auto right = pdfsource::pick(page, PagePoint{512, y}, sections);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->pick.raw, "100.00");
  EXPECT_EQ(right->pick.location, 14u);
  ASSERT_TRUE(right->ocrRect);
  EXPECT_EQ(*right->ocrRect, (Rect{0.125, 0.5, 0.375, 0.03125}));
  EXPECT_EQ(*right->rect, (Rect{128, 512, 384, 32})) << "the flash covers the whole line in page points";

  // 5.5 units along round up to offset 14, the start of "100.00"; 5.25 round
  // down to 13, the end of "Total", which is no value token.
  EXPECT_TRUE(pdfsource::pick(page, PagePoint{128 + 5.5 * 32, y}, sections));
  EXPECT_FALSE(pdfsource::pick(page, PagePoint{128 + 5.25 * 32, y}, sections));
  EXPECT_FALSE(pdfsource::pick(page, PagePoint{513, y}, sections)) << "right of the line";
  EXPECT_FALSE(pdfsource::pick(page, PagePoint{300, 100}, sections)) << "below every line";

  const Evidence e = pdfsource::evidence(*right, 1);
  EXPECT_EQ(e.origin, TextOrigin::ocr);
  EXPECT_EQ(e.section, "page:1");
  EXPECT_EQ(e.rect, right->ocrRect);
  EXPECT_EQ(e.sourceText, "100.00");
}

TEST(PdfPicking, ClickOnATextPagePicksTheTokenUnderTheGlyph) {
  const PageText text = textPage(u"Invoice INV-2044\nTotal 1,250.00");
  const PageRef page{2, kLetter, text};
  // Glyph 25 is the "2" of 1,250.00 on the second line (y 680).
  auto hit = pdfsource::pick(page, PagePoint{40 + 8 * 6 + 3, 685}, {});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->pick.raw, "1,250.00");
  EXPECT_FALSE(hit->ocrRect);
  ASSERT_TRUE(hit->rect);
  EXPECT_EQ(*hit->rect, (Rect{40 + 6 * 6, 680, 8 * 6, 10}));
  const Evidence e = pdfsource::evidence(*hit, 2);
  EXPECT_EQ(e.origin, TextOrigin::textLayer);
  EXPECT_EQ(e.page, 2);
  EXPECT_EQ(e.location, 23u);
  EXPECT_FALSE(pdfsource::pick(page, PagePoint{500, 685}, {})) << "beside the text";
  const auto atEnd = pdfsource::pickAt(page, text.text.size(), {});
  ASSERT_TRUE(atEnd) << "the caret just after the last token picks it";
  EXPECT_EQ(atEnd->pick.raw, "1,250.00");
}

TEST(PdfPicking, SelectionsAreTrimmedAndBoundedAndOnScansKeepTheirLinesRectangles) {
  const std::u16string body = u"  Total\u00A0due \n";
  const PageText text = textPage(body + std::u16string(400, u'x'));
  const PageRef page{1, kLetter, text};
  auto trimmed = pdfsource::selection(page, 0, body.size(), {});
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->location, 2u);
  EXPECT_EQ(trimmed->length, 9u);
  EXPECT_EQ(trimmed->sourceText, "Total\u00A0due");
  EXPECT_EQ(trimmed->section, "page:1");
  EXPECT_EQ(trimmed->origin, TextOrigin::textLayer);
  EXPECT_FALSE(trimmed->rect);

  const std::size_t x0 = body.size();
  EXPECT_TRUE(pdfsource::selection(page, x0, x0 + 300, {})) << "300 units are allowed";
  EXPECT_FALSE(pdfsource::selection(page, x0, x0 + 301, {})) << "301 are not";
  EXPECT_FALSE(pdfsource::selection(page, 0, 2, {})) << "white space only";
  EXPECT_FALSE(pdfsource::selection(page, 5, 5, {}));
  EXPECT_FALSE(pdfsource::selection(page, 0, text.text.size() + 1, {}));

  // On a scanned page: the recognised text, with the rectangle of the lines it touches.
  const PageText scan = pdfsource::scanText(ocrSection(), kSquare.mediaBox);
  const PageRef scanned{1, kSquare, scan};
  const auto total = pdfsource::selection(scanned, 8, 13, {ocrSection()});
  ASSERT_TRUE(total);
  EXPECT_EQ(total->sourceText, "Total");
  EXPECT_EQ(total->origin, TextOrigin::ocr);
  EXPECT_EQ(total->rect, (Rect{0.125, 0.5, 0.375, 0.03125}));
  const auto both = pdfsource::selection(scanned, 0, 20, {ocrSection()});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->rect, (Rect{0.125, 0.5, 0.375, 0.28125}));
}

// A scanned page's recognised text as page text: each unit of a line boxed
// by its share of the line; the caret picks, and steps a line, on it.
TEST(PdfPicking, AScannedPagesTextIsBoxedByItsLinesAndPickedAtTheCaret) {
  const std::vector<TextSection> sections{ocrSection()};
  const PageText scan = pdfsource::scanText(sections[0], kSquare.mediaBox);
  EXPECT_EQ(scan.text, sections[0].text);
  ASSERT_EQ(scan.boxes.size(), scan.text.size());
  EXPECT_EQ(scan.boxes[8], (GlyphBox{128, 512, 160, 544})) << "the T of Total: 1/32 of the page";
  EXPECT_FALSE(scan.boxes[7].present()) << "the line feed between the lines";
  const PageRef page{1, kSquare, scan};

  const struct {
    std::size_t offset;
    std::optional<std::string> raw;
  } picks[] = {{14, "100.00"}, {17, "100.00"}, {20, "100.00"}, {7, std::nullopt}, {9, std::nullopt}};
  for (const auto& c : picks) {
    const auto pick = pdfsource::pickAt(page, c.offset, sections);
    EXPECT_EQ(pick ? std::optional(pick->pick.raw) : std::nullopt, c.raw) << c.offset;
    if (pick) {
      EXPECT_EQ(pick->ocrRect, (Rect{0.125, 0.5, 0.375, 0.03125}));
    }
  }
  // From the v of "Invoice" down to the unit of "Total 100.00" beneath it, and back.
  EXPECT_EQ(pdfsource::lineStep(page, 2, true), 10u);
  EXPECT_EQ(pdfsource::lineStep(page, 10, false), 2u);
  EXPECT_FALSE(pdfsource::lineStep(page, 10, true));
  // In from the page before or after: the edge line's unit nearest the
  // caret's place across, without one the line's first.
  EXPECT_EQ(pdfsource::edgeLine(page, true, pdfsource::caretX(page, 10)), 2u);
  EXPECT_EQ(pdfsource::edgeLine(page, true, std::nullopt), 0u);
  EXPECT_EQ(pdfsource::edgeLine(page, false, std::nullopt), 8u);
}

TEST(PdfPicking, HighlightsFollowTheEvidenceOrigin) {
  const PageText text = textPage(u"Total\n1,250.00");
  const PageGeometry shifted{Rect{0, 0, 600, 800}, 0, Rect{10, 20, 600, 800}};
  const PageRef page{1, shifted, text};
  Evidence e;
  e.section = "page:1";
  e.page = 1;
  e.location = 0;
  e.length = 14;
  e.origin = TextOrigin::textLayer;
  EXPECT_EQ(pdfsource::highlightRects(e, page).size(), 2u) << "two lines, two rectangles";
  e.origin = TextOrigin::ocr;
  e.rect = Rect{0.5, 0.5, 0.1, 0.1};
  const auto ocr = pdfsource::highlightRects(e, page);
  ASSERT_EQ(ocr.size(), 1u);
  EXPECT_EQ(ocr[0], (Rect{310, 420, 60, 80})) << "fractions of the media box, which starts at (10, 20)";
  e.rect.reset();
  EXPECT_TRUE(pdfsource::highlightRects(e, page).empty());
  e.origin = TextOrigin::mime;
  EXPECT_TRUE(pdfsource::highlightRects(e, page).empty());
}

}  // namespace
}  // namespace velbro
