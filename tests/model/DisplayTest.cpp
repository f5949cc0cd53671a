/*
 * Tests the locale-dependent wording and formatting helpers: tax names and field titles by region,
 * review-reason sentences, readable check names and source places, field values shown per locale,
 * strict date parsing, and the region and decimal separator of a locale name. Each test feeds
 * fixed strings and compares exact output, so a wording change in the helpers must be mirrored
 * here.
 */
#include "app/model/Display.h"

#include <unicode/locid.h>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

namespace velbro {
namespace {

TEST(Display, TaxNameFollowsTheRegionOfTheLocaleName) {
  // The region part of the name decides the tax name; "en" and "de" carry no region, so both fall
  // back to "Tax".
  const std::pair<const char*, const char*> cases[] = {
      {"en_US", "Sales tax"}, {"en_AU", "GST"}, {"hi_IN", "GST"}, {"ja_JP", "Consumption tax"},
      {"de_DE", "VAT"},       {"tr_TR", "VAT"}, {"en", "Tax"},    {"de", "Tax"},
  };
  for (auto [locale, name] : cases) {
    EXPECT_EQ(regionalTaxName(locale), name) << locale;
    // The tax amount field's title is the regional tax name, so both calls must agree for every
    // case.
    EXPECT_EQ(fieldTitle(FieldKey::taxAmount, locale), name) << locale;
  }
  EXPECT_EQ(fieldTitle(FieldKey::issueDate, "en_US"), "Date");
  EXPECT_EQ(fieldTitle(FieldKey::taxID, "de_DE"), "Tax ID");
}

TEST(Display, EveryReviewReasonHasItsOwnSentence) {
  std::set<std::string_view> seen;
  // Every explanation must end with a period, and the set must end up as large as the list, which
  // proves no two reasons share a sentence.
  for (ReviewReason r : kAllReviewReasons) {
    EXPECT_TRUE(explanation(r).ends_with(".")) << rawValue(r);
    seen.insert(explanation(r));
  }
  EXPECT_EQ(seen.size(), kAllReviewReasons.size());
  EXPECT_EQ(explanation(ReviewReason::ambiguousDate), "Day and month could be swapped.");
}

// Every check the engines record reads as words, never as its stored name;
// one not known here still loses its underscores.
TEST(Display, CheckNamesAndPlacesReadAsWords) {
  // Each stored name must come back with no underscore and differ from its stored form, so no
  // known check is shown raw.
  const std::vector<std::string> stored = {
      "identifier_shape", "date_valid", "date_unambiguous", "amount_format", "number_separator_unambiguous",
      "iso4217", "iban_mod97", "tax_id_checksum_or_format", "tax_id_known_format", "ocr_quality", "arithmetic",
      "due_after_issue", "number_format_matches_currency", "ocr_currency_symbol_corroborated", "total_verified",
      "record_anchor_verified", "date_order_from_document", "ai_agrees", "ai_disagrees", "e_invoice_ubl",
      "e_invoice_cii", "iban_checksum", "tax_id_checksum"};
  for (const std::string& name : stored) {
    const std::string words = checkName(name);
    EXPECT_EQ(words.find('_'), std::string::npos) << name;
    EXPECT_NE(words, name) << name;
  }
  EXPECT_EQ(checkName("date_valid"), "Valid date");
  // An unknown name gets spaces for underscores and a capital first letter.
  EXPECT_EQ(checkName("some_new_check"), "Some new check");
  // Names are joined with ", " in the given order; an empty list gives an empty string.
  EXPECT_EQ(checkNames({"amount_format", "arithmetic"}), "Amount format, Subtotal + tax = total");
  EXPECT_EQ(checkNames({}), "");

  // The page is added only where the section does not already name one: "page:2" reads "Page 2"
  // without it, while "scan" with page 4 becomes "Scan, page 4".
  const std::tuple<const char*, std::optional<int>, const char*> places[] = {
      {"page:1", 1, "Page 1"},
      {"page:2", std::nullopt, "Page 2"},
      {"body:text/plain", std::nullopt, "Body"},
      {"body:text/html#2", std::nullopt, "Body (HTML)"},
      {"header:subject", std::nullopt, "Subject"},
      {"header:from", std::nullopt, "From"},
      {"attachment:a.pdf#page:3", 3, "Attachment a.pdf, page 3"},
      {"attachment:inner.eml#body:text/plain", std::nullopt, "Attachment inner.eml, body"},
      {"xml:invoice.xml", std::nullopt, "E-invoice invoice.xml"},
      {"scan", 4, "Scan, page 4"},
  };
  for (const auto& [section, page, words] : places) EXPECT_EQ(place(section, page), words) << section;
}

struct ValueCase {
  const char* locale;
  FieldKey key;
  const char* canonical;
  const char* shown;
};

TEST(Display, ValuesPerLocale) {
  // Amounts round to two decimals with ties away from zero ("-0.125" to "-0.13", "12.345" to
  // "12,35"). A comma in a stored amount or an empty amount shows a dash, an impossible date shows
  // as stored, and an empty IBAN stays empty.
  const ValueCase cases[] = {
      {"en_US", FieldKey::totalAmount, "1234.5", "1,234.50"},
      {"de_DE", FieldKey::totalAmount, "1234.5", "1.234,50"},
      {"en", FieldKey::subtotal, "-0.125", "-0.13"},
      {"de_DE", FieldKey::taxAmount, "12.345", "12,35"},
      // 20 significant digits: a double would lose the last ones.
      {"en_US", FieldKey::totalAmount, "123456789012345678.91", "123,456,789,012,345,678.91"},
      {"en_US", FieldKey::totalAmount, "12,50", "\u2014"},
      {"en_US", FieldKey::totalAmount, "", "\u2014"},
      {"en_US", FieldKey::issueDate, "2024-03-05", "Mar 5, 2024"},
      {"de_DE", FieldKey::dueDate, "2024-03-05", "05.03.2024"},
      {"en_US", FieldKey::issueDate, "2024-02-30", "2024-02-30"},
      {"en_US", FieldKey::issueDate, "5.3.2024", "5.3.2024"},
      {"en_US", FieldKey::iban, "DE89370400440532013000", "DE89 3704 0044 0532 0130 00"},
      {"en_US", FieldKey::iban, "", ""},
      {"en_US", FieldKey::vendorName, "Café  Roma", "Café  Roma"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Display::value(c.canonical, c.key, c.locale), c.shown) << c.locale << " " << c.canonical;
  }
}

TEST(Display, DateIsAbsentForNonCanonicalText) {
  EXPECT_EQ(Display::date("2024-03-05", "en"), "Mar 5, 2024");
  // Only four-digit year, two-digit month and day with a real month pass; any other shape gives no
  // date.
  for (const char* bad : {"2024-3-5", "2024-13-01", "24-03-05", "2024/03/05", "abcd-ef-gh"}) {
    EXPECT_FALSE(Display::date(bad, "en_US")) << bad;
  }
}

TEST(Display, CLocaleHasNoRegion) {
  // Regression: ICU names the C locale en_US_POSIX, which gave a machine
  // without any chosen region US dates and the US tax name.
  const icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
  EXPECT_EQ(regionOf(currentLocaleName()), "");
  EXPECT_EQ(regionalTaxName(currentLocaleName()), "Tax");
  // The earlier default is put back here, after non-fatal EXPECTs, so later tests see the
  // machine's locale.
  icu::Locale::setDefault(before, status);
}

TEST(Display, DecimalSeparatorOfLocale) {
  EXPECT_EQ(decimalSeparatorOf("de_DE"), ",");
  EXPECT_EQ(decimalSeparatorOf("en_US"), ".");
  EXPECT_EQ(regionOf("en"), "");
  // The text after the dot is ignored, so "en_US.UTF-8" still yields "US".
  EXPECT_EQ(regionOf("en_US.UTF-8"), "US");
}

}  // namespace
}  // namespace velbro
