#include "DocumentKit/PageTextBuilder.h"

#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

#include <regex>

namespace velbro {
namespace {

// An unrotated A4 page: device y = 842 - page y.
const PageGeometry kA4{Rect{0, 0, 595, 842}, 0};

// A word of glyphs `advance` wide, left to right, its box from `top` down
// by `size` (device space, as the PDF library reports it).
WordBox word(std::string text, double x, double top, double size = 10, bool spaceAfter = true, double advance = 6) {
  WordBox w;
  w.text = toUtf16(text);
  for (std::size_t i = 0; i < w.text.size(); ++i) {
    if ((w.text[i] & 0xFC00) == 0xDC00) continue;  // one box per code point
    w.glyphs.push_back(Rect{x, top, advance, size});
    x += advance;
  }
  w.spaceAfter = spaceAfter;
  return w;
}

std::string textOf(const std::vector<WordBox>& words, const PageGeometry& page = kA4) {
  PageText t = buildPageText(words, page);
  EXPECT_EQ(t.text.size(), t.boxes.size());
  return toUtf8(t.text);
}

// Lines of the text with every run of two or more spaces as "|".
std::string cells(const std::string& text) { return std::regex_replace(text, std::regex(" {2,}"), "|"); }

TEST(PageTextBuilder, TableRowsAcrossColumnsAreLinesInReadingOrder) {
  // The library hands over words column by column (its text blocks).
  std::vector<WordBox> words = {
      word("Invoice", 72, 100, 10, false), word("RE-17", 72, 114, 10, false),
      word("Date", 250, 100, 10, false), word("03.04.2024", 250, 114, 10, false),
      word("Total", 400, 100, 10, false), word("12,50", 400, 114, 10, true), word("EUR", 436, 114, 10, false),
  };
  const std::string text = textOf(words);
  EXPECT_EQ(cells(text), "Invoice|Date|Total\nRE-17|03.04.2024|12,50 EUR");
  // Cells that start at one x start at one column.
  const std::size_t second = text.find('\n') + 1;
  EXPECT_EQ(text.find("Date"), text.find("03.04.2024") - second);
  EXPECT_EQ(text.find("Total"), text.find("12,50") - second);
}

TEST(PageTextBuilder, GroupsWordsByBaseline) {
  struct Case {
    const char* name;
    std::vector<WordBox> words;
    const char* text;
  };
  WordBox sup = word("2", 90, 99, 6, true, 4);  // raised by 4 of 10
  WordBox sub = word("2", 90, 105, 6, false, 4);  // lowered by 2
  const std::vector<Case> cases = {
      {"two columns, right one 0.8 lower", {word("Left", 72, 100, 10, false), word("Right", 300, 100.8, 10, false)},
       "Left|Right"},
      {"single line spacing", {word("One", 72, 100), word("Two", 72, 110)}, "One\nTwo"},
      {"overlapping but distinct lines", {word("One", 72, 100), word("Two", 72, 106)}, "One\nTwo"},
      {"superscript", {word("m", 72, 100, 10, false, 18), sup, word("zum", 100, 100)}, "m2 zum"},
      {"subscript", {word("H", 72, 100, 10, false, 18), sub, word("O", 94, 100, 10, false)}, "H2O"},
      {"a big heading beside two small lines: the second stays below",
       {word("ACME", 72, 100, 24, false, 14), word("Invoice", 300, 104, 9), word("1", 350, 104, 9, false),
        word("Date", 300, 115, 9), word("03.04.", 330, 115, 9, false)},
       "ACME|Invoice 1\nDate 03.04."},
      {"a big title beside a name does not take the smaller line below the name",
       {word("Bill", 42, 38, 20, false, 10), word("Summit", 447, 37, 14, true, 9),
        word("Joinery", 514, 37, 14, false, 8), word("Ironwood", 357, 53.4, 9.5, false, 5)},
       "Bill|Summit Joinery\nIronwood"},
  };
  for (const Case& c : cases) EXPECT_EQ(cells(textOf(c.words)), c.text) << c.name;
}

TEST(PageTextBuilder, SpacesBetweenWords) {
  struct Case {
    const char* name;
    std::vector<WordBox> words;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"printed space", {word("Net", 72, 100, 10, true), word("amount", 93, 100)}, "Net amount"},
      {"touching words, another font", {word("Total", 72, 100, 10, false), word(":", 102, 100)}, "Total:"},
      {"gap without a printed space", {word("A", 72, 100, 10, false), word("B", 81, 100)}, "A B"},
      {"wide gap", {word("Total", 72, 100, 10, true), word("9", 115, 100)}, "Total|9"},
  };
  for (const Case& c : cases) EXPECT_EQ(cells(textOf(c.words)), c.text) << c.name;
}

TEST(PageTextBuilder, EveryUnitKeepsItsGlyphBoxInPagePoints) {
  // "Ab" at device x 72, top 100: page y runs from 842 - 110 to 842 - 100.
  PageText t = buildPageText({word("Ab", 72, 100), word("\U0001D400\u00A0c", 90, 100, 10, false)}, kA4);
  ASSERT_EQ(t.text, u"Ab \U0001D400 c");
  ASSERT_EQ(t.boxes.size(), t.text.size());
  EXPECT_EQ(t.rect(0, 1), (Rect{72, 732, 6, 10}));
  EXPECT_EQ(t.rect(0, 2), (Rect{72, 732, 12, 10}));
  // Both halves of a surrogate pair carry the glyph's box.
  EXPECT_EQ(t.rect(3, 1), (Rect{90, 732, 6, 10}));
  EXPECT_EQ(t.rect(4, 1), (Rect{90, 732, 6, 10}));
  // The no-break space is a space now and adds nothing to a rectangle.
  EXPECT_EQ(t.rect(5, 1), std::nullopt);
  EXPECT_EQ(t.rect(1, 6), (Rect{78, 732, 30, 10}));
}

TEST(PageTextBuilder, LigaturesBecomeTheirLettersEachWithAShareOfTheBox) {
  PageText office = buildPageText({word("O\uFB03ce", 72, 100)}, kA4);
  EXPECT_EQ(office.text, u"Office");
  ASSERT_EQ(office.boxes.size(), 6u);
  // The ligature's box, 78 to 84, in thirds; the letters around it keep theirs.
  const float edges[] = {72, 78, 80, 82, 84, 90};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(office.boxes[i].x0, edges[i], 0.01) << i;
    EXPECT_NEAR(office.boxes[i].x1, edges[i + 1], 0.01) << i;
  }

  // Every ligature, and the cut along each reading direction: device boxes
  // of the two letters of "ﬁ" (a 10 x 12 box at 100, 200), in reading order.
  EXPECT_EQ(toUtf8(buildPageText({word("\uFB00\uFB01\uFB02\uFB03\uFB04\uFB05\uFB06", 72, 100)}, kA4).text),
            "fffiflffifflstst");
  struct {
    int direction;
    Rect f, i;
  } cases[] = {
      {0, {100, 200, 5, 12}, {105, 200, 5, 12}},
      {1, {100, 200, 10, 6}, {100, 206, 10, 6}},
      {2, {105, 200, 5, 12}, {100, 200, 5, 12}},
      {3, {100, 206, 10, 6}, {100, 200, 10, 6}},
  };
  for (const auto& c : cases) {
    WordBox w;
    w.text = u"\uFB01";
    w.glyphs = {Rect{100, 200, 10, 12}};
    w.rotation = c.direction;
    PageText t = buildPageText({w}, kA4);
    ASSERT_EQ(t.text, u"fi") << c.direction;
    const Rect expected[] = {c.f, c.i};
    for (std::size_t k = 0; k < 2; ++k) {
      // Device space has y down; page points have it up from 842.
      EXPECT_NEAR(t.boxes[k].x0, expected[k].x, 0.01) << c.direction << k;
      EXPECT_NEAR(t.boxes[k].x1, expected[k].x + expected[k].width, 0.01) << c.direction << k;
      EXPECT_NEAR(t.boxes[k].y1, 842 - expected[k].y, 0.01) << c.direction << k;
      EXPECT_NEAR(t.boxes[k].y0, 842 - expected[k].y - expected[k].height, 0.01) << c.direction << k;
    }
  }
}

TEST(PageTextBuilder, RectOfRanges) {
  PageText t = buildPageText({word("One", 72, 100), word("Two", 72, 120, 10, false)}, kA4);
  ASSERT_EQ(t.text, u"One\nTwo");
  EXPECT_EQ(t.rect(0, 7), (Rect{72, 712, 18, 30}));  // across the line feed
  EXPECT_EQ(t.rect(3, 1), std::nullopt);            // the line feed alone
  EXPECT_EQ(t.rect(2, 0), std::nullopt);            // empty range
  EXPECT_EQ(t.rect(7, 1), std::nullopt);            // past the end
  EXPECT_EQ(t.rect(6, 100), (Rect{84, 712, 6, 10})); // clipped to the text
  EXPECT_EQ(buildPageText({}, kA4).text, u"");
}

TEST(PageTextBuilder, RotatedPagesMapBackToUnrotatedPagePoints) {
  // "Hello" in Courier 12 at page (100, 300) on a page whose crop box is
  // [50 100 450 700], as poppler 22.12 reports it for each /Rotate.
  struct Case {
    int rotation;
    int direction;
    Rect device;
  };
  const std::vector<Case> cases = {
      {0, 0, {50, 392.45, 36, 9.43}},
      {90, 1, {198.12, 50, 9.43, 36}},
      {180, 2, {314, 198.12, 36, 9.43}},
      {270, 3, {392.45, 314, 9.43, 36}},
  };
  for (const Case& c : cases) {
    WordBox w;
    w.text = u"Hello";
    w.rotation = c.direction;
    for (int i = 0; i < 5; ++i) {
      Rect g = c.device;
      const double step = 7.2 * i;
      if (c.direction == 0) g.x += step, g.width = 7.2;
      if (c.direction == 1) g.y += step, g.height = 7.2;
      if (c.direction == 2) g.x = c.device.x + c.device.width - step - 7.2, g.width = 7.2;
      if (c.direction == 3) g.y = c.device.y + c.device.height - step - 7.2, g.height = 7.2;
      w.glyphs.push_back(g);
    }
    PageText t = buildPageText({w}, PageGeometry{Rect{50, 100, 400, 600}, c.rotation});
    EXPECT_EQ(t.text, u"Hello") << c.rotation;
    const Rect r = *t.rect(0, 5);
    EXPECT_NEAR(r.x, 100, 0.01) << c.rotation;
    EXPECT_NEAR(r.width, 36, 0.01) << c.rotation;
    EXPECT_NEAR(r.y, 298.12, 0.01) << c.rotation;
    EXPECT_NEAR(r.height, 9.43, 0.01) << c.rotation;
    EXPECT_NEAR(t.rect(0, 1)->x, 100, 0.01) << "first glyph on the left, rotation " << c.rotation;
  }
}

TEST(PageTextBuilder, VerticalTextReadsInItsOwnDirection) {
  // Text running top to bottom on the displayed page: the line furthest
  // right comes first, and words run downwards.
  auto down = [](std::string text, double x, double top) {
    WordBox w = word(std::move(text), 0, 0);
    for (std::size_t i = 0; i < w.glyphs.size(); ++i) w.glyphs[i] = Rect{x, top + 6.0 * static_cast<double>(i), 10, 6};
    w.rotation = 1;
    return w;
  };
  const std::string text = textOf({down("two", 480, 72), down("one", 500, 72), down("more", 500, 100)});
  EXPECT_EQ(text, "one more\ntwo");
  // Against the page's direction, a word stands on a line of its own: a tall
  // vertical stamp does not pull the lines beside it into one.
  EXPECT_EQ(textOf({word("One", 72, 100), word("Two", 100, 120), down("DRAFT", 300, 90)}), "One\nDRAFT\nTwo");
}

TEST(PageTextBuilder, SqueezedGlyphsCannotPadAPageWithMillionsOfSpaces) {
  // Glyphs drawn at a hundredth of their width make the grid's character a
  // few hundredths of a point, so one gap across the page was tens of
  // thousands of spaces, line after line (a 3 KB file gave 14 million units).
  std::vector<WordBox> words;
  for (int i = 0; i < 400; ++i) {
    const double top = 2.0 * i;
    words.push_back(word("a", 1, top, 3, false, 0.03));
    words.push_back(word("b", 590, top, 3, false, 0.03));
  }
  // So far right that the grid column is beyond any integer.
  words.push_back(word("c", 1, 900, 3, false, 0.03));
  words.push_back(word("d", 1e20, 900, 3, false, 0.03));
  const PageText t = buildPageText(words, PageGeometry{Rect{0, 0, 1e21, 1000}, 0});
  ASSERT_EQ(t.text.size(), t.boxes.size());
  EXPECT_LT(t.text.size(), 4096 + 16 * 802 + 3 * 802);
  // Every line still reads as two cells.
  EXPECT_EQ(cells(toUtf8(t.text)).substr(0, 8), "a|b\na|b\n");
  EXPECT_NE(toUtf8(t.text).find("c  "), std::string::npos);
}

}  // namespace
}  // namespace velbro
