#include "DocumentKit/DigitInk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velbro {
namespace {

// One word of block characters on white, 30 pixels high (or as high as
// asked, standing on one baseline), 5 apart, each as wide as asked; read as
// `text`.
struct Word {
  GrayImage image;
  std::vector<MarkInk::Letter> letters;

  Word(const std::u16string& text, const std::vector<int>& widths, bool touching = false,
       const std::vector<int>& heights = {}) {
    image.width = 300;
    image.height = 60;
    image.bytesPerRow = 300;
    image.pixels.assign(300 * 60, 255);
    int x = 10;
    for (std::size_t i = 0; i < text.size(); ++i) {
      for (int y = heights.empty() ? 15 : 45 - heights[i]; y < 45; ++y) {
        for (int col = x; col < x + widths[i]; ++col) image.pixels[static_cast<std::size_t>(y * 300 + col)] = 20;
      }
      letters.push_back({std::u16string(1, text[i]), x, 15, x + widths[i], 45, 0, 0});
      x += widths[i] + (touching ? 0 : 5);
    }
    for (auto& l : letters) {
      l.wordLeft = letters.front().left;
      l.wordRight = letters.back().right;
    }
  }
};

TEST(DigitInk, AZeroAsWideAsAnOOrAOneAsNarrowAsAnIIsFlagged) {
  const struct {
    std::u16string text;
    std::vector<int> widths;
    bool touching;
    std::vector<bool> flagged;
  } cases[] = {
      // "OO38030" read as digits: the Os a third wider than the 3s and 8.
      {u"0038030", {26, 24, 17, 18, 18, 18, 18}, false, {true, true, false, false, false, false, false}},
      // Zeros as wide as the other digits, and a narrow 1 that sets no width.
      {u"0038010", {18, 18, 17, 18, 18, 8, 18}, false, {false, false, false, false, false, false, false}},
      // "II38030": the Is bare stems beside the digits; a one keeps a
      // serif's foot.
      {u"1138031", {4, 4, 17, 18, 18, 18, 6}, false, {true, true, false, false, false, false, false}},
      // A bold zero, a little wider than the other digits but not round.
      {u"2024", {18, 21, 19, 22}, false, {false, false, false, false}},
      // Too few other digits to measure by.
      {u"0013", {26, 18, 8, 17}, false, {false, false, false, false}},
      // Characters whose ink runs together: nothing to tell.
      {u"0038", {26, 18, 17, 18}, true, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    const Word w(c.text, c.widths, c.touching);
    EXPECT_EQ(DigitInk::likeLetters(w.image, w.letters), c.flagged);
  }
}

TEST(DigitInk, AZeroBesideALetterIsADigitOnlyWhereItsInkIsADigits) {
  const struct {
    const char* what;
    std::u16string text;
    std::vector<int> widths;
    std::vector<int> heights;
    bool touching;
    std::vector<bool> digit;
  } cases[] = {
      {"a zero as narrow and tall as the digits beside it", u"CRN08363", {16, 16, 18, 18, 18, 17, 18, 17}, {},
       false, {false, false, false, true, false, false, false, false}},
      {"an O read as a zero: a third wider than the digits", u"CRN08363", {16, 16, 18, 24, 18, 17, 18, 17}, {},
       false, {false, false, false, false, false, false, false, false}},
      {"a small o read as a zero: as narrow, but short", u"CRN08363", {16, 16, 18, 16, 18, 17, 18, 17},
       {30, 30, 30, 20, 30, 30, 30, 30}, false, {false, false, false, false, false, false, false, false}},
      {"one other digit to measure by", u"N03", {18, 18, 17}, {}, false, {false, false, false}},
      {"characters whose ink runs together", u"N083", {18, 18, 18, 17}, {}, true, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    const Word w(c.text, c.widths, c.touching, c.heights);
    EXPECT_EQ(DigitInk::digitZeros(w.image, w.letters), c.digit) << c.what;
  }
}

TEST(DigitInk, AnOReadAmongDigitsIsRoundOnlyWhereItsInkIsAnOs) {
  const struct {
    std::u16string text;
    std::vector<int> widths;
    bool touching;
    std::vector<bool> round;
  } cases[] = {
      // "LSO2025": the O a third wider than the 2s and the 5.
      {u"LSO2025", {14, 16, 26, 18, 18, 18, 18}, false, {false, false, true, false, false, false, false}},
      // A zero read as an O: its ink as narrow as the digits beside it.
      {u"LSO2025", {14, 16, 18, 18, 18, 18, 18}, false, {false, false, false, false, false, false, false}},
      // Only zeros and ones beside it, which measure nothing.
      {u"O001", {26, 18, 18, 8}, false, {false, false, false, false}},
      // Characters whose ink runs together: nothing to tell.
      {u"O225", {26, 18, 17, 18}, true, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    const Word w(c.text, c.widths, c.touching);
    EXPECT_EQ(DigitInk::roundLetters(w.image, w.letters), c.round) << std::string(c.text.begin(), c.text.end());
  }
}

// Characters drawn from rows of '#' for ink, each scaled up `scale` times,
// side by side 5 pixels apart on white; read as `text`.
struct DrawnWord {
  GrayImage image;
  std::vector<MarkInk::Letter> letters;

  DrawnWord(const std::u16string& text, const std::vector<std::vector<std::string>>& shapes, int scale = 2) {
    image.width = 400;
    image.height = 80;
    image.bytesPerRow = 400;
    image.pixels.assign(400 * 80, 255);
    int x = 10;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto& rows = shapes[i];
      const int width = static_cast<int>(rows.front().size()) * scale;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
          if (rows[r][c] != '#') continue;
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              const int px = x + static_cast<int>(c) * scale + dx, py = 10 + static_cast<int>(r) * scale + dy;
              image.pixels[static_cast<std::size_t>(py * 400 + px)] = 20;
            }
          }
        }
      }
      letters.push_back({std::u16string(1, text[i]), x, 10, x + width, 10 + static_cast<int>(rows.size()) * scale, 0, 0});
      x += width + 5;
    }
    for (auto& l : letters) {
      l.wordLeft = letters.front().left;
      l.wordRight = letters.back().right;
    }
  }
};

// A 5 with its top bar meeting its stem square, a round-topped S a little
// wider, and a 2 and a 0, as a sans serif draws them.
const std::vector<std::string> five = {
    "#######", "#######", "##.....", "##.....", "######.", "#######", ".....##", ".....##", "##...##", "#######", ".#####.",
};
const std::vector<std::string> ess = {
    "..#####.", ".#######", "##......", "##......", ".######.", "..######", "......##", "......##",
    "##....##", "########", ".######.",
};
const std::vector<std::string> two = {
    ".#####.", "#######", "##...##", ".....##", "....##.", "...##..", "..##...", ".##....", "##.....", "#######", "#######",
};
const std::vector<std::string> zero = {
    ".#####.", "#######", "##...##", "##...##", "##...##", "##...##", "##...##", "##...##", "##...##", "#######", ".#####.",
};
// A 5 as wide as the S beside it.
const std::vector<std::string> wideFive = {
    "########", "########", "##......", "##......", "#######.", "########", "......##", "......##",
    "##....##", "########", ".######.",
};

TEST(DigitInk, AnSReadBesideAYearsFiveIsUnlikeItOnlyWhereItsInkIsAnSs) {
  const struct {
    const char* what;
    std::u16string text;
    std::vector<std::vector<std::string>> shapes;
    std::vector<bool> unlike;
  } cases[] = {
      {"an S, wider than the 5 and round at its top", u"S2025", {ess, two, zero, two, five}, {true, false, false, false, false}},
      {"a 5 read as an S: its ink is the year's 5's", u"S2025", {five, two, zero, two, five}, {false, false, false, false, false}},
      {"a wide 5 read as an S: wider, but its top is square", u"S2025", {wideFive, two, zero, two, five},
       {false, false, false, false, false}},
      {"no 5 in its word to measure by", u"S2024", {ess, two, zero, two, two}, {false, false, false, false, false}},
      {"round at its top but no wider than the 5", u"S2025", {ess, two, zero, two, wideFive}, {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    const DrawnWord w(c.text, c.shapes);
    EXPECT_EQ(DigitInk::unlikeDigits(w.image, w.letters), c.unlike) << c.what;
  }
}

// Small letters on an x-height of eight rows with four rows below it for a
// tail: a g's hook curls back to the left, a q's stem drops straight on the
// right, a serif q stands on a foot around its stem, a two-storey g hangs a
// bowl as wide as itself.
std::vector<std::string> withTail(std::vector<std::string> letter, const std::vector<std::string>& tail) {
  letter.insert(letter.end(), tail.begin(), tail.end());
  return letter;
}
const std::vector<std::string> noTail = {".......", ".......", ".......", "......."};
const std::vector<std::string> bowl = {".######", "##...##", "##...##", "##...##",
                                       "##...##", "##...##", "##...##", ".######"};
const std::vector<std::string> smallA = withTail(
    {".#####.", "......#", ".######", "##....#", "##....#", "##....#", "##...##", ".####.#"}, noTail);
const std::vector<std::string> smallO = withTail(
    {".#####.", "##...##", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."}, noTail);
const std::vector<std::string> smallN = withTail(
    {"######.", "##...##", "##...##", "##...##", "##...##", "##...##", "##...##", "##...##"}, noTail);
const std::vector<std::string> hookedG = withTail(bowl, {".....##", ".....##", "#....##", ".#####."});
const std::vector<std::string> stemQ = withTail(bowl, {".....##", ".....##", ".....##", ".....##"});
const std::vector<std::string> serifQ = withTail(bowl, {".....##", ".....##", ".....##", "....###"});
const std::vector<std::string> twoStoreyG = withTail(
    {".######", "##...##", "##...##", "##...##", "##...##", ".#####.", "##.....", ".#####."},
    {"##...##", "##...##", "##...##", ".#####."});

TEST(DigitInk, AGOrAQReadWithTheOthersTailIsFlagged) {
  const struct {
    const char* what;
    std::u16string text;
    std::vector<std::vector<std::string>> shapes;
    std::vector<bool> flagged;
  } cases[] = {
      {"a g with its hook", u"agon", {smallA, hookedG, smallO, smallN}, {false, false, false, false}},
      {"a two-storey g", u"agon", {smallA, twoStoreyG, smallO, smallN}, {false, false, false, false}},
      {"a q read as a g: its tail a straight stem", u"agon", {smallA, stemQ, smallO, smallN}, {false, true, false, false}},
      {"a q with its stem", u"aqon", {smallA, stemQ, smallO, smallN}, {false, false, false, false}},
      {"a serif q on its foot", u"aqon", {smallA, serifQ, smallO, smallN}, {false, false, false, false}},
      {"a g read as a q: its tail hooks back", u"aqon", {smallA, hookedG, smallO, smallN}, {false, true, false, false}},
      {"no tail below the baseline to tell by", u"agon", {smallA, smallO, smallO, smallN}, {false, false, false, false}},
      {"no small letter to place the baseline by", u"gq", {stemQ, hookedG}, {false, false}},
  };
  for (const auto& c : cases) {
    const DrawnWord w(c.text, c.shapes);
    EXPECT_EQ(DigitInk::unlikeTails(w.image, w.letters), c.flagged) << c.what;
  }
}

// A Z's top bar starts at its left end, where a 2's top curves round; an E
// beside them, and either with a speck joined to its left at mid-height,
// which starts its upper part left of its top.
const std::vector<std::string> roundTwo = {
    "..###..", ".#####.", "##...##", ".....##", "....##.", "...##..", "..##...", ".##....", "##.....", "#######", "#######",
};
const std::vector<std::string> zed = {
    "#######", "#######", ".....##", "....##.", "...##..", "..##...", ".##....", "##.....", "##.....", "#######", "#######",
};
const std::vector<std::string> speckedZed = {
    ".#######", ".#######", "......##", "#....##.", "....##..", "...##...", "..##....", ".##.....", ".##.....",
    ".#######", ".#######",
};
const std::vector<std::string> speckedTwo = {
    "..#####.", ".#######", ".##...##", "#.....##", ".....##.", "....##..", "...##...", "..##....", ".##.....",
    ".#######", ".#######",
};
const std::vector<std::string> ee = {
    "#######", "#######", "##.....", "##.....", "######.", "######.", "##.....", "##.....", "##.....", "#######", "#######",
};

TEST(DigitInk, ATwoBesideALetterIsNoZOnlyWhereItsTopIsRound) {
  const struct {
    const char* what;
    std::u16string text;
    std::vector<std::vector<std::string>> shapes;
    std::vector<bool> round;
  } cases[] = {
      {"a 2, round at its top", u"E2555", {ee, roundTwo, five, five, five}, {false, true, false, false, false}},
      {"a 2 whose top starts as close to its left as a Z's blurred corner", u"E2555", {ee, two, five, five, five},
       {false, false, false, false, false}},
      {"a Z read as a 2: its top bar starts at its left", u"E2555", {ee, zed, five, five, five},
       {false, false, false, false, false}},
      {"a Z with a speck at its left: wider than the digits", u"E2555", {ee, speckedZed, five, five, five},
       {false, false, false, false, false}},
      {"a 2 with a speck at its left", u"E2555", {ee, speckedTwo, five, five, five}, {false, false, false, false, false}},
      {"one other digit to measure by", u"E25", {ee, roundTwo, five}, {false, false, false}},
  };
  for (const auto& c : cases) {
    const DrawnWord w(c.text, c.shapes);
    EXPECT_EQ(DigitInk::roundTops(w.image, w.letters), c.round) << c.what;
  }
}

}  // namespace
}  // namespace velbro
