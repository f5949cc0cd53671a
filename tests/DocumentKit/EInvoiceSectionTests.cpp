/*
 * Checks how a parsed invoice renders as a text section: a header naming the syntax and document
 * type, a profile line, then one "path = value" line per field, with a range for each FieldKey
 * locating its value in that UTF-16 text. Alternatives follow the values and get no range, and
 * every range counts UTF-16 code units. It also checks the raw text forms of EInvoice::Syntax.
 */
#include "DocumentKit/EInvoiceParser.h"

#include "EInvoiceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace velbro {
namespace {

using testing::readEInvoiceFixture;
using testing::replaced;

const std::string kOpen =
    "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\""
    " xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\""
    " xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">";

TEST(EInvoiceSection, RendersTheHeaderThenOneLinePerFieldInFieldOrder) {
  // The XML gives the currency before the ID, yet the text lists ID, payable amount, then
  // currency, so line order comes from the fields, not the document.
  const std::string xml = kOpen +
                          "<cbc:CustomizationID>P</cbc:CustomizationID>"
                          "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode><cbc:ID>42</cbc:ID>"
                          "<cac:LegalMonetaryTotal><cbc:PayableAmount currencyID=\"EUR\">119.00</cbc:PayableAmount>"
                          "</cac:LegalMonetaryTotal></Invoice>";
  EInvoice::RenderedSection out = EInvoiceParser::parse(xml).section("xml:a.xml");
  EXPECT_EQ(out.section.text,
            u"E-invoice \u00B7 UBL 2.1 \u00B7 Invoice\nProfile: P\n\n"
            u"cbc:ID = 42\n"
            u"cac:LegalMonetaryTotal/cbc:PayableAmount = 119.00 [EUR]\n"
            u"cbc:DocumentCurrencyCode = EUR");
  EXPECT_EQ(out.section.id, "xml:a.xml");
  EXPECT_EQ(out.section.origin, TextOrigin::structured);
  EXPECT_FALSE(out.section.page);
  EXPECT_TRUE(out.section.ocrLines.empty());
  // 9 is the length of "cbc:ID = ", so numberAt points at "42", whose range is two units long.
  const std::size_t numberAt = out.section.text.find(u"cbc:ID = ") + 9;
  EXPECT_EQ(out.ranges.at(FieldKey::documentNumber), (TextRange{numberAt, 2}));
  // Only the three field lines get ranges; the header and profile line have none.
  EXPECT_EQ(out.ranges.size(), 3u);
}

TEST(EInvoiceSection, ShowsAlternativesAfterTheValuesWithoutARange) {
  EInvoice::RenderedSection out =
      EInvoiceParser::parse(readEInvoiceFixture("ubl-prepaid.xml")).section("attachment:p.xml");
  const std::u16string text = out.section.text;
  // The prepaid fixture states two totals: the range marks 119.00, and the 100.00 payable amount
  // comes last, labelled as an alternative.
  const std::u16string also =
      u"\ncac:LegalMonetaryTotal/cbc:PayableAmount = 100.00 [EUR]   (also stated for total_amount)";
  ASSERT_GE(text.size(), also.size());
  EXPECT_EQ(text.substr(text.size() - also.size()), also);
  EXPECT_EQ(text.substr(out.ranges.at(FieldKey::totalAmount).location, 6), u"119.00");
}

TEST(EInvoiceSection, CountsRangesInUtf16UnitsAcrossAstralCharacters) {
  const std::string base = readEInvoiceFixture("cii-invoice.xml");
  // Two characters outside the Basic Multilingual Plane take two units each.
  const std::string astral = replaced(base, "Werkstatt Brandner KG", "\xF0\x9D\x94\x84\xF0\x9D\x94\x85 Brandner KG");
  const std::string bmp = replaced(base, "Werkstatt Brandner KG", "AB Brandner KG");
  EInvoice invoice = EInvoiceParser::parse(astral);
  EInvoice::RenderedSection wide = invoice.section("xml:c.xml");
  EInvoice::RenderedSection narrow = EInvoiceParser::parse(bmp).section("xml:c.xml");
  EXPECT_TRUE(wide.section.text.starts_with(u"E-invoice \u00B7 UN/CEFACT CII \u00B7 CrossIndustryInvoice\n"));
  ASSERT_EQ(wide.ranges.size(), 10u);
  for (const auto& [key, range] : wide.ranges) {
    EXPECT_EQ(wide.section.text.substr(range.location, range.length), toUtf16(invoice.values.at(key).raw))
        << rawValue(key);
    // The astral name is as long in characters as "AB Brandner KG" but two units longer, so every
    // other range must sit two units later, which also requires every other field line to follow
    // the vendor's.
    if (key != FieldKey::vendorName) {
      EXPECT_EQ(range.location, narrow.ranges.at(key).location + 2) << rawValue(key);
    }
  }
  // Two astral characters at two units each plus the twelve units of " Brandner KG" give 16.
  EXPECT_EQ(wide.ranges.at(FieldKey::vendorName).length, 16u);
}

TEST(EInvoiceSection, SyntaxTextValues) {
  EXPECT_EQ(rawValue(EInvoice::Syntax::ubl), "ubl");
  EXPECT_EQ(rawValue(EInvoice::Syntax::cii), "cii");
  EXPECT_EQ(eInvoiceSyntaxFromRaw("cii"), EInvoice::Syntax::cii);
  // Matching is case-sensitive: "UBL" yields no syntax.
  EXPECT_FALSE(eInvoiceSyntaxFromRaw("UBL"));
}

}  // namespace
}  // namespace velbro
