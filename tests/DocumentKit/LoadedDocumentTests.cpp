#include "DocumentKit/LoadedDocument.h"

#include <gtest/gtest.h>

#include "DocumentKit/OCRService.h"
#include "VelbroCore/Text.h"
#include "support/OCRWords.h"

namespace velbro {
namespace {

class FixedGeometry : public PageTextGeometry {
 public:
  std::optional<Rect> rect(std::size_t location, std::size_t length) const override {
    if (length == 0) return std::nullopt;
    return Rect{static_cast<double>(location), 700, static_cast<double>(length) * 6, 12};
  }
};

std::shared_ptr<const LoadedDocument> scannedAndTextDocument() {
  DocumentText text;
  text.format = DocumentFormat::pdf;
  TextSection scan{"page:1", 1, u"alpha\nbeta\ngamma\ndelta", TextOrigin::ocr, {}};
  const double confidences[] = {0.9, 0.4, 0.3, 0.8};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t end = scan.text.find(u'\n', at);
    if (end == std::u16string::npos) end = scan.text.size();
    scan.ocrLines.emplace_back(scan.text.substr(at, end - at), at, end - at, confidences[i],
                               Rect{0.1, 0.9 - 0.1 * i, 0.5, 0.05});
    at = end + 1;
  }
  text.sections.push_back(scan);
  text.sections.push_back({"page:2", 2, u"Total 12.00", TextOrigin::textLayer, {}});
  text.sections.push_back({"page:3", 3, u"no geometry", TextOrigin::textLayer, {}});
  text.sections.push_back({"header:from", std::nullopt, u"Acme", TextOrigin::mime, {}});
  LoadedDocument::Pages pages;
  pages["page:2"] = std::make_shared<FixedGeometry>();
  return std::make_shared<LoadedDocument>("scan.pdf", DocumentFormat::pdf, text, std::vector<std::string>{"page:1"},
                                          "", 0, 0, 0, pages, nullptr);
}

TEST(LoadedDocument, OcrQualityOfLinesAndSections) {
  auto doc = scannedAndTextDocument();
  auto inSecond = doc->ocrQuality("page:1", 7);  // inside "beta"
  ASSERT_TRUE(inSecond);
  EXPECT_DOUBLE_EQ(inSecond->line, 0.4);
  EXPECT_DOUBLE_EQ(inSecond->lowLineShare, 0.5);
  auto onLineFeed = doc->ocrQuality("page:1", 5);  // the line feed after "alpha" belongs to no line
  ASSERT_TRUE(onLineFeed);
  EXPECT_DOUBLE_EQ(onLineFeed->line, 0.0);
  EXPECT_FALSE(doc->ocrQuality("page:2", 0));       // text layer
  EXPECT_FALSE(doc->ocrQuality("header:from", 0));  // mail
  EXPECT_FALSE(doc->ocrQuality("page:9", 0));       // no such section
}

// A scan's specks read as lines of marks alone (":", "_") said a speckled
// till's every line was poorly read, so that no value on it could be taken.
TEST(LoadedDocument, LinesOfMarksAloneCountNeitherWay) {
  const struct {
    std::vector<std::pair<std::u16string, double>> lines;
    double share;
  } cases[] = {
      {{{u"Total 12.00", 0.9}, {u":", 0.1}, {u"_ ,", 0.2}, {u"Cash 20.00", 0.4}}, 0.5},
      {{{u"Total 12.00", 0.9}, {u"\u00a9 .", 0.1}, {u"i", 0.3}}, 0.5},
      {{{u":", 0.1}, {u"-", 0.9}}, 1.0},
      // A speck read as a letter that reads like no digit is a mark.
      {{{u"Total 12.00", 0.9}, {u"j", 0.1}, {u". w  :", 0.2}, {u"Cash 20.00", 0.4}}, 0.5},
  };
  for (const auto& c : cases) {
    TextSection scan{"page:1", 1, {}, TextOrigin::ocr, {}};
    for (const auto& [line, confidence] : c.lines) {
      if (!scan.text.empty()) scan.text += u'\n';
      scan.ocrLines.emplace_back(line, scan.text.size(), line.size(), confidence, Rect{0.1, 0.5, 0.5, 0.05});
      scan.text += line;
    }
    DocumentText text;
    text.format = DocumentFormat::pdf;
    text.sections.push_back(scan);
    const LoadedDocument doc("scan.pdf", DocumentFormat::pdf, text, {"page:1"}, "", 0, 0, 0, {}, nullptr);
    const std::optional<OCRQuality> q = doc.ocrQuality("page:1", 0);
    ASSERT_TRUE(q);
    EXPECT_DOUBLE_EQ(q->lowLineShare, c.share) << toUtf8(scan.text);
  }
}

TEST(LoadedDocument, RectByOrigin) {
  auto doc = scannedAndTextDocument();
  auto ocr = doc->rect("page:1", 0, 12);  // covers two lines: the first line's rectangle
  ASSERT_TRUE(ocr);
  EXPECT_DOUBLE_EQ(ocr->y, 0.9);
  EXPECT_FALSE(doc->rect("page:1", 5, 1));
  EXPECT_EQ(doc->rect("page:2", 6, 5), (Rect{6, 700, 30, 12}));
  EXPECT_FALSE(doc->rect("page:3", 0, 2));  // no page geometry
  EXPECT_FALSE(doc->rect("header:from", 0, 2));
}

using test::wordsAt;

TEST(LoadedDocument, ValueAreaKeepsToTheValuesColumnAndClearOfTheLinesBesideIt) {
  // A header's grid beside an address: "INVOICE" above the number's column
  // only, the dates' row below it; each column a run of its own.
  const TextSection page = OCRService::assemble(
      {wordsAt(u"INVOICE", 0.75, 0.907, 0.02), wordsAt(u"Plymouth PL1", 0.10, 0.8835), wordsAt(u"Invoice No:", 0.55, 0.885),
       wordsAt(u"HC-3051", 0.75, 0.885), wordsAt(u"Invoice Date:", 0.55, 0.870),
       wordsAt(u"17 May 2025", 0.75, 0.870)},
      "page:1", 1);
  ASSERT_EQ(page.ocrLines.size(), 3u);
  const std::size_t number = page.text.find(u"HC-3051"), date = page.text.find(u"17 May");
  const auto area = LoadedDocument::valueArea(page, number, 7);
  ASSERT_TRUE(area);
  // Its own word whole, the label's "No:" (ending at 0.66) left out, and
  // out to the line's margin on the right.
  EXPECT_GT(area->x, 0.66);
  EXPECT_LT(area->x, 0.75);
  EXPECT_NEAR(area->x + area->width, 0.83, 1e-9);
  // Clear of "INVOICE" above (its bottom at 0.887) and of the date below
  // (its top at 0.870), yet holding the number's own ink (0.874 to 0.885).
  EXPECT_NEAR(area->y + area->height, 0.886, 1e-9);
  EXPECT_GT(area->y, 0.870);
  EXPECT_LT(area->y, 0.874);
  // A date's three words are one column: read together, up to half the gap
  // to the number above it and no further below than half a word's height.
  const auto dated = LoadedDocument::valueArea(page, date, 6);
  ASSERT_TRUE(dated);
  EXPECT_NEAR(dated->x + dated->width, 0.75 + 0.11 + 0.01, 1e-9);
  EXPECT_NEAR(dated->y + dated->height, (0.870 + 0.874) / 2, 1e-9);
  EXPECT_NEAR(dated->y, 0.859 - 0.0055, 1e-9);
  // No word holds a place past the line's words, nor a line without words.
  TextSection bare = page;
  for (OCRLine& line : bare.ocrLines) line.words.clear();
  EXPECT_FALSE(LoadedDocument::valueArea(bare, number, 7));
}

TEST(LoadedDocument, AValueUnderAnotherColumnsHeadIsNotItsLabelsOnALineOfTheGrid) {
  // A crooked scan's grid: the first head read on the line of the last
  // column's value, the heads' row above with no figure.
  const TextSection grid = OCRService::assemble(
      {wordsAt(u"Datum", 0.25, 0.80), wordsAt(u"Ihr Zeichen", 0.40, 0.80), wordsAt(u"Bestelldatum", 0.57, 0.80),
       wordsAt(u"Vertrags-Nr.", 0.74, 0.80), wordsAt(u"Rg.-Nr.", 0.08, 0.785), wordsAt(u"V-2023-771", 0.74, 0.785),
       wordsAt(u"2025-6251", 0.08, 0.77), wordsAt(u"2025-01-15", 0.25, 0.77)},
      "page:1", 1);
  const std::size_t contract = grid.text.find(u"V-2023-771"), own = grid.text.find(u"2025-6251");
  EXPECT_TRUE(LoadedDocument::underAnotherHead(grid, u"Rg.-Nr.", contract, 10));
  // Not a value under no head of its own column, nor one with no such label
  // before it on its line.
  EXPECT_FALSE(LoadedDocument::underAnotherHead(grid, u"Datum", own, 9));
  EXPECT_FALSE(LoadedDocument::underAnotherHead(grid, u"Vertrags-Nr.", contract, 10));
  // A label with its value far to its right under a title, or under a row
  // holding figures, reads as printed.
  const TextSection block = OCRService::assemble(
      {wordsAt(u"RECHNUNG", 0.74, 0.80), wordsAt(u"Rechnungs-Nr.", 0.08, 0.785), wordsAt(u"RE-2025-0041", 0.74, 0.785),
       wordsAt(u"Kunden-Nr.", 0.08, 0.77), wordsAt(u"K-55120", 0.40, 0.77), wordsAt(u"Datum", 0.57, 0.77),
       wordsAt(u"12.03.2025", 0.74, 0.77), wordsAt(u"Zahlbar bis", 0.08, 0.755), wordsAt(u"26.03.2025", 0.74, 0.755)},
      "page:1", 1);
  EXPECT_FALSE(LoadedDocument::underAnotherHead(block, u"Rechnungs-Nr.", block.text.find(u"RE-2025"), 12));
  EXPECT_FALSE(LoadedDocument::underAnotherHead(block, u"Zahlbar bis", block.text.find(u"26.03"), 10));
  // A row of a table under its heads, its own label at its left, fills
  // every column between.
  const TextSection row = OCRService::assemble(
      {wordsAt(u"Sub-total", 0.30, 0.80), wordsAt(u"HST", 0.50, 0.80), wordsAt(u"Total", 0.70, 0.80),
       wordsAt(u"Total", 0.08, 0.785), wordsAt(u"36,201.74 CAD", 0.30, 0.785), wordsAt(u"4,706.23 CAD", 0.50, 0.785),
       wordsAt(u"40,907.97 CAD", 0.70, 0.785)},
      "page:1", 1);
  EXPECT_FALSE(LoadedDocument::underAnotherHead(row, u"Total", row.text.find(u"40,907.97"), 13));
  // Nor does a title's line far above the value count as a row of heads.
  const TextSection letter = OCRService::assemble(
      {wordsAt(u"Algonquin Consulting Ltd.", 0.08, 0.95), wordsAt(u"'", 0.50, 0.95), wordsAt(u"TAX INVOICE", 0.74, 0.95),
       wordsAt(u"Ottawa, ON K2X 7D7", 0.08, 0.93), wordsAt(u"Number", 0.08, 0.80), wordsAt(u"77861", 0.30, 0.80),
       wordsAt(u"Due", 0.50, 0.80), wordsAt(u"22/05/2023", 0.74, 0.80)},
      "page:1", 1);
  EXPECT_FALSE(LoadedDocument::underAnotherHead(letter, u"Due", letter.text.find(u"22/05"), 10));
}

TEST(LoadedDocument, GridHeadsAreTheWordsOverOrBeforeAValueByTheirPlace) {
  // A grid of heads over values, a column of labels with values beside,
  // and a label on its own run of words; the customer's column at the left.
  const TextSection page = OCRService::assemble(
      {wordsAt(u"Rechnungs-Nr.", 0.40, 0.80), wordsAt(u"Datum", 0.57, 0.80), wordsAt(u"USt-IdNr.", 0.74, 0.80),
       wordsAt(u"RE-2025-0041", 0.40, 0.785), wordsAt(u"12.03.2025", 0.57, 0.785), wordsAt(u"DE129882044", 0.74, 0.785),
       wordsAt(u"Marie Gruber", 0.08, 0.70), wordsAt(u"VAT No.", 0.40, 0.70), wordsAt(u"GB205661830", 0.55, 0.70),
       wordsAt(u"USt-ID: DE812993864", 0.40, 0.685)},
      "page:1", 1);
  // The value, the words beside it and over it, and the left edge of
  // those over it or else of those beside it.
  struct Case {
    std::u16string_view value;
    std::u16string_view beside, above;
    double left;
  };
  const Case cases[] = {
      {u"DE129882044", u"12.03.2025", u"USt-IdNr.", 0.74},
      {u"RE-2025-0041", u"", u"Rechnungs-Nr.", 0.40},
      {u"GB205661830", u"VAT No.", u"", 0.40},
      {u"DE812993864", u"USt-ID:", u"", 0.40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
    const auto heads = LoadedDocument::gridHeads(page, page.text.find(c.value), c.value.size());
    EXPECT_EQ(heads.beside ? heads.beside->text : u"", c.beside);
    EXPECT_EQ(heads.above ? heads.above->text : u"", c.above);
    const auto& own = heads.above ? heads.above : heads.beside;
    ASSERT_TRUE(own);
    EXPECT_NEAR(own->left, c.left, 1e-9);
  }
  // A row of heads tells its columns by where each starts.
  const auto row = LoadedDocument::gridHeads(page, page.text.find(u"DE1298"), 11).above;
  ASSERT_TRUE(row);
  EXPECT_EQ(row->runsLeft, (std::vector<double>{0.40, 0.57, 0.74}));
  // A label that recognition ran onto the value's line from the row above
  // stands off its baseline: no head beside it.
  TextSection merged = OCRService::assemble(
      {wordsAt(u"Steuernummer", 0.40, 0.80), wordsAt(u"DE812993864", 0.60, 0.80)}, "page:1", 1);
  ASSERT_EQ(merged.ocrLines.size(), 1u);
  ASSERT_TRUE(LoadedDocument::gridHeads(merged, merged.text.find(u"DE81"), 11).beside);
  merged.ocrLines[0].words[0].rect.y += 0.007;
  EXPECT_FALSE(LoadedDocument::gridHeads(merged, merged.text.find(u"DE81"), 11).beside);
  // Nor does a line without word boxes have heads.
  TextSection bare = page;
  for (OCRLine& line : bare.ocrLines) line.words.clear();
  const auto none = LoadedDocument::gridHeads(bare, bare.text.find(u"GB2056"), 11);
  EXPECT_FALSE(none.beside || none.above);
}

TEST(LoadedDocument, FromTextNormalisesLineEndsAndHashesCaseAndSpaceBlind) {
  auto doc = LoadedDocument::fromText(u"Invoice 42\r\nTotal\r12", "Pasted text");
  EXPECT_EQ(doc->format(), DocumentFormat::text);
  ASSERT_EQ(doc->text().sections.size(), 1u);
  EXPECT_EQ(doc->text().sections[0].id, "body:text/plain");
  EXPECT_EQ(doc->text().sections[0].text, u"Invoice 42\nTotal\r12");  // a lone CR stays
  EXPECT_EQ(doc->contentHash(), LoadedDocument::contentHashOf(u"  invoice\t42 \n total \u2028 12 "));
  EXPECT_EQ(doc->fileName(), "Pasted text");
}

TEST(LoadedDocument, HashOfEmptyAndBlankTextIsDigestOfZeroBytes) {
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(LoadedDocument::contentHashOf(u""), empty);
  EXPECT_EQ(LoadedDocument::contentHashOf(u" \n\t\u00A0"), empty);
  EXPECT_EQ(LoadedDocument::contentHashOf(u"abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace velbro
