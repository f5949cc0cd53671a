#include "DocumentKit/TesseractEngine.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

#include "DocumentKit/RecognitionLanguages.h"
#include "DocumentKit/TesseractEnginePool.h"
#include "VelbroCore/Text.h"

namespace velbro {
namespace {

RecognizedWord word(const char* text, int left, int right, float confidence = 90, int top = 100, int bottom = 120) {
  return RecognizedWord{text, left, top, right, bottom, confidence};
}

std::vector<std::string> texts(const std::vector<OCRService::Observation>& runs) {
  std::vector<std::string> out;
  for (const auto& run : runs) out.push_back(toUtf8(run.text));
  return out;
}

TEST(RunsOfLine, LineIsCutOnlyAtGapsWiderThanOneAndAHalfWordHeights) {
  // Words 20 pixels high: gaps up to 30 pixels stay inside a run.
  struct Case {
    const char* what;
    std::vector<RecognizedWord> words;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"word spaces", {word("Total", 100, 160), word("due", 172, 210)}, {"Total due"}},
      {"gap of exactly 1.5 heights", {word("Total", 100, 160), word("due", 190, 230)}, {"Total due"}},
      {"gap just wider", {word("Total", 100, 160), word("12,50", 191, 250)}, {"Total", "12,50"}},
      {"table row",
       {word("Stapler", 100, 180), word("2", 700, 712), word("12.40", 900, 960), word("24.80", 1200, 1260)},
       {"Stapler", "2", "12.40", "24.80"}},
      {"empty words dropped", {word("Net", 100, 150), word(" ", 160, 170), word("", 152, 156), word("5", 158, 170)},
       {"Net 5"}},
      {"overlapping words", {word("a", 100, 160), word("b", 150, 170)}, {"a b"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(runsOfLine(c.words, 2000, 1000)), c.runs) << c.what;
  }
}

TEST(RunsOfLine, GapThresholdFollowsTheMedianWordHeight) {
  // A 40-pixel title: a 50-pixel gap is a word space there.
  std::vector<RecognizedWord> title{word("Northwind", 100, 400, 90, 100, 140), word("Ltd.", 450, 560, 90, 100, 140)};
  EXPECT_EQ(texts(runsOfLine(title, 2000, 1000)), (std::vector<std::string>{"Northwind Ltd."}));
  // One tall speck among 20-pixel words does not widen the threshold.
  std::vector<RecognizedWord> row{word("a", 100, 120), word("|", 125, 130, 90, 60, 160), word("b", 170, 190)};
  EXPECT_EQ(texts(runsOfLine(row, 2000, 1000)), (std::vector<std::string>{"a |", "b"}));
}

TEST(RunsOfLine, LogoBeforeTheLineIsDroppedOnlyWhereItsBoxShowsAPicture) {
  // Boxes as recognition gave them at 180 dpi: a square logo 71 pixels high
  // before a 30-pixel name (its gap 24 pixels, the name's word spaces 17 to
  // 19), read as "D" with confidence.
  auto name = [](std::vector<RecognizedWord> first) {
    first.insert(first.end(), {word("Pennine", 237, 403, 96, 113, 143), word("Office", 420, 541, 96, 113, 143),
                               word("Interiors", 560, 737, 96, 113, 143), word("Ltd", 755, 817, 96, 113, 143)});
    return first;
  };
  struct Case {
    const char* what;
    std::vector<RecognizedWord> words;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"logo read sure", name({word("D", 142, 213, 84, 100, 171)}), {"Pennine Office Interiors Ltd"}},
      {"logo read unsure, the title far off",
       [&] {
         auto words = name({word("ıll", 142, 213, 8, 100, 171)});
         words.push_back(word("INVOICE", 1143, 1343, 89, 109, 143));
         return words;
       }(),
       {"Pennine Office Interiors Ltd", "INVOICE"}},
      // A short first word of the name's own font stays: "AB Logistik GmbH".
      {"short word of the line", name({word("AB", 180, 220, 60, 113, 143)}),
       {"AB Pennine Office Interiors Ltd"}},
      {"tall but level with the line's tops", name({word("D", 142, 213, 84, 113, 190)}),
       {"D Pennine Office Interiors Ltd"}},
      {"tall but no wider gap than the words'", name({word("D", 142, 221, 84, 100, 171)}),
       {"D Pennine Office Interiors Ltd"}},
      {"not twice as tall", name({word("D", 142, 213, 84, 105, 160)}), {"D Pennine Office Interiors Ltd"}},
      // A label in a shaded row, a column away from its amount.
      {"label", {word("MWST", 805, 880, 96, 796, 827), word("Fr.", 1271, 1300, 96, 802, 817),
                 word("364.79", 1310, 1382, 94, 801, 816)},
       {"MWST", "Fr. 364.79"}},
      {"a word of four letters", name({word("Dbcd", 142, 213, 84, 100, 171)}),
       {"Dbcd Pennine Office Interiors Ltd"}},
      {"one word after it", {word("D", 142, 213, 84, 100, 171), word("Pennine", 237, 403, 96, 113, 143)},
       {"D Pennine"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(runsOfLine(c.words, 2000, 1000)), c.runs) << c.what;
  }
}

TEST(RunsOfLine, RunBoxIsTheUnionNormalisedWithTheOriginAtTheLowerLeft) {
  const auto runs = runsOfLine({word("Net", 200, 260, 95.5f, 100, 120), word("sum", 270, 330, 61.0f, 96, 126),
                                word("12,50", 800, 900, 88.0f, 100, 120)},
                               1000, 2000);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, u"Net sum");
  EXPECT_DOUBLE_EQ(runs[0].box.x, 0.2);
  EXPECT_DOUBLE_EQ(runs[0].box.y, (2000.0 - 126) / 2000);
  EXPECT_DOUBLE_EQ(runs[0].box.width, 0.13);
  EXPECT_DOUBLE_EQ(runs[0].box.height, 30.0 / 2000);
  EXPECT_DOUBLE_EQ(runs[0].confidence, 0.61);
  EXPECT_DOUBLE_EQ(runs[1].confidence, 0.88);
  // Out-of-range engine confidences are clamped.
  EXPECT_DOUBLE_EQ(runsOfLine({word("x", 0, 10, -1)}, 100, 100)[0].confidence, 0.0);
}

TEST(RunsOfLine, EachWordKeepsItsBoxAndItsPlaceInTheAssembledLine) {
  // Two columns of a header grid on one line: a word's place counts UTF-16
  // units of the section, past the line above and the two-space column gap.
  auto runs = runsOfLine({word("Rechnung-Nr.", 100, 300), word("RE-2025-\u00DC7", 320, 480), word("Datum", 1200, 1300),
                          word("01.02.2025", 1320, 1500)},
                         2000, 1000);
  runs.push_back(OCRService::Observation{u"Kopf", Rect{0.05, 0.95, 0.1, 0.02}, 0.9});
  const TextSection section = OCRService::assemble(runs, "page:1", 1);
  ASSERT_EQ(section.ocrLines.size(), 2u);
  EXPECT_TRUE(section.ocrLines[0].words.empty());
  const OCRLine& line = section.ocrLines[1];
  const std::vector<std::u16string> expected{u"Rechnung-Nr.", u"RE-2025-\u00DC7", u"Datum", u"01.02.2025"};
  ASSERT_EQ(line.words.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(section.text.substr(line.words[i].location, line.words[i].length), expected[i]);
  }
  EXPECT_DOUBLE_EQ(line.words[1].rect.x, 0.16);
  EXPECT_DOUBLE_EQ(line.words[1].rect.width, 0.08);
  EXPECT_DOUBLE_EQ(line.words[1].rect.y, 0.88);
  EXPECT_DOUBLE_EQ(line.words[1].rect.height, 0.02);
  EXPECT_DOUBLE_EQ(line.words[3].rect.x, 0.66);
}

TEST(RecognitionLanguages, ConfiguredTagsMapToInstalledModelsWithEnglishLast) {
  const std::vector<std::string> all{"en-US", "tr-TR", "de-DE"};
  struct Case {
    std::vector<std::string> configured;
    std::vector<std::string> supported;
    std::string models;
  };
  const Case cases[] = {
      {all, all, "tur+deu+eng"},
      {{"de-DE", "tr-TR", "en-US"}, all, "deu+tur+eng"},
      {{"en-US"}, all, "eng"},
      {{"en-US", "de-DE"}, all, "deu+eng"},
      {all, {"en-US", "de-DE"}, "deu+eng"},  // Turkish model not installed
      {all, {}, ""},                         // nothing supported: the engine's default
      {{"fr-FR", "en-GB"}, all, ""},          // tags without a model
      {{"en-US", "en-US", "tr-TR"}, all, "tur+eng"},
      {{"EN-us"}, all, ""},  // exact comparison
      {{}, all, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tesseractLanguages(c.configured, c.supported), c.models)
        << ::testing::PrintToString(c.configured) << " with " << ::testing::PrintToString(c.supported);
  }
}

TEST(RecognitionLanguages, TheSetupInstallsAllThreeModels) {
  EXPECT_EQ(supportedRecognitionLanguages(), (std::vector<std::string>{"en-US", "tr-TR", "de-DE"}))
      << "in " << tesseractDataPath();
}

TEST(TesseractEngine, MissingModelsFailToStart) {
  EXPECT_THROW(TesseractEngine("/nonexistent/tessdata", "eng"), RecognitionError);
  EXPECT_THROW(TesseractEngine(tesseractDataPath(), "xyz"), RecognitionError);
}

TEST(TesseractEngine, IncompleteImageFailsInsteadOfReadingPastItsPixels) {
  TesseractEngine engine(tesseractDataPath(), "eng");
  GrayImage image;
  image.width = 100;
  image.height = 100;
  image.bytesPerRow = 100;
  image.pixels.assign(100 * 99, 255);
  EXPECT_THROW(engine.recognize(image), RecognitionError);
  image.pixels.assign(100 * 100, 255);
  EXPECT_TRUE(engine.recognize(image).empty());  // a blank image reads as nothing
}

// libgomp keeps the parallel-level cap per thread: capped once on the first
// recognising thread, every later one spun a full OpenMP team on a busy machine.
TEST(TesseractEngine, EveryRecognisingThreadRunsItsParallelLoopsAlone) {
  TesseractEngine engine(tesseractDataPath(), "eng");
  // libgomp comes (privately) with libtesseract, when Tesseract uses it.
  void* gomp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!gomp) GTEST_SKIP() << "Tesseract is built without OpenMP";
  using GetMaxActiveLevels = int (*)();
  const auto getMaxActiveLevels = reinterpret_cast<GetMaxActiveLevels>(dlsym(gomp, "omp_get_max_active_levels"));
  ASSERT_NE(getMaxActiveLevels, nullptr);
  GrayImage blank;
  blank.width = blank.height = blank.bytesPerRow = 64;
  blank.pixels.assign(64 * 64, 255);
  for (int round = 0; round < 2; ++round) {
    int levels = -1;
    std::thread([&] {
      engine.recognize(blank);
      levels = getMaxActiveLevels();
    }).join();
    EXPECT_EQ(levels, 0) << "round " << round;
  }
}

TEST(TesseractEnginePool, EnginesStartOnceAndOnlyHealthyOnesReturn) {
  TesseractEnginePool pool(1);
  const std::string path = tesseractDataPath();
  TesseractEngine* first;
  {
    auto lease = pool.lease(path, "eng");
    first = &lease.engine();
    lease.giveBack();
  }
  {
    auto lease = pool.lease(path, "eng");
    EXPECT_EQ(&lease.engine(), first);  // reused, not started again
    EXPECT_EQ(pool.started(), 1u);
    // Not given back, as after a failed recognition: the engine is closed.
  }
  {
    auto lease = pool.lease(path, "eng");
    EXPECT_EQ(pool.started(), 2u);
    auto other = pool.lease(path, "deu");
    EXPECT_EQ(pool.started(), 3u);
    lease.giveBack();
    other.giveBack();  // over the idle limit of 1: the older "eng" engine is closed
  }
  pool.lease(path, "deu").giveBack();
  EXPECT_EQ(pool.started(), 3u);
  pool.lease(path, "eng").giveBack();
  EXPECT_EQ(pool.started(), 4u);
}

}  // namespace
}  // namespace velbro
