/*
 * Checks that ValueNormalizer turns raw extracted text into a canonical per-field string, or into
 * no value, through a small helper that defaults the date order to unknown. A table pins exact
 * outputs for names, document numbers, dates, amounts, currencies, IBANs and tax IDs. Other tests
 * cover blank text in both the UTF-8 and UTF-16 overloads, how a date order settles slashed dates,
 * and comparableText together with the fixed set of known currencies.
 */
#include "VelbroCore/Normalization.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

// Wraps the literal in a string_view so every case goes through the UTF-8 overload.
std::optional<std::string> norm(const char* raw, FieldKey field, DateOrder order = DateOrder::unknown) {
  return ValueNormalizer::normalize(std::string_view(raw), field, order);
}

TEST(ValueNormalizer, CanonicalFormTable) {
  using F = FieldKey;
  struct Case {
    const char* raw;
    F field;
    const char* canonical;  // nullptr: no value
  } cases[] = {
      {"  ACME Trading GmbH.  ", F::vendorName, "acme trading gmbh"},
      {"İSTANBUL GIDA A.Ş.", F::vendorName, "istanbul gida aş"},
      {"Tekstil\nA.Ş.", F::vendorName, "tekstil aş"},
      {"#: INV-2024/0042", F::documentNumber, "INV-2024/0042"},
      {"No. 4711", F::documentNumber, "4711"},
      {"no.: 12 34", F::documentNumber, ":1234"},
      {"Nr. 5", F::documentNumber, "NR.5"},
      {"#", F::documentNumber, ""},
      {"inv\t42 ", F::documentNumber, "INV\t42"},
      {"Date: 2024-03-05, due 2024-04-04", F::issueDate, "2024-03-05"},
      {"5. März 2024", F::dueDate, "2024-03-05"},
      {"31.02.2024", F::issueDate, nullptr},
      {"1.234,50 EUR", F::totalAmount, "1234.50"},
      {"(12,00)", F::subtotal, "-12.00"},
      {"118,00 (EUR)", F::totalAmount, "118.00"},
      {",50", F::taxAmount, "0.50"},
      {"no digits", F::taxAmount, nullptr},
      {"eur", F::currency, "EUR"},
      {"tl", F::currency, "TRY"},
      {"Tl", F::currency, "TRY"},
      {"€", F::currency, "EUR"},
      {"12,00 €", F::currency, "EUR"},
      {"US$", F::currency, "USD"},
      {"Euro", F::currency, nullptr},
      {"JPY", F::currency, nullptr},
      {"US Dollar", F::currency, nullptr},
      {"de87 1234 5678 1234 5678 90", F::iban, "DE87123456781234567890"},
      {"DE00 1234 5678 1234 5678 90", F::iban, "DE00123456781234567890"},  // compacted, not validated
      {"TR-123.456", F::taxID, "TR123456"},
      {"--", F::taxID, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.raw) + " as " + std::string(rawValue(c.field)));
    // A null canonical means the optional must be empty; an empty string is a present value, as
    // the rows for "#" and "--" show.
    EXPECT_EQ(norm(c.raw, c.field), c.canonical ? std::optional<std::string>(c.canonical) : std::nullopt);
  }
}

TEST(ValueNormalizer, BlankTextIsNoValueForEveryField) {
  for (FieldKey field : kAllFieldKeys) {
    EXPECT_FALSE(norm(" \n\t ", field)) << rawValue(field);
    // U+00A0 and U+2028 are whitespace outside ASCII, so the UTF-16 overload must treat them as
    // blank too.
    EXPECT_FALSE(ValueNormalizer::normalize(std::u16string_view(u"\u00A0\u2028"), field, DateOrder::unknown));
  }
}

TEST(ValueNormalizer, DateOrderSettlesOnlySlashedDatesThatReadBothWays) {
  // With no order given, 03/05/2024 is read month first; only dayFirst swaps it, and a dotted date
  // is read day first even when monthFirst is passed.
  EXPECT_EQ(norm("Date 03/05/2024", FieldKey::issueDate, DateOrder::monthFirst), "2024-03-05");
  EXPECT_EQ(norm("Date 03/05/2024", FieldKey::issueDate, DateOrder::unknown), "2024-03-05");
  EXPECT_EQ(norm("Date 03/05/2024", FieldKey::issueDate, DateOrder::dayFirst), "2024-05-03");
  EXPECT_EQ(norm("03.05.2024", FieldKey::issueDate, DateOrder::monthFirst), "2024-05-03");
}

TEST(ValueNormalizer, ComparableTextAndKnownCurrencies) {
  EXPECT_EQ(ValueNormalizer::comparableText(std::string_view("  Müller,  Söhne\tİÇ Dış  ")), "müller söhne iç dış");
  EXPECT_EQ(ValueNormalizer::comparableText(std::string_view("ISTANBUL")), "istanbul");  // not the dotless ı
  EXPECT_EQ(ValueNormalizer::comparableText(std::string_view(" . , ")), "");
  // JPY is not among these eight codes, matching its no-value row in the table above.
  EXPECT_EQ(ValueNormalizer::knownCurrencies(), (std::set<std::string>{"USD", "EUR", "GBP", "TRY", "CHF", "AUD", "CAD", "NZD"}));
}

}  // namespace
}  // namespace velbro
