/*
 * Tests EInvoiceFields, which turns the values of a parsed UBL or CII e-invoice into one
 * FieldResult per field key. Sources come either from DocumentLoader reading fixture XML, edited
 * by single text replacements, or from a hand-built EInvoiceSource. Cases cover per-field
 * normalization and the resulting status, method and validation names. They also check evidence
 * pointing into the structured section and the handling of alternatives. A value that fails
 * normalization is kept raw and sent for review, while checksum failures on readable values fail a
 * separate check.
 */
#include "ExtractionEngine/EInvoiceFields.h"
#include "support/Fixtures.h"

#include "DocumentKit/DocumentLoader.h"
#include "DocumentKit/EInvoiceSource.h"
#include "VelbroCore/Identifiers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velbro {
namespace {

using Names = std::vector<std::string>;
using Reasons = std::vector<ReviewReason>;

std::string fixture(const std::string& name) { return fixtures::read("einvoice/" + name); }

// Replaces only the first match. A pattern that is absent fails the test instead of leaving the
// case silently testing the unedited fixture.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Returns no results when the loader finds no e-invoice; callers then skip the case after the
// failure is recorded.
FieldResults loaded(const std::string& xml, const std::string& name) {
  const auto document = DocumentLoader().load(xml, name);
  EXPECT_NE(document->eInvoice(), nullptr);
  if (!document->eInvoice()) return {};
  return EInvoiceFields::results(*document->eInvoice());
}

// A hand-made source: one value per field, ranges only where given.
EInvoiceSource source(EInvoice::Syntax syntax, std::map<FieldKey, std::string> values) {
  // Every value gets the same path and section, and no ranges are set, so fields have no evidence
  // unless a test adds a range.
  EInvoiceSource s;
  s.invoice.syntax = syntax;
  s.sectionID = "xml:test.xml";
  for (auto& [field, raw] : values) s.invoice.values[field] = {.raw = raw, .path = "/Invoice/x", .attribute = {}};
  return s;
}

TEST(EInvoiceFields, Normalize) {
  struct Case {
    FieldKey field;
    std::string raw;
    std::optional<std::string> expected;
  };
  // Text collapses whitespace and trims. Amounts need plain digits with a dot between digits and
  // are rounded to two places ("1234.5" to "1234.50", "-0.125" to "-0.13"). Currencies accept only
  // three-letter codes, uppercased. IBANs lose spaces and must pass their checksum, so DE49 is
  // rejected where DE48 passes.
  const std::vector<Case> cases = {
      {FieldKey::vendorName, "  Lindenhof \n  Papier\tGmbH \r\n", "Lindenhof Papier GmbH"},
      {FieldKey::vendorName, " \n\t ", std::nullopt},
      {FieldKey::documentNumber, " VB-2024-0042 ", "VB-2024-0042"},
      {FieldKey::issueDate, "2024-03-05", "2024-03-05"},
      {FieldKey::dueDate, "not a date", std::nullopt},
      {FieldKey::totalAmount, "1234.5", "1234.50"},
      {FieldKey::totalAmount, "+7", "7.00"},
      {FieldKey::totalAmount, "-0.125", "-0.13"},
      {FieldKey::subtotal, "1,234.50", std::nullopt},
      {FieldKey::subtotal, "1234,50", std::nullopt},
      {FieldKey::taxAmount, "EUR 19.00", std::nullopt},
      {FieldKey::taxAmount, "19 .00", std::nullopt},
      {FieldKey::taxAmount, ".5", std::nullopt},
      {FieldKey::taxAmount, "3.", std::nullopt},
      {FieldKey::taxAmount, "\xd9\xa1\xd9\xa2", std::nullopt},  // Arabic-Indic digits are not plain decimals
      {FieldKey::currency, " eur ", "EUR"},
      {FieldKey::currency, "EURO", std::nullopt},
      {FieldKey::currency, "\xe2\x82\xac", std::nullopt},
      {FieldKey::iban, "de48 7607 0024 0340 5678 00", "DE48760700240340567800"},
      {FieldKey::iban, "DE49 7607 0024 0340 5678 00", std::nullopt},
      {FieldKey::taxID, "DE 123 456 789", "DE123456789"},
  };
  for (const auto& c : cases) {
    // rawValue gives the field key's name, used here only to label the trace.
    SCOPED_TRACE(std::string(rawValue(c.field)) + " '" + c.raw + "'");
    EXPECT_EQ(EInvoiceFields::normalize(c.raw, c.field), c.expected);
  }
}

TEST(EInvoiceFields, UBLInvoiceFromTheLoader) {
  const auto document = DocumentLoader().load(fixture("ubl-invoice.xml"), "ubl-invoice.xml");
  ASSERT_NE(document->eInvoice(), nullptr);
  const EInvoiceSource& src = *document->eInvoice();
  const FieldResults r = EInvoiceFields::results(src);
  // One result per field key, including keys the invoice does not provide.
  ASSERT_EQ(r.size(), kAllFieldKeys.size());
  const std::map<FieldKey, std::string> expected = {
      {FieldKey::vendorName, "Lindenhof Papierwaren GmbH"}, {FieldKey::documentNumber, "VB-2024-0042"},
      {FieldKey::issueDate, "2024-03-05"},  {FieldKey::dueDate, "2024-04-04"},
      {FieldKey::subtotal, "100.00"},       {FieldKey::taxAmount, "19.00"},
      {FieldKey::totalAmount, "119.00"},    {FieldKey::currency, "EUR"},
      {FieldKey::iban, "DE48760700240340567800"}, {FieldKey::taxID, "DE123456789"},
  };
  const TextSection* section = document->section(src.sectionID);
  ASSERT_NE(section, nullptr);
  for (const auto& [field, value] : expected) {
    SCOPED_TRACE(rawValue(field));
    const FieldResult& f = r.at(field);
    EXPECT_EQ(f.status, FieldStatus::verified);
    EXPECT_EQ(f.method, ExtractionMethod::eInvoice);
    EXPECT_EQ(f.value, value);
    EXPECT_EQ(f.rawValue, src.invoice.values.at(field).raw);
    ASSERT_TRUE(f.evidence.has_value());
    EXPECT_EQ(f.evidence->section, src.sectionID);
    EXPECT_EQ(f.evidence->origin, TextOrigin::structured);
    EXPECT_EQ(f.evidence->label, src.invoice.values.at(field).path);
    EXPECT_FALSE(f.evidence->page.has_value());
    // The evidence points at the raw value inside the structured section.
    const std::u16string shown = section->text.substr(f.evidence->location, f.evidence->length);
    EXPECT_NE(shown.find(toUtf16(f.evidence->sourceText)), std::u16string::npos);
    EXPECT_TRUE(f.reviewReasons.empty());
    EXPECT_FALSE(f.templateID.has_value());
  }
  // Totals record only the syntax check, while IBAN and tax ID add their checksum checks after it.
  EXPECT_EQ(r.at(FieldKey::totalAmount).validation.passed, Names{"e_invoice_ubl"});
  EXPECT_EQ(r.at(FieldKey::iban).validation.passed, (Names{"e_invoice_ubl", "iban_checksum"}));
  EXPECT_EQ(r.at(FieldKey::taxID).validation.passed, (Names{"e_invoice_ubl", "tax_id_checksum"}));
}

TEST(EInvoiceFields, OneChangedValueInTheFixtures) {
  struct Case {
    const char* name;
    const char* file;
    std::string from, to;
    FieldKey field;
    std::string value;
    FieldStatus status;
    Names passed, failed;
  };
  // Readable edits are normalized and verified. A grouped amount or a currency word cannot be
  // normalized, so the raw text is kept as the value and the syntax check is recorded as failed.
  const std::vector<Case> cases = {
      {"ubl total without trailing zero", "ubl-invoice.xml", ">119.00</cbc:PayableAmount>",
       ">1234.5</cbc:PayableAmount>", FieldKey::totalAmount, "1234.50", FieldStatus::verified, {"e_invoice_ubl"}, {}},
      {"cii grouped total", "cii-invoice.xml", "<ram:DuePayableAmount>285.60", "<ram:DuePayableAmount>1,234.50",
       FieldKey::totalAmount, "1,234.50", FieldStatus::needsReview, {}, {"e_invoice_cii"}},
      {"lower-case currency", "ubl-invoice.xml", ">EUR</cbc:DocumentCurrencyCode>",
       ">eur</cbc:DocumentCurrencyCode>", FieldKey::currency, "EUR", FieldStatus::verified, {"e_invoice_ubl"}, {}},
      {"currency word", "ubl-invoice.xml", ">EUR</cbc:DocumentCurrencyCode>", ">EURO</cbc:DocumentCurrencyCode>",
       FieldKey::currency, "EURO", FieldStatus::needsReview, {}, {"e_invoice_ubl"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldResults r = loaded(replaced(fixture(c.file), c.from, c.to), c.file);
    if (r.empty()) continue;
    const FieldResult& f = r.at(c.field);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.validation.passed, c.passed);
    EXPECT_EQ(f.validation.failed, c.failed);
    // unparseableValue is expected exactly for the cases that end in needsReview.
    EXPECT_EQ(f.reviewReasons,
              c.status == FieldStatus::verified ? Reasons{} : Reasons{ReviewReason::unparseableValue});
  }
}

TEST(EInvoiceFields, IBANAndTaxIDChecks) {
  // Adding 1 modulo 10 to the computed check digit always gives a different last digit, e.g. 9
  // becomes 0, so the number is sure to fail the check.
  std::array<int, 9> digits = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const int check = TaxIDValidator::vknCheckDigit(digits);
  const std::string wrongVKN = "123456789" + std::to_string((check + 1) % 10);
  // The bad IBAN fails normalization and keeps its spaced raw form. The wrong tax number
  // normalizes, passing the syntax check, but fails tax_id_checksum with validationFailed.
  const auto s = source(EInvoice::Syntax::cii, {{FieldKey::iban, "DE49 7607 0024 0340 5678 00"},
                                                {FieldKey::taxID, wrongVKN}});
  FieldResults r = EInvoiceFields::results(s);
  const FieldResult& iban = r.at(FieldKey::iban);
  EXPECT_EQ(iban.value, "DE49 7607 0024 0340 5678 00");
  EXPECT_EQ(iban.status, FieldStatus::needsReview);
  EXPECT_EQ(iban.validation.failed, Names{"e_invoice_cii"});
  EXPECT_EQ(iban.reviewReasons, Reasons{ReviewReason::unparseableValue});

  const FieldResult& vkn = r.at(FieldKey::taxID);
  EXPECT_EQ(vkn.value, wrongVKN);
  EXPECT_EQ(vkn.status, FieldStatus::needsReview);
  EXPECT_EQ(vkn.validation.passed, Names{"e_invoice_cii"});
  EXPECT_EQ(vkn.validation.failed, Names{"tax_id_checksum"});
  EXPECT_EQ(vkn.reviewReasons, Reasons{ReviewReason::validationFailed});

  // A format no checksum covers stays verified, with only the syntax check recorded.
  r = EInvoiceFields::results(source(EInvoice::Syntax::cii, {{FieldKey::taxID, "NO123456789MVA"}}));
  ASSERT_EQ(TaxIDValidator::validate(*r.at(FieldKey::taxID).value), TaxIDValidator::Result::unknownFormat);
  EXPECT_EQ(r.at(FieldKey::taxID).status, FieldStatus::verified);
  EXPECT_EQ(r.at(FieldKey::taxID).validation.passed, Names{"e_invoice_cii"});
  EXPECT_TRUE(r.at(FieldKey::taxID).validation.failed.empty());
}

// A German tax number of ten or eleven digits has the shape of a Turkish
// one; under the fiscal code scheme no Turkish check digits apply to it.
TEST(EInvoiceFields, TaxNumberUnderTheFiscalCodeSchemeIsNoTurkishNumber) {
  std::array<int, 9> digits = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::string number = "123456789" + std::to_string((TaxIDValidator::vknCheckDigit(digits) + 1) % 10);
  const std::string ubl = fixture("ubl-invoice.xml");
  // Must match the fixture's VAT entry text exactly, since replaced swaps the first literal match.
  const std::string vat = "<cbc:CompanyID>DE123456789</cbc:CompanyID>\n        <cac:TaxScheme><cbc:ID>VAT</cbc:ID>";
  auto scheme = [&](const std::string& id) {
    return replaced(ubl, vat, "<cbc:CompanyID>" + number + "</cbc:CompanyID><cac:TaxScheme><cbc:ID>" + id + "</cbc:ID>");
  };
  // Under the fiscal code scheme the wrong check digit is not tested, so the result stays
  // verified. Under VAT the same number fails the Turkish check and goes to review.
  struct {
    const char* what;
    std::string xml;
    FieldStatus status;
  } cases[] = {
      {"UBL fiscal code", scheme("FC"), FieldStatus::verified},
      {"UBL VAT scheme", scheme("VAT"), FieldStatus::needsReview},
      {"CII fiscal code",
       replaced(replaced(fixture("cii-invoice.xml"), "<ram:ID schemeID=\"VA\">DE276543218</ram:ID>", ""),
                "143/512/40788", number),
       FieldStatus::verified},
  };
  for (const auto& c : cases) {
    const FieldResults r = loaded(c.xml, "e.xml");
    if (r.empty()) continue;
    EXPECT_EQ(r.at(FieldKey::taxID).value, number) << c.what;
    EXPECT_EQ(r.at(FieldKey::taxID).status, c.status) << c.what;
  }
}

TEST(EInvoiceFields, RangesMissingFieldsAndAlternatives) {
  auto s = source(EInvoice::Syntax::ubl, {{FieldKey::documentNumber, "A-1"}, {FieldKey::totalAmount, "10.0"}});
  // Only the total gets a range, so only the total gets evidence.
  s.ranges[FieldKey::totalAmount] = TextRange{.location = 40, .length = 12};
  // "1,0" cannot be normalized and is dropped. "12" and "12.0" both become "12.00", and "10.00" is
  // kept although it equals the main value.
  s.invoice.alternatives[FieldKey::totalAmount] = {
      {.raw = "12", .path = "p", .attribute = {}},
      {.raw = "1,0", .path = "p", .attribute = {}},
      {.raw = "10.00", .path = "p", .attribute = {}},
      {.raw = "12.0", .path = "p", .attribute = {}},
  };
  const FieldResults r = EInvoiceFields::results(s);
  ASSERT_EQ(r.size(), kAllFieldKeys.size());
  // An absent field equals a freshly built missing result in every member.
  EXPECT_EQ(r.at(FieldKey::issueDate), FieldResult::missing(FieldKey::issueDate));

  const FieldResult& number = r.at(FieldKey::documentNumber);
  EXPECT_EQ(number.status, FieldStatus::verified);
  EXPECT_FALSE(number.evidence.has_value());

  const FieldResult& total = r.at(FieldKey::totalAmount);
  ASSERT_TRUE(total.evidence.has_value());
  EXPECT_EQ(total.evidence->location, 40u);
  EXPECT_EQ(total.evidence->length, 12u);
  // Evidence shows the raw "10.0", not the normalized "10.00".
  EXPECT_EQ(total.evidence->sourceText, "10.0");
  EXPECT_EQ(total.evidence->section, "xml:test.xml");
  // Unreadable ones dropped; repeats and the main value's copy kept.
  EXPECT_EQ(total.alternatives, (Names{"12.00", "10.00", "12.00"}));
}

}  // namespace
}  // namespace velbro
