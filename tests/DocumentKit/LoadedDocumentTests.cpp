#include "DocumentKit/LoadedDocument.h"

#include <gtest/gtest.h>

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
