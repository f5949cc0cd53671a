#include <gtest/gtest.h>

#include "DocumentKit/OCRService.h"
#include "VelbroCore/Text.h"

namespace velbro {
namespace {

using Observation = OCRService::Observation;

// A run whose box has the given left edge, vertical mid-point and height.
Observation run(const char* text, double x, double midY, double height, double confidence = 0.9, double width = 0.1) {
  return Observation{toUtf16(text), Rect{x, midY - height / 2, width, height}, confidence};
}

std::vector<std::string> lineTexts(const TextSection& section) {
  std::vector<std::string> texts;
  for (const auto& line : section.ocrLines) texts.push_back(toUtf8(line.text));
  return texts;
}

TEST(OCRServiceAssemble, PageWithoutRunsGivesAnEmptySection) {
  const TextSection section = OCRService::assemble({}, "page:3", 3);
  EXPECT_EQ(section.id, "page:3");
  EXPECT_EQ(section.page, 3);
  EXPECT_EQ(section.origin, TextOrigin::ocr);
  EXPECT_TRUE(section.text.empty());
  EXPECT_TRUE(section.ocrLines.empty());
}

TEST(OCRServiceAssemble, FirstLineOffsetsAndLengthsCountUtf16Units) {
  // Recognised right to left; assembly orders each line by its left edge.
  const TextSection section = OCRService::assemble(
      {run("12,50", 0.6, 0.9, 0.02), run("Total", 0.1, 0.9, 0.02), run("Betrag \U0001F4B6", 0.1, 0.8, 0.02)}, "page:1",
      1);
  ASSERT_EQ(section.ocrLines.size(), 2u);
  EXPECT_EQ(section.text, u"Total  12,50\nBetrag \U0001F4B6\n");
  EXPECT_EQ(section.ocrLines[0].text, u"Total  12,50");
  EXPECT_EQ(section.ocrLines[0].location, 0u);
  EXPECT_EQ(section.ocrLines[0].length, 12u);
  EXPECT_EQ(section.ocrLines[1].location, 13u);
  EXPECT_EQ(section.ocrLines[1].length, 9u);  // the character outside the BMP counts 2
}

TEST(OCRServiceAssemble, RunsJoinTheAnchorsLineWhenCloserThanHalfTheTallerHeight) {
  // Binary fractions, so the boundary case is exact: the taller height is
  // 0.25, half of it 0.125.
  struct Case {
    const char* what;
    double secondMid;
    std::vector<std::string> lines;
  };
  for (const Case& c : {
           Case{"distance 0.0625 joins", 0.5625, {"A  B"}},
           Case{"distance exactly 0.125 splits", 0.5, {"A", "B"}},
           Case{"distance 0.1875 splits", 0.4375, {"A", "B"}},
       }) {
    const auto section =
        OCRService::assemble({run("B", 0.5, c.secondMid, 0.125), run("A", 0.1, 0.625, 0.25)}, "page:1", 1);
    EXPECT_EQ(lineTexts(section), c.lines) << c.what;
  }
}

TEST(OCRServiceAssemble, DistanceIsMeasuredAgainstTheAnchorNotTheLatestRun) {
  const auto section = OCRService::assemble(
      {run("third", 0.7, 0.490, 0.012), run("first", 0.1, 0.500, 0.012), run("second", 0.4, 0.495, 0.012)}, "page:1",
      1);
  EXPECT_EQ(lineTexts(section), (std::vector<std::string>{"first  second", "third"}));
}

TEST(OCRServiceAssemble, EqualMidPointsAndEqualLeftEdgesKeepRecognitionOrder) {
  const auto section = OCRService::assemble(
      {run("one", 0.2, 0.5, 0.02), run("two", 0.2, 0.5, 0.02), run("three", 0.1, 0.5, 0.02)}, "page:1", 1);
  EXPECT_EQ(lineTexts(section), (std::vector<std::string>{"three  one  two"}));
  // Rows go top first, whatever the recognition order.
  const auto stacked = OCRService::assemble({run("top", 0.1, 0.9, 0.02), run("upper", 0.1, 0.95, 0.02)}, "page:1", 1);
  EXPECT_EQ(lineTexts(stacked), (std::vector<std::string>{"upper", "top"}));
}

TEST(OCRServiceAssemble, LineTakesTheUnionOfBoxesAndTheLowestConfidence) {
  const auto section = OCRService::assemble(
      {Observation{u"Net", Rect{0.10, 0.50, 0.10, 0.02}, 0.9}, Observation{u"100", Rect{0.60, 0.49, 0.05, 0.03}, 0.3}},
      "page:2", 2);
  ASSERT_EQ(section.ocrLines.size(), 1u);
  const OCRLine& line = section.ocrLines[0];
  EXPECT_DOUBLE_EQ(line.confidence, 0.3);
  EXPECT_DOUBLE_EQ(line.rect.x, 0.10);
  EXPECT_DOUBLE_EQ(line.rect.y, 0.49);
  EXPECT_NEAR(line.rect.width, 0.55, 1e-12);
  EXPECT_NEAR(line.rect.height, 0.03, 1e-12);
}

// A dash or colon between columns ("·" read as "-") is read with little
// confidence; it says nothing of the line's letters and digits.
TEST(OCRServiceAssemble, RunsOfMarksOrStrayLettersLowerALineOnlyWhereItHoldsNothingElse) {
  struct Case {
    std::vector<Observation> runs;
    double confidence;
  };
  const std::vector<Case> cases = {
      {{run("IBAN DE08 3704", 0.1, 0.5, 0.02, 0.9), run("-", 0.45, 0.5, 0.02, 0.2), run("BIC COBADEFF", 0.6, 0.5, 0.02, 0.7)},
       0.7},
      {{run("Summe", 0.1, 0.5, 0.02, 0.9), run("1.2€", 0.6, 0.5, 0.02, 0.3)}, 0.3},
      {{run("-", 0.1, 0.5, 0.02, 0.2), run(":", 0.6, 0.5, 0.02, 0.4)}, 0.2},
      // A speck read as one letter between a till's label and its amount
      // said nothing of either, yet made the amount's line unsure.
      {{run("CARD", 0.1, 0.5, 0.02, 0.9), run("e", 0.4, 0.5, 0.02, 0.1), run("29.38", 0.6, 0.5, 0.02, 0.8)}, 0.8},
      {{run("Change due", 0.1, 0.5, 0.02, 0.9), run("\u2018w.", 0.4, 0.5, 0.02, 0.2), run("10.00", 0.6, 0.5, 0.02, 0.9)},
       0.9},
      // Or before the run's words, where its words were read sure.
      {{Observation{u"j Total", Rect{0.1, 0.49, 0.1, 0.02}, 0.1, {}, {}, 0.9}, run("19.64", 0.6, 0.5, 0.02, 0.8)},
       0.8},
      {{Observation{u"j Total", Rect{0.1, 0.49, 0.1, 0.02}, 0.1, {}, {}, 0.2}, run("19.64", 0.6, 0.5, 0.02, 0.8)},
       0.2},
      // Two letters may be a word, a letter beside a digit or one that reads
      // like a digit part of a value.
      {{run("CARD", 0.1, 0.5, 0.02, 0.9), run("Fe", 0.4, 0.5, 0.02, 0.1), run("29.38", 0.6, 0.5, 0.02, 0.8)}, 0.1},
      {{run("Total", 0.1, 0.5, 0.02, 0.9), run("l4", 0.4, 0.5, 0.02, 0.3), run(".79", 0.6, 0.5, 0.02, 0.8)}, 0.3},
      {{run("Total", 0.1, 0.5, 0.02, 0.9), run("l", 0.4, 0.5, 0.02, 0.3), run("4.79", 0.6, 0.5, 0.02, 0.8)}, 0.3},
      {{run("Total", 0.1, 0.5, 0.02, 0.9), run("i", 0.4, 0.5, 0.02, 0.3), run("4.79", 0.6, 0.5, 0.02, 0.8)}, 0.3},
      {{run("j", 0.1, 0.5, 0.02, 0.3)}, 0.3},
  };
  for (const Case& c : cases) {
    const auto section = OCRService::assemble(c.runs, "page:1", 1);
    ASSERT_EQ(section.ocrLines.size(), 1u);
    EXPECT_DOUBLE_EQ(section.ocrLines[0].confidence, c.confidence) << toUtf8(section.ocrLines[0].text);
  }
}

}  // namespace
}  // namespace velbro
