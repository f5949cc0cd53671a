// Recognition of the generated scans (tests/fixtures/ocr/generate.py). What
// Tesseract reads is its own, so these check facts that hold on any sound
// reading: words that must be found, where they sit, and ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "DocumentKit/OCRService.h"
#include "DocumentKit/TesseractEnginePool.h"
#include "OCRTestSupport.h"

namespace velbro {
namespace {

using ocrtest::contains;
using ocrtest::expectWellFormed;
using ocrtest::lineWith;
using ocrtest::makePdf;
using ocrtest::OpenPdf;
using ocrtest::TestPage;

struct Scan {
  const char* file;
  std::vector<std::string> words;  // each must appear in the section text
  std::string vendorWord;          // on the first printed line, top left
};

void PrintTo(const Scan& scan, std::ostream* out) { *out << scan.file; }

class ScannedInvoice : public ::testing::TestWithParam<Scan> {};

TEST_P(ScannedInvoice, ExpectedWordsAreReadIntoWellFormedLines) {
  const Scan& scan = GetParam();
  OpenPdf pdf = OpenPdf::fixture(scan.file);
  ASSERT_TRUE(pdf.isOpen());
  const TextSection section = OCRService().recognize(pdf.page(0), "page:1", 1);
  expectWellFormed(section, "page:1", 1);
  for (const auto& word : scan.words) {
    EXPECT_TRUE(contains(section.text, word)) << "missing \"" << word << "\" in\n" << toUtf8(section.text);
  }
  // The vendor line is printed 70 points below the top edge of an A4 page,
  // 60 points from its left edge.
  const OCRLine* vendor = lineWith(section, scan.vendorWord);
  ASSERT_NE(vendor, nullptr);
  EXPECT_NEAR(vendor->rect.x, 60 / 595.3, 0.02);
  EXPECT_NEAR(vendor->rect.y, (841.9 - 70) / 841.9, 0.02);
  EXPECT_EQ(OCRService::shared().running(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ScannedInvoice,
    ::testing::Values(
        Scan{"scan-en-clean.pdf", {"Northwind Stationery Ltd.", "INV-2024-0042", "GBP 107.76", "GB29 NWBK"}, "Northwind"},
        Scan{"scan-en-noisy.pdf", {"Northwind", "INVOICE", "107.76", "Payment within 30 days"}, "Northwind"},
        Scan{"scan-tr-clean.pdf", {"Boğaziçi Kırtasiye Ltd. Şti.", "Kadıköy", "İstanbul", "Ödeme", "1.870,20 TL"},
             "Boğaziçi"},
        Scan{"scan-tr-noisy.pdf", {"Kadıköy", "FATURA", "Genel Toplam", "1.870,20"}, "Kırtasiye"},
        Scan{"scan-de-clean.pdf", {"Müller & Söhne", "Königstraße", "Fällig am", "Gesamtbetrag", "106,86 EUR"},
             "Müller"},
        Scan{"scan-de-noisy.pdf", {"Königstraße", "RECHNUNG", "Gesamtbetrag", "106,86"}, "Bürobedarf"}),
    [](const ::testing::TestParamInfo<Scan>& param) {
      std::string name = param.param.file;
      name = name.substr(5, name.size() - 9);  // "scan-en-clean.pdf" -> "en-clean"
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

TEST(OCRServiceRecognition, TableColumnsBecomeRunsJoinedByTwoSpaces) {
  OpenPdf pdf = OpenPdf::fixture("scan-en-clean.pdf");
  const TextSection section = OCRService().recognize(pdf.page(0), "page:1", 1);
  const OCRLine* row = lineWith(section, "Stapler");
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(contains(row->text, "Stapler  ")) << toUtf8(row->text);
  EXPECT_TRUE(contains(row->text, "  24.80")) << toUtf8(row->text);
  // Ordinary word spaces stay single.
  const OCRLine* payment = lineWith(section, "Payment");
  ASSERT_NE(payment, nullptr);
  EXPECT_FALSE(contains(payment->text, "  ")) << toUtf8(payment->text);
  for (const auto& line : section.ocrLines) EXPECT_GE(line.confidence, 0.5) << toUtf8(line.text);
}

TEST(OCRServiceRecognition, ScannedPageOfAMixedPdfIsRead) {
  OpenPdf pdf = OpenPdf::fixture("mixed.pdf");
  const TextSection scanned = OCRService().recognize(pdf.page(1), "page:2", 2);
  expectWellFormed(scanned, "page:2", 2);
  EXPECT_TRUE(contains(scanned.text, "Gesamtbetrag"));
  // The text page renders through the same path (its fonts drawn by poppler).
  const TextSection text = OCRService().recognize(pdf.page(0), "page:1", 1);
  EXPECT_TRUE(contains(text.text, "Northwind"));
}

TEST(OCRServiceRecognition, RotatedPageIsReadAsStored) {
  // The scan is stored upright on a page whose /Rotate is 90: drawn as
  // stored it reads normally, and its boxes are those of the stored page.
  OpenPdf pdf = OpenPdf::fixture("rotated.pdf");
  const auto image = OCRService().render(pdf.page(0));
  ASSERT_TRUE(image);
  EXPECT_LT(image->width, image->height);
  const TextSection section = OCRService().recognize(pdf.page(0), "page:1", 1);
  const OCRLine* vendor = lineWith(section, "Northwind");
  ASSERT_NE(vendor, nullptr);
  EXPECT_GT(vendor->rect.y, 0.85);
  EXPECT_LT(vendor->rect.x, 0.15);
}

// poppler draws only the crop box; the runs are moved back onto the media
// box, so a line keeps its rectangle however the page is cropped.
TEST(OCRServiceRecognition, LineRectanglesStayFractionsOfTheMediaBoxUnderACropBox) {
  OpenPdf whole = OpenPdf::fixture("scan-en-clean.pdf");
  OpenPdf cropped = OpenPdf::fixture("cropped.pdf");  // crop box [40 380 420 800]
  const auto image = OCRService().render(cropped.page(0));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 950);   // 380 points at 2.5
  EXPECT_EQ(image->height, 1050);  // 420 points
  const TextSection expected = OCRService().recognize(whole.page(0), "page:1", 1);
  const TextSection section = OCRService().recognize(cropped.page(0), "page:1", 1);
  expectWellFormed(section, "page:1", 1);
  for (const char* word : {"Northwind", "INVOICE", "Ballpoint"}) {
    const OCRLine* line = lineWith(section, word);
    const OCRLine* reference = lineWith(expected, word);
    ASSERT_NE(line, nullptr) << word;
    ASSERT_NE(reference, nullptr) << word;
    const double pixel = 1 / (2.5 * 595);  // one rendered pixel as a fraction of the width
    EXPECT_NEAR(line->rect.x, reference->rect.x, 2 * pixel) << word;
    EXPECT_NEAR(line->rect.y, reference->rect.y, 2 * pixel) << word;
    EXPECT_NEAR(line->rect.height, reference->rect.height, 2 * pixel) << word;
  }
  EXPECT_EQ(lineWith(section, "Amount"), nullptr);  // right of the crop box
}

// generate_till.sh: a narrow, noisy 1-bit till at 200 dpi, on which the
// first reading's 180 dpi grid finds no letter at all.
TEST(OCRServiceRecognition, AScanWithNothingReadOnTheFirstGridIsReadOnAFinerOne) {
  OpenPdf pdf = OpenPdf::fixture("till-noisy.pdf");
  OCRService coarse;
  coarse.checkScale = coarse.scale;  // no finer grid to fall back on
  EXPECT_TRUE(coarse.recognize(pdf.page(0), "page:1", 1).ocrLines.empty());
  const TextSection section = OCRService().recognize(pdf.page(0), "page:1", 1);
  expectWellFormed(section, "page:1", 1);
  EXPECT_TRUE(contains(section.text, "Kranich")) << toUtf8(section.text);
  const OCRLine* vendor = lineWith(section, "Kranich");
  ASSERT_NE(vendor, nullptr);
  EXPECT_LT(vendor->rect.x, 0.2);  // boxes stay fractions of the page
  EXPECT_GT(vendor->rect.y, 0.8);
}

// The clean English scan's runs as the page's reading gives them, on the
// image they were read from.
struct ReadPage {
  GrayImage image;
  std::vector<OCRService::Observation> runs;
};

ReadPage readCleanPage() {
  OpenPdf pdf = OpenPdf::fixture("scan-en-clean.pdf");
  const OCRService service;
  std::optional<GrayImage> image = service.render(pdf.page(0));
  if (!image) {
    ADD_FAILURE() << "the page was not drawn";
    return {};
  }
  std::vector<OCRService::Observation> runs = service.recognize(*image);
  return ReadPage{std::move(*image), std::move(runs)};
}

const OCRService::Observation* runWith(const std::vector<OCRService::Observation>& runs, const std::string& text) {
  for (const auto& run : runs) {
    if (contains(run.text, text)) return &run;
  }
  return nullptr;
}

// A run the page's reading garbled (two lines of a column run into one, set
// half a line off the next column's) is read again alone from its part of
// the page: the printed words come back, sure, where they stand. Digits read
// otherwise in more than one place are garbled too, no digit in doubt.
TEST(OCRServiceRecognition, AGarbledRunIsReadAgainAloneFromItsPart) {
  for (const std::u16string garbled : {u"lNV-2O24-OO4Z tsatgs", u"INV-2024-9917 tsatgs"}) {
    SCOPED_TRACE(toUtf8(garbled));
    ReadPage page = readCleanPage();
    auto it = std::find_if(page.runs.begin(), page.runs.end(),
                           [](const auto& run) { return contains(run.text, "INV-2024-0042"); });
    ASSERT_NE(it, page.runs.end());
    const Rect printed = it->box;
    it->text = garbled;
    it->confidence = 0.05;
    it->words.clear();
    // A colon torn off the garbled run, read as a run of its own inside it.
    page.runs.push_back(
        OCRService::Observation{u":", Rect{printed.x + printed.width / 2, printed.y, 0.002, 0.002}, 0.02});
    OCRService().readGarbledRunsAgain(page.runs, page.image);
    EXPECT_EQ(runWith(page.runs, "tsatgs"), nullptr);
    EXPECT_FALSE(std::any_of(page.runs.begin(), page.runs.end(), [](const auto& run) { return run.text == u":"; }));
    const OCRService::Observation* again = runWith(page.runs, "INV-2024-0042");
    ASSERT_NE(again, nullptr);
    EXPECT_GE(again->confidence, 0.5);
    EXPECT_NEAR(again->box.y + again->box.height / 2, printed.y + printed.height / 2, printed.height / 2);
    EXPECT_LE(again->box.x, printed.x + printed.width / 2);
    ASSERT_FALSE(again->words.empty());
    for (const OCRWord& word : again->words) {
      EXPECT_GE(word.rect.x, again->box.x - 1e-9);
      EXPECT_LE(word.rect.x + word.rect.width, again->box.x + again->box.width + 1e-9);
    }
    const TextSection section = OCRService::assemble(page.runs, "page:1", 1);
    expectWellFormed(section, "page:1", 1);
    EXPECT_TRUE(contains(section.text, "INV-2024-0042")) << toUtf8(section.text);
  }
}

// A poor run whose part reads no better (blank paper), reads without the
// marks the page's reading saw or reads another digit stays as read, and a
// page with more garbled parts than the cap is poor as a whole: nothing on
// it is read again.
TEST(OCRServiceRecognition, PartsThatReadNoBetterOrTooManyStayAsRead) {
  ReadPage page = readCleanPage();
  std::vector<double> heights;
  for (const auto& run : page.runs) heights.push_back(run.box.height);
  ASSERT_FALSE(heights.empty());
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const double line = heights[heights.size() / 2];
  auto blank = page.runs;
  blank.push_back(OCRService::Observation{u"xx", Rect{0.02, 0.02, 0.08, line}, 0.1});
  const auto before = blank;
  OCRService().readGarbledRunsAgain(blank, page.image);
  EXPECT_EQ(blank, before);

  // Read again without the marks the page saw, or with another digit in a
  // word read alike otherwise: one of the two readings misread it, and the
  // second is no surer of it.
  for (const std::u16string read : {u"İNV-2024-0042", u"INV-2024-0047"}) {
    SCOPED_TRACE(toUtf8(read));
    auto runs = page.runs;
    auto it = std::find_if(runs.begin(), runs.end(), [](const auto& run) { return contains(run.text, "INV-2024-0042"); });
    ASSERT_NE(it, runs.end());
    it->text = read;
    it->confidence = 0.3;
    const auto asRead = runs;
    OCRService().readGarbledRunsAgain(runs, page.image);
    EXPECT_EQ(runs, asRead);
  }

  // Runs with text, each over two lines from every other chosen, garbled.
  auto many = page.runs;
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < many.size() && chosen.size() <= OCRService::kMostPartsReadAgain; ++i) {
    if (!OCRService::holdsLetterOrDigit(many[i].text)) continue;
    const bool apart = std::all_of(chosen.begin(), chosen.end(), [&](std::size_t k) {
      return std::abs(many[k].box.y - many[i].box.y) > 3 * line;
    });
    if (apart) chosen.push_back(i);
  }
  ASSERT_EQ(chosen.size(), OCRService::kMostPartsReadAgain + 1);
  for (const std::size_t k : chosen) many[k].confidence = 0.1;
  const auto garbled = many;
  OCRService().readGarbledRunsAgain(many, page.image);
  EXPECT_EQ(many, garbled);
}

// generate_till.sh: a clean till whose column of amounts the page's
// layout analysis leaves out; the column, read again alone, stands on its
// labels' lines.
TEST(OCRServiceRecognition, AColumnTheReadingLeftOutIsReadAgainAlone) {
  OpenPdf pdf = OpenPdf::fixture("till-column.pdf");
  const OCRService service;
  std::optional<GrayImage> image = service.render(pdf.page(0));
  ASSERT_TRUE(image);
  std::vector<OCRService::Observation> runs = service.recognize(*image);
  ASSERT_NE(runWith(runs, "GESAMT"), nullptr);
  ASSERT_EQ(runWith(runs, "17,18"), nullptr);
  const auto read = runs.size();
  service.readUnreadInkAgain(runs, *image);
  EXPECT_GT(runs.size(), read);
  for (std::size_t i = read; i < runs.size(); ++i) EXPECT_GE(runs[i].confidence, OCRService::kPoorRun);
  const TextSection section = OCRService::assemble(runs, "page:1", 1);
  expectWellFormed(section, "page:1", 1);
  for (const char* line : {"GESAMT  17,18", "Bar  22,18", "Rückgeld  5,00"}) {
    EXPECT_NE(lineWith(section, line), nullptr) << line << "\n" << toUtf8(section.text);
  }
  EXPECT_NE(lineWith(service.recognize(pdf.page(0), "page:1", 1), "GESAMT  17,18"), nullptr);
}

// A page its reading read whole has no ink left to read again: the clean
// scan's runs stay as read.
TEST(OCRServiceRecognition, APageReadWholeHasNothingLeftToReadAgain) {
  ReadPage page = readCleanPage();
  const auto before = page.runs;
  OCRService().readUnreadInkAgain(page.runs, page.image);
  EXPECT_EQ(page.runs, before);
}

TEST(OCRServiceRecognition, PageWithoutTextGivesAnEmptySection) {
  OpenPdf pdf(makePdf(TestPage()));
  const TextSection section = OCRService().recognize(pdf.page(0), "attachment:a.pdf#page:1", 1);
  EXPECT_EQ(section.id, "attachment:a.pdf#page:1");
  EXPECT_EQ(section.origin, TextOrigin::ocr);
  EXPECT_TRUE(section.text.empty());
  EXPECT_TRUE(section.ocrLines.empty());
}

TEST(OCRServiceRecognition, UnsupportedLanguagesLeaveTheEnginesDefaultAndRecognitionRuns) {
  OpenPdf pdf = OpenPdf::fixture("scan-en-clean.pdf");
  OCRService service;
  service.languages = {"fr-FR"};
  const TextSection section = service.recognize(pdf.page(0), "page:1", 1);
  EXPECT_TRUE(contains(section.text, "Northwind"));
}

TEST(OCRServiceRecognition, ConcurrentPagesShareTwoPlacesAndAtMostTwoEngines) {
  ASSERT_EQ(&OCRService::shared(), &OCRService::shared());
  EXPECT_EQ(OCRService::shared().limit(), 2);
  const std::size_t before = TesseractEnginePool::shared().started();
  std::vector<std::string> texts(4);
  std::vector<std::thread> threads;
  const char* files[] = {"scan-en-clean.pdf", "scan-tr-clean.pdf", "scan-de-clean.pdf", "scan-en-clean.pdf"};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      OpenPdf pdf = OpenPdf::fixture(files[i]);  // one document per thread
      texts[i] = toUtf8(OCRService().recognize(pdf.page(0), "page:1", 1).text);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_NE(texts[0].find("Northwind"), std::string::npos);
  EXPECT_NE(texts[1].find("Kadıköy"), std::string::npos);
  EXPECT_NE(texts[2].find("Königstraße"), std::string::npos);
  EXPECT_EQ(texts[3], texts[0]);
  EXPECT_LE(TesseractEnginePool::shared().started() - before, 2u);
  EXPECT_EQ(OCRService::shared().running(), 0);
}

}  // namespace
}  // namespace velbro
