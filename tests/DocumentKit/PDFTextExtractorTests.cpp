/*
 * Tests PDFTextExtractor: each page becomes one TextSection with an id "page:N" after an optional
 * prefix, holding laid-out text in which column gaps are runs of spaces. Pages with too few
 * visible characters are listed in pagesNeedingOCR. Rectangles of text ranges come back in
 * unrotated page points, and pages handed out by the returned document outlive it. The extract
 * helper sets minimumCharactersPerPage before reading a fixture. cells collapses runs of spaces so
 * that column layouts compare without exact widths.
 */
#include "DocumentKit/PDFTextExtractor.h"
#include "support/Fixtures.h"

#include "DocumentKit/DocumentError.h"
#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

namespace velbro {
namespace {

std::string fixture(const std::string& name) { return fixtures::read("pdf/" + name); }

// A minimum of 25 is used unless a test passes its own threshold.
PDFTextExtractor::Output extract(const std::string& name, int minimum = 25, std::string_view prefix = "") {
  PDFTextExtractor extractor;
  extractor.minimumCharactersPerPage = minimum;
  return extractor.extract(fixture(name), prefix);
}

std::vector<std::string> ids(const PDFTextExtractor::Output& out) {
  std::vector<std::string> result;
  for (const TextSection& s : out.sections) result.push_back(s.id);
  return result;
}

// at throws when the section is missing, which fails the test instead of reading past the end.
std::string text(const PDFTextExtractor::Output& out, std::size_t index) { return toUtf8(out.sections.at(index).text); }

// Lines with every run of two or more spaces as "|".
std::string cells(const std::string& text) { return std::regex_replace(text, std::regex(" {2,}"), "|"); }

// Allows 0.05 points per field. The ASSERT only leaves this helper, so the calling test carries
// on.
void expectNear(const std::optional<Rect>& actual, const Rect& expected, const char* what) {
  ASSERT_TRUE(actual.has_value()) << what;
  EXPECT_NEAR(actual->x, expected.x, 0.05) << what;
  EXPECT_NEAR(actual->y, expected.y, 0.05) << what;
  EXPECT_NEAR(actual->width, expected.width, 0.05) << what;
  EXPECT_NEAR(actual->height, expected.height, 0.05) << what;
}

// Returns whatever DocumentError extract throws. When nothing is thrown, it records a failure and
// returns DocumentError::empty() so the caller still has a value to compare.
DocumentError failure(std::string_view bytes) {
  try {
    PDFTextExtractor().extract(bytes, "");
  } catch (const DocumentError& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return DocumentError::empty();
}

TEST(PDFTextExtractor, OnePageWithItsTextLayer) {
  const auto out = extract("one_page.pdf");
  ASSERT_EQ(ids(out), std::vector<std::string>{"page:1"});
  const TextSection& s = out.sections[0];
  EXPECT_EQ(s.page, 1);
  EXPECT_EQ(s.origin, TextOrigin::textLayer);
  EXPECT_TRUE(s.ocrLines.empty());
  // The "|" marks the run of spaces that the layout puts between the label and the amount.
  EXPECT_EQ(cells(toUtf8(s.text)),
            "Rechnung Nr. RE-2024-017\n"
            "Müller & Söhne GmbH, Großstraße 5, Köln\n"
            "Fatura No: İŞ-42 Şirket: Ağ Çözümleri Ltd. Şti. ığüşöç\n"
            "Gesamtbetrag|1.234,50 EUR");
  EXPECT_TRUE(out.pagesNeedingOCR.empty());
}

TEST(PDFTextExtractor, RectOfATextRangeInPagePoints) {
  // Drawn with DejaVu Sans (ascent 0.76, descent 0.24): "Rechnung" at
  // (72, 760) in 14 pt is 70.42 wide; "1.234,50 EUR" at (400, 700) in 11 pt
  // is 75.13 wide.
  const auto out = extract("one_page.pdf");
  const std::u16string& t = out.sections[0].text;
  const auto page = out.document->page(0);
  ASSERT_TRUE(page);
  // The box starts at the baseline minus the descent and is one font size tall: 760 - 0.24 x 14 =
  // 756.64, and 700 - 0.24 x 11 = 697.36.
  expectNear(page->rect(t.find(u"Rechnung"), 8), Rect{72, 756.64, 70.42, 14}, "Rechnung");
  expectNear(page->rect(t.find(u"1.234,50 EUR"), 12), Rect{400, 697.36, 75.13, 11}, "amount");
  // The run of spaces before the amount was never printed.
  EXPECT_EQ(page->rect(t.find(u"  1.234"), 2), std::nullopt);
}

TEST(PDFTextExtractor, RotatedPagesReadUprightAndKeepPagePoints) {
  const auto out = extract("rotated.pdf");
  ASSERT_EQ(out.sections.size(), 3u);
  EXPECT_EQ(text(out, 0), "Gedrehte Seite mit Text\nZweite Zeile der Seite");
  EXPECT_EQ(cells(text(out, 1)), "Erste Zeile\nAufrecht gelesen|Spalte B");
  EXPECT_EQ(text(out, 2), "Kopfstehende Seite");
  // Page points are those of the unrotated page, whatever way it is shown.
  expectNear(out.document->page(0)->rect(0, 8), Rect{72, 497.36, 51.62, 11}, "turned a quarter");
  const std::size_t upright = out.sections[1].text.find(u"Aufrecht");
  // On this page the text runs up the unrotated page, so its box is one font size (11) wide and
  // the word's length tall.
  expectNear(out.document->page(1)->rect(upright, 8), Rect{491.64, 100, 11, 46.99}, "content turned back");
  expectNear(out.document->page(2)->rect(0, 12), Rect{72, 497.36, 76.07, 11}, "upside down");
}

TEST(PDFTextExtractor, TableAndColumnsKeepTheirRows) {
  const auto out = extract("columns.pdf");
  const std::string t = text(out, 0);
  EXPECT_EQ(cells(t),
            "Rechnungsnummer|Datum|Betrag\n"
            "RE-2024-17|03.04.2024|1.234,50 EUR\n"
            "Lieferadresse:|Rechnungsadresse:\n"
            "Ahmet Yılmaz|Jörg Weiß\n"
            "İstiklal Cad. 12|Hauptstraße 3\n"
            "Fläche 25 m2 zum Preis von 12,00 EUR");
  // A value sits in the column of its header.
  const std::size_t row2 = t.find('\n') + 1;
  EXPECT_EQ(t.find("Datum"), t.find("03.04.2024") - row2);
}

TEST(PDFTextExtractor, PagesWithTooFewVisibleCharactersNeedOCR) {
  struct Case {
    const char* file;
    int minimum;
    std::vector<int> pages;
  };
  // A page is listed when its count is below the minimum: 24 < 25 lists page 1 only, and 26 lists
  // both pages. A minimum of 0 lists none. The empty second page of three_pages is still listed
  // with a minimum of 1.
  const std::vector<Case> cases = {
      {"visible_24_25.pdf", 25, {1}},  // 24 and 25 visible characters
      {"visible_24_25.pdf", 26, {1, 2}},
      {"visible_24_25.pdf", 0, {}},
      {"three_pages.pdf", 25, {2}},
      {"three_pages.pdf", 1, {2}},
      {"three_pages.pdf", 0, {}},
      {"nbsp.pdf", 1, {2}},
  };
  for (const Case& c : cases) EXPECT_EQ(extract(c.file, c.minimum).pagesNeedingOCR, c.pages) << c.file << " " << c.minimum;
}

TEST(PDFTextExtractor, EveryPageGetsASectionEvenWithoutText) {
  const auto out = extract("three_pages.pdf");
  EXPECT_EQ(ids(out), (std::vector<std::string>{"page:1", "page:2", "page:3"}));
  EXPECT_EQ(out.sections[1].page, 2);
  EXPECT_EQ(text(out, 1), "");
  EXPECT_EQ(text(out, 2), "Seite 3: Zahlbar innerhalb von 14 Tagen ohne Abzug");

  // The prefix is put in front of each page's id unchanged.
  const auto attached = extract("three_pages.pdf", 25, "attachment:scan.pdf#");
  EXPECT_EQ(ids(attached).front(), "attachment:scan.pdf#page:1");

  const auto ten = extract("invoice_10_pages.pdf");
  ASSERT_EQ(ten.sections.size(), 10u);
  EXPECT_EQ(ten.sections[9].id, "page:10");
  EXPECT_EQ(ten.sections[9].page, 10);
}

TEST(PDFTextExtractor, NoBreakSpacesBecomeSpaces) {
  const auto out = extract("nbsp.pdf");
  // The no-break space inside the amount comes out as an ordinary space.
  EXPECT_EQ(text(out, 0), "Toplam Tutar: 1 234,50 TL");
  // poppler drops a text of no-break spaces alone: the page is empty.
  EXPECT_EQ(text(out, 1), "");
}

// "Thames Oﬃce Supplies Ltd" was read, verified and stored under a name
// that matches nothing the user types.
TEST(PDFTextExtractor, LigaturesReadAsTheirLettersWithEvenSharesOfTheirBox) {
  const auto out = extract("ligatures.pdf");
  const std::u16string& t = out.sections[0].text;
  const std::string lines = text(out, 0);
  // The ﬃ ligature glyph must come out as the three letters f, f, i.
  EXPECT_EQ(lines.substr(0, lines.find('\n')), "Thames Office Supplies Ltd");
  std::string second = lines.substr(lines.find('\n') + 1);
  std::erase(second, ' ');
  // The spaces are removed because only the letters, in order, matter here.
  EXPECT_EQ(second, "fffiflffifflstst");

  const auto page = out.document->page(0);
  ASSERT_TRUE(page);
  const std::size_t at = t.find(u"ffi");
  const std::optional<Rect> whole = page->rect(at, 3);
  ASSERT_TRUE(whole);
  EXPECT_GT(whole->width, 5);
  for (std::size_t k = 0; k < 3; ++k) {
    // Each letter of "ffi" gets an equal third of the ligature's box, from left to right.
    const Rect share{whole->x + static_cast<double>(k) * whole->width / 3, whole->y, whole->width / 3, whole->height};
    expectNear(page->rect(at + k, 1), share, "a third of the ligature");
  }
  // The letters after the ligature keep their own boxes.
  const std::optional<Rect> ce = page->rect(at + 3, 2);
  ASSERT_TRUE(ce);
  // The "ce" after the ligature must start within 0.5 points of its right edge.
  EXPECT_NEAR(ce->x, whole->x + whole->width, 0.5);
}

TEST(PDFTextExtractor, CountsVisibleScalarValues) {
  struct Case {
    std::u16string text;
    std::size_t count;
  };
  // Counts code points, not UTF-16 units: a surrogate pair counts as 1, a combining accent counts
  // as its own character, and white space and no-break spaces count as 0. In "İş 1" only the space
  // is left out, giving 3.
  const std::vector<Case> cases = {
      {u"", 0},
      {std::u16string(30, u'\u00A0'), 0},
      {u" \t\n\v\f\r\u0085\u2028\u2029\u2003\u3000", 0},
      {u"e\u0301", 2},  // a base letter and a combining accent
      {u"\U0001D400", 1},
      {u"İş 1", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(countVisibleCharacters(c.text), c.count) << toUtf8(c.text);
}

TEST(PDFTextExtractor, Failures) {
  EXPECT_EQ(failure("not a pdf at all, just some text"), DocumentError::unreadable("PDF structure could not be parsed"));
  EXPECT_EQ(failure(""), DocumentError::unreadable("PDF structure could not be parsed"));
  EXPECT_EQ(failure(fixture("user_password.pdf")), DocumentError::encrypted());
  EXPECT_EQ(failure(fixture("no_pages.pdf")), DocumentError::unreadable("PDF has no pages"));
  // An owner password alone does not lock the text.
  EXPECT_EQ(extract("owner_password.pdf").sections[0].text, extract("one_page.pdf").sections[0].text);
}

// The page's shared_ptr must stay usable after the Output that produced it is destroyed. Indices
// -1 and 10 of a 10-page document give null.
TEST(PDFTextExtractor, PagesKeepTheirDocumentAlive) {
  std::shared_ptr<const PDFPage> page;
  {
    const auto out = extract("invoice_10_pages.pdf");
    EXPECT_EQ(out.document->pageCount(), 10);
    EXPECT_EQ(out.document->page(-1), nullptr);
    EXPECT_EQ(out.document->page(10), nullptr);
    page = out.document->page(9);
  }
  ASSERT_TRUE(page);
  EXPECT_EQ(page->index(), 9);
  EXPECT_TRUE(page->rect(0, 8).has_value());
}

}  // namespace
}  // namespace velbro
