#include "DocumentKit/MarkInk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelbroCore/Text.h"

namespace velbro {
namespace {

// A line of block letters on white: short letters 20 pixels high on a
// baseline at y 60, 14 wide and 8 apart; "l", "i" and "t" a 4-pixel stem,
// "l" reaching up to the capitals' height. Marks are drawn where asked.
struct Page {
  static constexpr int kBase = 60, kXHeight = 20, kCap = 28;
  GrayImage image;
  std::vector<MarkInk::Letter> letters;
  int x = 10;

  Page() {
    image.width = 400;
    image.height = 100;
    image.bytesPerRow = 400;
    image.pixels.assign(400 * 100, 255);
  }
  void fill(int left, int top, int right, int bottom, std::uint8_t value = 0) {
    for (int y = top; y < bottom; ++y) {
      for (int col = left; col < right; ++col) image.pixels[static_cast<std::size_t>(y * 400 + col)] = value;
    }
  }
  // Adds a letter, read as `read` where given; `mark` draws a mark's ink
  // (two dots 3 pixels wide for an umlaut; a wide cap for a circumflex, or
  // a narrow "peak" of two strokes, "broken" where they part at the top).
  void add(char16_t c, const std::string& mark = "", char16_t read = 0) {
    const bool stem = c == u'i' || c == u'l' || c == u'I' || c == u't';
    const int width = stem ? 4 : 14;
    const bool tall = c == u'l' || c == u'I' || (c >= u'A' && c <= u'Z');
    const int top = kBase - (tall ? kCap : kXHeight);
    fill(x, top, x + width, kBase);
    if (c == u'i' && mark != "dotless") fill(x, kBase - kXHeight - 8, x + 4, kBase - kXHeight - 4);
    if (mark == "umlaut") {
      fill(x + 2, top - 8, x + 5, top - 4);
      fill(x + 9, top - 8, x + 12, top - 4);
    } else if (mark == "circumflex") {
      fill(x - 5, top - 10, x + width + 5, top - 7);
    } else if (mark == "cedilla") {
      fill(x + 5, kBase + 2, x + 9, kBase + 6);
    } else if (mark == "speck") {
      image.pixels[static_cast<std::size_t>((top - 6) * 400 + x + 7)] = 150;
    } else if (mark == "peak" || mark == "broken" || mark == "acute") {
      for (int k = 0; k < 5; ++k) {
        fill(x + 2 + k, top - 6 - k, x + 4 + k, top - 4 - k);
        if (mark != "acute") fill(x + 10 - k, top - 6 - k, x + 12 - k, top - 4 - k);
      }
      if (mark == "broken") fill(x + 6, top - 12, x + 8, top - 4, 255);
    } else if (mark == "dot") {
      fill(x + width / 2 - 2, top - 8, x + width / 2 + 2, top - 4);
    } else if (mark == "breve") {
      fill(x + 2, top - 9, x + 4, top - 4);
      fill(x + 10, top - 9, x + 12, top - 4);
      fill(x + 2, top - 6, x + 12, top - 4);
    } else if (mark == "macron") {
      fill(x + 2, top - 7, x + 12, top - 5);
    } else if (mark == "tail") {
      fill(x + 5, kBase, x + 9, kBase + 6);
    }
    // Letters take their boxes from their own ink, as recognition's do.
    letters.push_back({std::u16string(1, read ? read : c), x, c == u'i' ? kBase - kXHeight - 8 : top, x + width,
                       kBase, 0, 0});
    x += width + 8;
  }
  // The letters read so far as one word.
  void word() {
    for (auto& l : letters) {
      l.wordLeft = letters.front().left;
      l.wordRight = letters.back().right;
    }
  }
};

TEST(MarkInk, ALetterIsPlainOnlyWhereItsInkShowsNoMark) {
  struct Case {
    const char* what;
    char16_t letter;
    std::string mark;
    MarkInk::Verdict verdict;
  } cases[] = {
      {"a u with nothing above it", u'u', "", MarkInk::Verdict::plain},
      {"a u whose umlaut recognition dropped", u'u', "umlaut", MarkInk::Verdict::marked},
      {"a faint speck over an o", u'o', "speck", MarkInk::Verdict::marked},
      {"an s with nothing below it", u's', "", MarkInk::Verdict::plain},
      {"an s whose cedilla recognition dropped", u's', "cedilla", MarkInk::Verdict::marked},
      {"an i showing its dot", u'i', "", MarkInk::Verdict::plain},
      {"a dotless i read as i", u'i', "dotless", MarkInk::Verdict::marked},
      // Ink beside its dot may be a neighbour's hook as well.
      {"an i under a circumflex", u'i', "circumflex", MarkInk::Verdict::unsure},
      {"a capital O with nothing above it", u'O', "", MarkInk::Verdict::plain},
      {"a capital O whose dots recognition dropped", u'O', "umlaut", MarkInk::Verdict::marked},
      {"a capital I with a dot above it", u'I', "umlaut", MarkInk::Verdict::marked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool oneWord : {false, true}) {
      SCOPED_TRACE(oneWord ? "placed by its word's ink" : "placed by its box");
      Page page;
      // Short letters and capitals around it to place the line by.
      for (char16_t n : std::u16string(u"nMn")) page.add(n);
      page.add(c.letter, c.mark);
      for (char16_t n : std::u16string(u"nHr")) page.add(n);
      if (oneWord) page.word();
      const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
      ASSERT_EQ(ink.size(), page.letters.size());
      EXPECT_EQ(ink[3], c.verdict);
      // Letters with no marked form stand as read.
      EXPECT_EQ(ink[1], MarkInk::Verdict::plain);
      EXPECT_EQ(ink[5], MarkInk::Verdict::plain);
    }
  }
}

// A letter read with its mark is as read only where its ink is that mark
// and no other: "ä" printed and "â" read, or the reverse, must never be.
TEST(MarkInk, ALetterReadWithItsMarkIsAsReadOnlyWhereItsInkIsThatMark) {
  using V = MarkInk::Verdict;
  struct Case {
    const char* what;
    char16_t printed;  // the letter drawn, under `mark`
    std::string mark;
    char16_t read;
    V verdict;
  } cases[] = {
      {"two dots over an a read as ä", u'a', "umlaut", u'ä', V::asRead},
      {"two dots over a capital O read as Ö", u'O', "umlaut", u'Ö', V::asRead},
      {"a circumflex over an a read as ä", u'a', "peak", u'ä', V::unsure},
      {"a wide circumflex over an a read as ä", u'a', "circumflex", u'ä', V::unsure},
      {"a circumflex parted at its peak read as ä", u'a', "broken", u'ä', V::unsure},
      {"an acute over an a read as ä", u'a', "acute", u'ä', V::unsure},
      {"one dot over a u read as ü", u'u', "dot", u'ü', V::unsure},
      {"a macron over a u read as ü", u'u', "macron", u'ü', V::unsure},
      {"a plain a read as ä", u'a', "", u'ä', V::unsure},
      {"two dots and a speck over a u read as ü", u'u', "umlaut+speck", u'ü', V::unsure},
      // A neighbour's arm reaching over beside the letter's own columns.
      {"two dots over a u beside a neighbour's arm", u'u', "umlaut+arm", u'ü', V::asRead},
      {"two dots over a u, an arm reaching into its columns", u'u', "umlaut+long arm", u'ü', V::unsure},
      {"a circumflex over a capital O read as Ö", u'O', "peak", u'Ö', V::unsure},
      // Recognition reads a German umlaut as a circumflex: the ink tells.
      {"two dots over an a read as â", u'a', "umlaut", u'â', V::umlaut},
      {"two dots over a capital O read as Ô", u'O', "umlaut", u'Ô', V::umlaut},
      {"a circumflex over an a read as â", u'a', "peak", u'â', V::unsure},
      {"a wide circumflex over a u read as û", u'u', "circumflex", u'û', V::unsure},
      {"a circumflex parted at its peak read as â", u'a', "broken", u'â', V::unsure},
      {"one dot over a u read as û", u'u', "dot", u'û', V::unsure},
      {"two dots and a speck over a u read as û", u'u', "umlaut+speck", u'û', V::unsure},
      {"an acute over an e read as é", u'e', "acute", u'é', V::unsure},
      {"a dotless i read as ı", u'i', "dotless", u'ı', V::asRead},
      {"a dotted i read as ı", u'i', "", u'ı', V::unsure},
      {"an l read as ı", u'l', "", u'ı', V::unsure},
      {"a capital I with its dot read as İ", u'I', "dot", u'İ', V::asRead},
      {"a plain capital I read as İ", u'I', "", u'İ', V::unsure},
      {"two dots over a capital I read as İ", u'I', "umlaut", u'İ', V::unsure},
      {"a tail hanging from an s read as ş", u's', "tail", u'ş', V::asRead},
      {"a tail hanging from a c read as ç", u'c', "tail", u'ç', V::asRead},
      {"a tail hanging from a capital S read as Ş", u'S', "tail", u'Ş', V::asRead},
      {"a comma set apart below an s read as ş", u's', "cedilla", u'ş', V::unsure},
      {"a plain s read as ş", u's', "", u'ş', V::unsure},
      {"a tail and two dots above an s read as ş", u's', "tail+umlaut", u'ş', V::unsure},
      {"a breve over a g read as ğ", u'g', "breve", u'ğ', V::asRead},
      {"a circumflex over a g read as ğ", u'g', "peak", u'ğ', V::unsure},
      {"a macron over a g read as ğ", u'g', "macron", u'ğ', V::unsure},
      {"a plain g read as ğ", u'g', "", u'ğ', V::unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool oneWord : {false, true}) {
      SCOPED_TRACE(oneWord ? "placed by its word's ink" : "placed by its box");
      Page page;
      for (char16_t n : std::u16string(u"nMn")) page.add(n);
      const std::string first = c.mark.substr(0, c.mark.find('+'));
      page.add(c.printed, first == "dotless" || c.printed != u'i' ? first : "", c.read);
      const MarkInk::Letter own = page.letters.back();
      const std::string second = c.mark.find('+') == std::string::npos ? "" : c.mark.substr(c.mark.find('+') + 1);
      const int top = own.bottom - (c.printed >= u'A' && c.printed <= u'Z' ? Page::kCap : Page::kXHeight);
      if (second == "speck") page.image.pixels[static_cast<std::size_t>((top - 10) * 400 + own.left + 7)] = 150;
      if (second == "arm" || second == "long arm") {
        page.fill(own.left - 6, top - 7, own.left + (second == "arm" ? -1 : 1), top - 5);
      }
      if (second == "umlaut") {
        page.fill(own.left + 2, top - 8, own.left + 5, top - 4);
        page.fill(own.left + 9, top - 8, own.left + 12, top - 4);
      }
      for (char16_t n : std::u16string(u"nHr")) page.add(n);
      if (oneWord) page.word();
      const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
      ASSERT_EQ(ink.size(), page.letters.size());
      EXPECT_EQ(ink[3], c.verdict);
    }
  }
  {
    SCOPED_TRACE("two dots over an a in print too small to tell their shape");
    Page page;
    for (char16_t n : std::u16string(u"nnn")) page.add(n);
    page.add(u'a', "umlaut", u'ä');
    for (char16_t n : std::u16string(u"nnn")) page.add(n);
    // Halve the picture: an x-height of 10 pixels.
    GrayImage half;
    half.width = half.bytesPerRow = 200;
    half.height = 50;
    half.pixels.assign(200 * 50, 255);
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 200; ++x) {
        half.pixels[static_cast<std::size_t>(y * 200 + x)] = page.image.pixels[static_cast<std::size_t>(2 * y * 400 + 2 * x)];
      }
    }
    for (auto& l : page.letters) {
      l.left /= 2, l.right /= 2, l.top /= 2, l.bottom /= 2;
    }
    EXPECT_EQ(MarkInk::read(half, page.letters)[3], MarkInk::Verdict::unsure);
  }
}

// A mark set close over its letter, blurred down to a row above the
// letter's top: it is whole where that row is blank, and no mark where it
// runs on into the letter.
TEST(MarkInk, AMarkSetCloseOverItsLetterIsWhole) {
  using V = MarkInk::Verdict;
  struct Case {
    const char* what;
    char16_t printed, read;
    int gap;  // blank rows between the mark and the letter's top
    V verdict;
  } cases[] = {
      {"a dot one row over a capital I read as İ", u'I', u'İ', 1, V::asRead},
      {"a dot touching a capital I read as İ", u'I', u'İ', 0, V::unsure},
      {"two dots one row over an a read as ä", u'a', u'ä', 1, V::asRead},
      {"two dots touching an a read as ä", u'a', u'ä', 0, V::unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    for (char16_t n : std::u16string(u"nMn")) page.add(n);
    page.add(c.printed, "", c.read);
    const MarkInk::Letter own = page.letters.back();
    const int foot = Page::kBase - (c.printed == u'I' ? Page::kCap : Page::kXHeight) - c.gap;
    if (c.printed == u'I') {
      page.fill(own.left, foot - 4, own.right, foot);
    } else {
      page.fill(own.left + 2, foot - 4, own.left + 5, foot);
      page.fill(own.left + 9, foot - 4, own.left + 12, foot);
    }
    for (char16_t n : std::u16string(u"nHr")) page.add(n);
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
    ASSERT_EQ(ink.size(), page.letters.size());
    EXPECT_EQ(ink[3], c.verdict);
  }
}

TEST(MarkInk, AnIBesideTheHookOfTheLetterBeforeIt) {
  struct Case {
    const char* what;
    char16_t before;
    std::string mark;
    int hookEnd;  // where the hook stops, from the i's left; past it runs into the i's columns
    MarkInk::Verdict verdict;
  } cases[] = {
      {"an f's hook over the left of an i's dot", u'f', "", -3, MarkInk::Verdict::plain},
      {"an r's arm over the left of an i's dot", u'r', "", -3, MarkInk::Verdict::plain},
      {"a hook beside a circumflex", u'f', "circumflex", -3, MarkInk::Verdict::unsure},
      {"a hook running on over a dotless i", u'f', "dotless", 2, MarkInk::Verdict::unsure},
      {"a hook touching the dot", u'f', "", 0, MarkInk::Verdict::unsure},
      {"ink beside the dot after a letter with no hook", u'n', "", -3, MarkInk::Verdict::unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    for (char16_t n : std::u16string(u"nMn")) page.add(n);
    page.add(c.before);
    const int hookFrom = page.letters.back().right;
    page.add(u'i', c.mark);
    const int iLeft = page.letters.back().left;
    page.fill(hookFrom, Page::kBase - Page::kXHeight - 8, iLeft + c.hookEnd, Page::kBase - Page::kXHeight - 4);
    for (char16_t n : std::u16string(u"nHr")) page.add(n);
    page.word();
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
    ASSERT_EQ(ink.size(), page.letters.size());
    EXPECT_EQ(ink[4], c.verdict);
  }
}

TEST(MarkInk, ALetterTheInkCannotPlaceIsUnsure) {
  {
    SCOPED_TRACE("a box over its neighbour's columns");
    Page page;
    for (char16_t n : std::u16string(u"nnun")) page.add(n);
    page.letters[2].left = page.letters[1].left + 6;
    EXPECT_EQ(MarkInk::read(page.image, page.letters)[2], MarkInk::Verdict::unsure);
  }
  {
    SCOPED_TRACE("too few short letters to place the x-height by");
    Page page;
    for (char16_t n : std::u16string(u"Hu")) page.add(n);
    EXPECT_EQ(MarkInk::read(page.image, page.letters)[1], MarkInk::Verdict::unsure);
  }
  {
    SCOPED_TRACE("a letter read with its mark");
    Page page;
    for (char16_t n : std::u16string(u"nnün")) page.add(n);
    EXPECT_EQ(MarkInk::read(page.image, page.letters)[2], MarkInk::Verdict::unsure);
  }
}

// A line set in capitals alone ("YILDIZ GIDA SANAYİ VE TİCARET LTD. ŞTİ.")
// is placed by its capitals' feet and tops. A small letter among them has
// no x-height to be measured by and stays unsure, and so do the capitals
// near it.
TEST(MarkInk, ALineOfCapitalsIsPlacedByItsCapitals) {
  using V = MarkInk::Verdict;
  struct Case {
    const char* what;
    std::u16string around;  // three letters either side
    char16_t printed;
    std::string mark;
    char16_t read;
    V verdict;
  } cases[] = {
      {"a plain O", u"MHN", u'O', "", 0, V::plain},
      {"an O whose dots recognition dropped", u"MHN", u'O', "umlaut", 0, V::marked},
      {"a plain S", u"MHN", u'S', "", 0, V::plain},
      {"an S whose cedilla recognition dropped", u"MHN", u'S', "cedilla", 0, V::marked},
      {"a plain I", u"MHN", u'I', "", 0, V::plain},
      {"an I whose dot recognition dropped", u"MHN", u'I', "dot", 0, V::marked},
      {"an I with its dot read as İ", u"MHN", u'I', "dot", u'İ', V::asRead},
      {"a plain I read as İ", u"MHN", u'I', "", u'İ', V::unsure},
      {"an S with its tail read as Ş", u"MHN", u'S', "tail", u'Ş', V::asRead},
      {"an O with two dots read as Ö", u"MHN", u'O', "umlaut", u'Ö', V::asRead},
      {"a plain O beside a small letter", u"MHn", u'O', "", 0, V::unsure},
      {"a plain O among too few capitals", u"M..", u'O', "", 0, V::unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool oneWord : {false, true}) {
      SCOPED_TRACE(oneWord ? "placed by its word's ink" : "placed by its box");
      Page page;
      const std::u16string after(c.around.rbegin(), c.around.rend());
      for (char16_t n : c.around) {
        if (n != u'.') page.add(n);
      }
      const std::size_t at = page.letters.size();
      page.add(c.printed, c.mark, c.read);
      for (char16_t n : after) {
        if (n != u'.') page.add(n);
      }
      if (oneWord) page.word();
      const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
      ASSERT_EQ(ink.size(), page.letters.size());
      EXPECT_EQ(ink[at], c.verdict);
    }
  }
}

// A capital far along its line from the letters that place it: a name's
// last word with too few short letters near it ("Haustechnik-Großhandel Roth
// KG"), or the one capital of a long word ("Großhandel"). Those farther
// along the line place it then; ink over it is no mark for sure, as a
// slight tilt may set its band over a stroke.
TEST(MarkInk, ACapitalFarFromTheLettersThatPlaceItIsPlacedByThoseFartherOn) {
  using V = MarkInk::Verdict;
  struct Case {
    const char* what;
    std::u16string line;  // the capital asked about last
    std::string mark;
    V verdict;
  } cases[] = {
      {"one short letter near a line's last capital", u"nnnHHHHHHHnHG", "", V::plain},
      {"one short letter near a line's last capital, its breve dropped", u"nnnHHHHHHHnHG", "breve", V::unsure},
      {"no other capital near among short letters", u"HnnnnnnnnnnG", "", V::plain},
      {"no other capital near among short letters, its breve dropped", u"HnnnnnnnnnnG", "breve", V::unsure},
      {"no other capital on the line", u"nnnnnnnnnnnG", "", V::unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool oneWord : {false, true}) {
      SCOPED_TRACE(oneWord ? "placed by its word's ink" : "placed by its box");
      Page page;
      for (std::size_t k = 0; k + 1 < c.line.size(); ++k) page.add(c.line[k]);
      page.add(c.line.back(), c.mark);
      if (oneWord) page.word();
      const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
      ASSERT_EQ(ink.size(), page.letters.size());
      EXPECT_EQ(ink.back(), c.verdict);
    }
  }
}

// Recognition's boxes in small print may lie half a letter off, over a
// neighbour's columns: only the word's own ink places the letter then,
// where it parts into one run of columns a letter.
TEST(MarkInk, AWordsInkPlacesLettersOfSmallPrintAndSerifs) {
  struct Case {
    const char* what;
    char16_t letter;
    std::string mark;
    bool halves;  // a "u" whose stems meet only in its last two rows
    bool serifs;  // an "i" on a slab 14 wide, 3 rows high
    MarkInk::Verdict verdict;
  } cases[] = {
      {"a u whose bowl meets the baseline only", u'u', "", true, false, MarkInk::Verdict::plain},
      {"such a u whose umlaut recognition dropped", u'u', "umlaut", true, false, MarkInk::Verdict::marked},
      {"an i on a serif's slab", u'i', "", false, true, MarkInk::Verdict::plain},
      {"a dotless i on a serif's slab", u'i', "dotless", false, true, MarkInk::Verdict::marked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    // A "t" as narrow as a stem before it, as some fonts print one.
    for (char16_t n : std::u16string(u"nMnt")) page.add(n);
    page.add(c.letter, c.mark);
    const MarkInk::Letter own = page.letters.back();
    if (c.halves) page.fill(own.left + 4, own.top, own.right - 4, Page::kBase - 2, 255);
    if (c.serifs) page.fill(own.left - 5, Page::kBase - 3, own.right + 5, Page::kBase);
    for (char16_t n : std::u16string(u"nHr")) page.add(n);
    page.letters[4].left -= 10;
    page.letters[4].right -= 10;
    page.word();
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
    ASSERT_EQ(ink.size(), page.letters.size());
    EXPECT_EQ(ink[4], c.verdict);
  }
  {
    SCOPED_TRACE("an i on a slab with two dots beside its stem");
    Page page;
    for (char16_t n : std::u16string(u"nMn")) page.add(n);
    page.add(u'i', "dotless");
    const int left = page.letters.back().left;
    page.fill(left - 5, Page::kBase - 3, left + 9, Page::kBase);
    page.fill(left - 5, Page::kBase - Page::kXHeight - 8, left - 2, Page::kBase - Page::kXHeight - 4);
    page.fill(left + 6, Page::kBase - Page::kXHeight - 8, left + 9, Page::kBase - Page::kXHeight - 4);
    for (char16_t n : std::u16string(u"nHr")) page.add(n);
    page.word();
    EXPECT_NE(MarkInk::read(page.image, page.letters)[3], MarkInk::Verdict::plain);
  }
}

// A neighbour's own columns right beside an i's stem (a t's bar touching
// it, the next letter set tight) leave that side of its dot nothing to
// look at: the other side, looked at in full, must be blank, and a mark
// that shows on both sides still shows there.
TEST(MarkInk, AnITightAgainstANeighbourIsReadByItsOtherSide) {
  struct Case {
    const char* what;
    bool tightBefore, tightAfter;
    // "", "dotless", "circumflex", "two dots" (beside a blank stem top: an
    // "ï" reads as a dotless i)
    std::string mark;
    MarkInk::Verdict verdict;
  } cases[] = {
      {"a dotted i tight against the next letter", false, true, "", MarkInk::Verdict::plain},
      {"a dotted i tight against the letter before", true, false, "", MarkInk::Verdict::plain},
      {"a dotless i tight against the next letter", false, true, "dotless", MarkInk::Verdict::marked},
      {"a dotless i tight against the letter before", true, false, "dotless", MarkInk::Verdict::marked},
      {"a circumflex over an i tight against the next letter", false, true, "circumflex", MarkInk::Verdict::unsure},
      {"a circumflex over an i tight against the letter before", true, false, "circumflex", MarkInk::Verdict::unsure},
      {"two dots over an i tight against the next letter", false, true, "two dots", MarkInk::Verdict::marked},
      {"two dots over an i tight against the letter before", true, false, "two dots", MarkInk::Verdict::marked},
      {"a dotted i tight on both sides", true, true, "", MarkInk::Verdict::unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    for (char16_t n : std::u16string(u"nMn")) page.add(n);
    // One blank column between the stem and its neighbour's ink.
    if (c.tightBefore) page.x -= 7;
    page.add(u'i', c.mark == "two dots" ? "dotless" : c.mark);
    const MarkInk::Letter own = page.letters.back();
    if (c.mark == "two dots") {
      const int top = Page::kBase - Page::kXHeight - 8, bottom = Page::kBase - Page::kXHeight - 4;
      page.fill(own.left - 5, top, own.left - 2, bottom);
      page.fill(own.right + 2, top, own.right + 5, bottom);
    }
    if (c.tightAfter) page.x -= 7;
    for (char16_t n : std::u16string(u"nHr")) page.add(n);
    page.word();
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
    ASSERT_EQ(ink.size(), page.letters.size());
    EXPECT_EQ(ink[3], c.verdict);
  }
}

// Recognition's box of a short letter may take in a neighbour's top or a
// rule below it: such boxes place no line, the others still do, and a
// letter whose own box is one of them is placed by its word's ink alone.
TEST(MarkInk, BoxesTallerThanTheLineDoNotUnplaceIt) {
  struct Case {
    const char* what;
    std::vector<std::size_t> tall;  // boxes reaching 8 pixels above the x-height
    std::string mark;
    bool word;
    MarkInk::Verdict verdict;
  } cases[] = {
      {"a plain u among tall boxes", {0, 2, 6}, "", false, MarkInk::Verdict::plain},
      {"a u whose umlaut was dropped among tall boxes", {0, 2, 6}, "umlaut", false, MarkInk::Verdict::marked},
      {"a u whose own box is tall, placed by its box", {0, 4, 6}, "", false, MarkInk::Verdict::unsure},
      {"a u whose own box is tall, placed by its word", {0, 4, 6}, "umlaut", true, MarkInk::Verdict::marked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    // Short letters all but the M (3) and the H (9).
    for (char16_t n : std::u16string(u"nanM")) page.add(n);
    page.add(u'u', c.mark);
    for (char16_t n : std::u16string(u"nenoH")) page.add(n);
    for (std::size_t k : c.tall) page.letters[k].top -= 8;
    if (c.word) page.word();
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
    ASSERT_EQ(ink.size(), page.letters.size());
    EXPECT_EQ(ink[4], c.verdict);
  }
}

// Where recognition's boxes lie a letter off, the word's ink places its
// letters still: an arm joining two letters at the x-height's top ("rs")
// parts from the next letter lower down, and a word's box that stops short
// of its first letter's back (a C's) gives way to its ink. A mark dropped
// there still shows.
TEST(MarkInk, AWordsInkPlacesLettersTouchingAtTheTopOrPastItsBox) {
  struct Case {
    const char* what;
    char16_t letter;
    std::string mark;
    bool joined;  // an r's arm reaching over to the letter at the x-height's top
    MarkInk::Verdict verdict;
  } cases[] = {
      {"an s an r's arm reaches", u's', "", true, MarkInk::Verdict::plain},
      {"such an s whose cedilla recognition dropped", u's', "cedilla", true, MarkInk::Verdict::marked},
      {"an a an r's arm reaches, its umlaut dropped", u'a', "umlaut", true, MarkInk::Verdict::marked},
      {"a C whose box stops short of its back", u'C', "", false, MarkInk::Verdict::plain},
      {"such a C whose cedilla recognition dropped", u'C', "cedilla", false, MarkInk::Verdict::marked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    for (char16_t n : std::u16string(u"nMn")) page.add(n);
    std::size_t at = 3;
    if (c.joined) {
      page.add(u'r');
      at = 4;
    } else {
      // A new word, its box beginning 5 pixels into the C's back.
      page.x += 20;
    }
    page.add(c.letter, c.mark);
    const MarkInk::Letter own = page.letters.back();
    if (c.joined) {
      page.fill(page.letters[3].right, Page::kBase - Page::kXHeight, own.left, Page::kBase - Page::kXHeight + 3);
      // Its box over the r's columns.
      page.letters[at].left -= 10;
      page.letters[at].right -= 10;
    } else {
      // The C open on the right in the middle of its height.
      page.fill(own.left + 4, own.top + 4, own.right, Page::kBase - 4, 255);
    }
    for (char16_t n : std::u16string(u"nHr")) page.add(n);
    if (c.joined) {
      page.word();
    } else {
      page.letters[at].left += 5;
      for (std::size_t k = at; k < page.letters.size(); ++k) {
        page.letters[k].wordLeft = page.letters[at].left;
        page.letters[k].wordRight = page.letters.back().right;
      }
      for (std::size_t k = 0; k < at; ++k) {
        page.letters[k].wordLeft = page.letters.front().left;
        page.letters[k].wordRight = page.letters[at - 1].right;
      }
    }
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
    ASSERT_EQ(ink.size(), page.letters.size());
    EXPECT_EQ(ink[at], c.verdict);
  }
}

// Where a word's runs of ink in the x-height's band are not one a letter,
// its letters are placed where the runs fit them one way only: a hyphen
// narrower than any letter, a "ß" parted into its stem and its bowl, an
// r's arm joining it to the next letter ("Großhandel"). A ß read for ink
// whose first part is no stem fits no way, and the next letter's box a
// letter off places nothing.
TEST(MarkInk, AWordsInkPlacesLettersPastAHyphenOrAßInTwoParts) {
  struct Case {
    const char* what;
    // "-" a hyphen, "ß" a ß parted in two, "o" an o an r's arm reaches, "B"
    // a ß read for two bowls apart
    std::u16string before;
    std::string mark;
    MarkInk::Verdict verdict;
  } cases[] = {
      {"an a after a hyphen", u"-", "", MarkInk::Verdict::plain},
      {"an a after a hyphen, its umlaut dropped", u"-", "umlaut", MarkInk::Verdict::marked},
      {"an a after a ß in two parts", u"ß", "", MarkInk::Verdict::plain},
      {"an a after a ß in two parts, its umlaut dropped", u"ß", "umlaut", MarkInk::Verdict::marked},
      {"an a after ro joined and a ß in two parts", u"roß", "", MarkInk::Verdict::plain},
      {"the same a, its umlaut dropped", u"roß", "umlaut", MarkInk::Verdict::marked},
      {"an a after a ß of two bowls", u"B", "", MarkInk::Verdict::unsure},
      {"the same a, its umlaut dropped", u"B", "umlaut", MarkInk::Verdict::unsure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    for (char16_t n : std::u16string(u"nMn")) page.add(n);
    for (char16_t b : c.before) {
      const int x = page.x;
      if (b == u'-') {
        page.fill(x, Page::kBase - 12, x + 6, Page::kBase - 9);
        page.letters.push_back({u"-", x, Page::kBase - 12, x + 6, Page::kBase - 9, 0, 0});
        page.x += 14;
      } else if (b == u'ß' || b == u'B') {
        // Its stem and its bowl, joined above the x-height; or two bowls
        // apart.
        const int top = Page::kBase - Page::kCap;
        page.fill(x, top, x + (b == u'ß' ? 4 : 12), Page::kBase);
        page.fill(x + 14, Page::kBase - 24, x + 26, Page::kBase);
        if (b == u'ß') page.fill(x, top, x + 26, top + 4);
        page.letters.push_back({u"ß", x, top, x + 26, Page::kBase, 0, 0});
        page.x += 34;
      } else {
        page.add(b);
        if (b == u'o') {
          const MarkInk::Letter& r = page.letters[page.letters.size() - 2];
          page.fill(r.right, Page::kBase - Page::kXHeight, page.letters.back().left,
                    Page::kBase - Page::kXHeight + 3);
        }
      }
    }
    const std::size_t at = page.letters.size();
    page.add(u'a', c.mark);
    // Its box over its neighbour's columns.
    page.letters[at].left -= 10;
    page.letters[at].right -= 10;
    for (char16_t n : std::u16string(u"nHn")) page.add(n);
    page.word();
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
    ASSERT_EQ(ink.size(), page.letters.size());
    EXPECT_EQ(ink[at], c.verdict);
  }
}

// An O hollow in the x-height's band parts into two runs there, as many as
// its letters where two others join ("Office"): half an O is too narrow
// to be one, and the band that holds it whole places it. Smaller print
// than the Page's: an x-height of 16.
TEST(MarkInk, HalfARoundCapitalIsNoLetter) {
  constexpr int kBase = 60, kXHeight = 16, kCap = 22;
  for (const std::string mark : {"", "umlaut"}) {
    SCOPED_TRACE(mark.empty() ? "a plain O" : "an O whose dots recognition dropped");
    GrayImage image;
    image.width = image.bytesPerRow = 300;
    image.height = 100;
    image.pixels.assign(300 * 100, 255);
    auto fill = [&](int left, int top, int right, int bottom) {
      for (int y = top; y < bottom; ++y) {
        for (int col = left; col < right; ++col) image.pixels[static_cast<std::size_t>(y * 300 + col)] = 0;
      }
    };
    std::vector<MarkInk::Letter> letters;
    int x = 10;
    auto add = [&](char16_t c, int width) {
      const int top = kBase - (c >= u'A' && c <= u'Z' ? kCap : kXHeight);
      if (c == u'O') {
        // Two strokes 8 wide, a bar 3 high on top and 2 below.
        fill(x, top, x + 8, kBase);
        fill(x + 10, top, x + 18, kBase);
        fill(x, top, x + 18, top + 3);
        fill(x, kBase - 2, x + 18, kBase);
      } else {
        fill(x, top, x + width, kBase);
      }
      letters.push_back({std::u16string(1, c), x, top, x + width, kBase, 0, 0});
      x += width + 6;
    };
    for (char16_t n : std::u16string(u"nMn")) add(n, 11);
    add(u'O', 18);
    const MarkInk::Letter o = letters.back();
    if (!mark.empty()) {
      fill(o.left + 3, o.top - 7, o.left + 6, o.top - 4);
      fill(o.right - 6, o.top - 7, o.right - 3, o.top - 4);
    }
    add(u'f', 11);
    add(u'f', 11);
    // The f's joined by their bars at the x-height's top.
    fill(letters[4].right, kBase - kXHeight, letters[5].left, kBase - kXHeight + 3);
    for (char16_t n : std::u16string(u"nHn")) add(n, 11);
    // The O's box over the f's columns.
    letters[3].left += 8;
    letters[3].right += 8;
    for (auto& l : letters) {
      l.wordLeft = letters.front().left;
      l.wordRight = letters.back().right;
    }
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(image, letters);
    ASSERT_EQ(ink.size(), letters.size());
    EXPECT_EQ(ink[3], mark.empty() ? MarkInk::Verdict::plain : MarkInk::Verdict::marked);
  }
}

// One box of two lines' height among a line's capitals (a stray of the
// column beside) leaves the height the others agree on: a capital is read
// against it.
TEST(MarkInk, AStrayTallCapitalLeavesTheCapitalsHeight) {
  for (const std::string mark : {"", "umlaut"}) {
    SCOPED_TRACE(mark.empty() ? "a plain O" : "an O whose dots recognition dropped");
    Page page;
    for (char16_t n : std::u16string(u"nnn")) page.add(n);
    page.add(u'O', mark);
    for (char16_t n : std::u16string(u"nHn")) page.add(n);
    page.letters.push_back({u"L", page.x + 8, 5, page.x + 22, 95, 0, 0});
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
    ASSERT_EQ(ink.size(), page.letters.size());
    EXPECT_EQ(ink[3], mark.empty() ? MarkInk::Verdict::plain : MarkInk::Verdict::marked);
  }
}

// A wide capital joined to the next letter by a faint bridge of ink ("Aare"
// in bold print): its run holds two letters, wider than any one, and fits
// neither alone. Where the runs would otherwise fit the letters one way,
// each a letter off (the "a" on the r's run, the r joined to the "e"), the
// letters are placed by their boxes: judged over another letter's columns,
// an "a" whose umlaut recognition dropped would read plain.
TEST(MarkInk, ARunOfTwoLettersPlacesNeitherOfThem) {
  using V = MarkInk::Verdict;
  struct Case {
    const char* what;
    std::string capitalMark, letterMark;
    V capital, letter;
  } cases[] = {
      {"a plain A and a", "", "", V::plain, V::plain},
      {"an A whose dots recognition dropped", "umlaut", "", V::marked, V::plain},
      {"an a whose dots recognition dropped", "", "umlaut", V::plain, V::marked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    for (char16_t n : std::u16string(u"nMn")) page.add(n);
    const std::size_t at = page.letters.size();
    const int x = page.x, top = Page::kBase - Page::kCap;
    page.fill(x, top, x + 30, Page::kBase);
    if (c.capitalMark == "umlaut") {
      page.fill(x + 8, top - 8, x + 12, top - 4);
      page.fill(x + 18, top - 8, x + 22, top - 4);
    }
    page.letters.push_back({u"A", x, top, x + 30, Page::kBase, 0, 0});
    // The bridge, in the lower half of the x-height.
    page.fill(x + 30, Page::kBase - 10, x + 38, Page::kBase - 8);
    page.x = x + 38;
    page.add(u'a', c.letterMark);
    for (char16_t n : std::u16string(u"re")) page.add(n);
    page.word();
    for (char16_t n : std::u16string(u"nHn")) page.add(n);
    const std::vector<MarkInk::Verdict> ink = MarkInk::read(page.image, page.letters);
    ASSERT_EQ(ink.size(), page.letters.size());
    EXPECT_EQ(ink[at], c.capital);
    EXPECT_EQ(ink[at + 1], c.letter);
  }
}

}  // namespace
}  // namespace velbro
