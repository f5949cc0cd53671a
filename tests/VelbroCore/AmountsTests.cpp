#include "VelbroCore/Amounts.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velbro {
namespace {

Decimal dec(const char* s) { return *Decimal::parse(s); }

TEST(AmountParser, ParseTable) {
  struct Case {
    std::u16string text;
    const char* value;     // nullptr: no value
    const char* currency;  // nullptr: none
    bool ambiguous;
  } cases[] = {
      {u"1.234,56", "1234.56", nullptr, false},
      {u"1,234.56", "1234.56", nullptr, false},
      {u"1.234", "1234", nullptr, true},
      {u"€1.234", "1234", "EUR", false},
      {u"1.234 TL", "1234", "TRY", false},
      {u"TL 1,126.48", "1126.48", "TRY", false},  // a card slip's code before its amount
      {u"1.234 USD", "1234", "USD", true},  // a dot before three digits is only settled for EUR and TRY
      {u"1,234", "1234", nullptr, true},
      {u"$1,234", "1234", "USD", false},
      {u"1,234 GBP", "1234", "GBP", false},
      {u"1,234 EUR", "1234", "EUR", true},
      {u"12,5", "12.5", nullptr, false},
      {u"0,50", "0.5", nullptr, false},
      {u"1,2345", nullptr, nullptr, false},  // one comma before four digits: a fraction too long
      {u"1.234.567", "1234567", nullptr, false},
      {u"1,234,567", "1234567", nullptr, false},
      {u"12.345.678,90", "12345678.9", nullptr, false},
      {u"1 234,56", "1234.56", nullptr, false},
      {u"1\u00A0234,56", "1234.56", nullptr, false},
      {u"1'234.56", "1234.56", nullptr, false},
      {u"12’453.12", "12453.12", nullptr, false},  // the typographic apostrophe groups too
      {u"CHF 1'234'567.05", "1234567.05", "CHF", false},
      {u"12'45.00", nullptr, nullptr, false},  // an apostrophe that groups no three digits
      {u"1’2345.00", nullptr, nullptr, false},
      {u"1.234,56.", "1234.56", nullptr, false},  // a trailing full stop ends a sentence
      {u"-12.50", "-12.5", nullptr, false},
      {u"\u2212 12.50", "-12.5", nullptr, false},
      {u"\u201312.50", "-12.5", nullptr, false},
      {u"(12.50)", "-12.5", nullptr, false},
      {u"-$5", "-5", "USD", false},
      // Accounting software prints a credit with the minus after it.
      {u"12.50-", "-12.5", nullptr, false},
      {u"-GBP 1,255.01", "-1255.01", "GBP", false},
      {u"1.234,567", nullptr, nullptr, false},
      {u"EUR", nullptr, "EUR", false},
      {u"", nullptr, nullptr, false},
      {u"٣٤,٥٠", "34.5", nullptr, false},  // digits of other scripts read by their values
      {u"12345678901234567890123456789012345", nullptr, nullptr, false},  // more digits than a Decimal holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    std::optional<ParsedAmount> a = AmountParser::parse(c.text);
    if (c.value == nullptr) {
      EXPECT_FALSE(a);
      continue;
    }
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value, dec(c.value)) << a->value.toString();
    EXPECT_EQ(a->currency, c.currency ? std::optional<std::string>(c.currency) : std::nullopt);
    EXPECT_EQ(a->ambiguousSeparator, c.ambiguous);
  }
}

TEST(AmountParser, LeadingSeparatorBeforeOneOrTwoDigitsIsADecimalSeparatorNotFifty) {
  EXPECT_EQ(AmountParser::parse(u".50")->value, dec("0.50"));
  EXPECT_EQ(AmountParser::parse(u",50")->value, dec("0.50"));
  EXPECT_EQ(AmountParser::parse(u",5")->value, dec("0.5"));
  EXPECT_EQ(AmountParser::parse(u"-.50 EUR")->value, dec("-0.50"));
  EXPECT_EQ(AmountParser::parse(u",50.")->value, dec("0.50"));
  // Three digits after a lone leading separator are not a fraction.
  EXPECT_EQ(AmountParser::parse(u".500")->value, dec("500"));
}

TEST(AmountParser, ParenthesesMakeNegativeOnlyWhenTheyEncloseTheNumber) {
  EXPECT_FALSE(AmountParser::parse(u"118,00 (EUR)")->value.isNegative());
  EXPECT_FALSE(AmountParser::parse(u"(EUR) 118,00")->value.isNegative());
  EXPECT_FALSE(AmountParser::parse(u"(inkl. MwSt.) 1.190,00 EUR")->value.isNegative());
  EXPECT_EQ(AmountParser::parse(u"(12,00)")->value, dec("-12"));
  EXPECT_EQ(AmountParser::parse(u"(EUR 118,00)")->value, dec("-118"));
  EXPECT_EQ(AmountParser::parse(u"( 1.234,56 € )")->value, dec("-1234.56"));
}

TEST(AmountParser, DetectCurrencyPrefersCodesInListOrderThenSymbols) {
  struct Case {
    std::u16string text;
    const char* code;
  } cases[] = {
      {u"USD 1,234.00 EUR", "USD"}, {u"EUR 5 and USD 6", "USD"}, {u"€ 5 then $ 6", "USD"},
      {u"usd 12", "USD"},           {u"100USD", nullptr},        {u"100 USD", "USD"},
      {u"100TL", "TRY"},            {u"100 TL", "TRY"},          {u"HTTL 5", nullptr},
      {u"US$ 5", "USD"},            {u"£5", "GBP"},              {u"₺5", "TRY"},
      {u"chf 12", "CHF"},           {u"EURO 12", nullptr},       {u"12,00", nullptr},
      {u"uſd 12", "USD"},  // the long s upper-cases to S
      {u"Tutar: 12 TL ödenecek", "TRY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(AmountParser::detectCurrency(c.text), c.code ? std::optional<std::string>(c.code) : std::nullopt);
  }
  EXPECT_EQ(AmountParser::detectCurrency(std::string_view("12,00 €")), "EUR");
}

TEST(AmountParser, FormatRoundsHalfAwayFromZeroToTwoDigits) {
  EXPECT_EQ(AmountParser::format(dec("1234.5")), "1234.50");
  EXPECT_EQ(AmountParser::format(dec("1234567.891")), "1234567.89");
  EXPECT_EQ(AmountParser::format(dec("-0.125")), "-0.13");
  EXPECT_EQ(AmountParser::format(dec("-3")), "-3.00");
  EXPECT_EQ(AmountParser::format(dec("1.005")), "1.01");
  EXPECT_EQ(AmountParser::format(dec("-1.005")), "-1.01");
  EXPECT_EQ(AmountParser::format(dec("0")), "0.00");
  EXPECT_EQ(AmountParser::format(dec("-0.001")), "0.00");
  EXPECT_EQ(AmountParser::parse(u"1.234,5 EUR")->normalized(), "1234.50");
}

TEST(AmountParser, FindAllReadsTokensWithTrimmedRanges) {
  std::u16string line = u"Total: 1.234,56 EUR";
  auto found = AmountParser::findAll(line);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, u"1.234,56 EUR");
  EXPECT_EQ(found[0].range, (TextRange{7, 12}));
  EXPECT_EQ(found[0].amount.value, dec("1234.56"));
  EXPECT_EQ(found[0].amount.currency, "EUR");
  EXPECT_TRUE(found[0].looksMonetary);

  found = AmountParser::findAll(u"Qty 12");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, u"12");
  EXPECT_FALSE(found[0].looksMonetary);

  found = AmountParser::findAll(u"12.50");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].looksMonetary);
  EXPECT_FALSE(found[0].amount.currency);

  // UTF-16 ranges: the emoji takes two units.
  line = u"😀 Betrag (12,00) € und 3 Stück";
  found = AmountParser::findAll(line);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].text, u"(12,00) €");
  EXPECT_EQ(line.substr(found[0].range.location, found[0].range.length), found[0].text);
  EXPECT_EQ(found[0].amount.value, dec("-12"));
  EXPECT_EQ(found[1].text, u"3");
  EXPECT_EQ(found[1].range.location, line.find(u'3'));
}

// "Total CHF 4'912.06" was read as 912.06.
TEST(AmountParser, FindAllReadsApostropheGroupsAndNeverTheDigitsAfterOneAlone) {
  struct Case {
    std::u16string text;
    std::vector<const char*> values;  // the monetary tokens' values, in order
  } cases[] = {
      {u"Total CHF 4'912.06", {"4912.06"}},
      {u"Zwischensumme 12’453.12", {"12453.12"}},
      {u"CHF  1'234'567.00", {"1234567.00"}},
      {u"Betrag 12'45.00", {}},    // no three-digit group: neither side alone
      {u"Betrag 4’9123.50", {}},
      {u"Rabatt 5' 100.00", {"100.00"}},  // a space after the apostrophe groups nothing
      {u"O'Neill 12.50", {"12.50"}},
      // A scan's apostrophe recognised as another sign: "3°432.41" was read
      // as 432.41. Digits glued to a sign before the number belong to it.
      {u"Rechnungsbetrag  3°432.41 .", {}},
      {u"Zwischensumme 3*175.22", {}},
      {u"Total exkl. MWST  (5'082.87", {}},  // a credit's ")" lost: the sign is unknown
      {u"MWST 8.1 % von 3'175.22  257.19", {"3175.22", "257.19"}},
      // A till's decimal point read as a semicolon or a colon after its
      // currency: "GBP 3;63" was read as 3.00 (seed 6360675). Without the
      // currency, or with more digits, the digits before the mark are no
      // amount alone.
      {u"TOTAL.:'  GBP 3;63-", {"3.63"}},
      {u"AMOUNT  USD 20:08", {"20.08"}},
      {u"Total  3;63", {}},
      {u"GBP 3:635", {}},
      {u"GBP 1.203:63", {}},
      {u"Time 08:37  GBP 6.37", {"6.37"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    std::vector<Decimal> monetary;
    for (const auto& m : AmountParser::findAll(c.text)) {
      if (m.looksMonetary) monetary.push_back(m.amount.value);
    }
    ASSERT_EQ(monetary.size(), c.values.size());
    for (std::size_t i = 0; i < monetary.size(); ++i) EXPECT_EQ(monetary[i], dec(c.values[i]));
  }
  auto found = AmountParser::findAll(u"Total 4'912.06");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, u"4'912.06");
  EXPECT_EQ(found[0].range, (TextRange{6, 8}));
}

// A credit note's "-GBP 1,255.01" and "26.359,90-" were read as positive.
TEST(AmountParser, FindAllReadsACodeBeforeTheAmountAndAMinusAfterIt) {
  struct Case {
    std::u16string text;
    const char* value;
    const char* currency;
  } cases[] = {
      {u"Total  -GBP 1,255.01", "-1255.01", "GBP"},
      {u"Summe  CHF 4'544.00", "4544.00", "CHF"},
      // A Swiss credit note's "(5'082.87 Fr.)" was read as positive.
      {u"Total exkl. MWST  (5'082.87 Fr.)", "-5082.87", nullptr},
      {u"Zwischensumme  26.359,90-", "-26359.90", nullptr},
      {u"Gutschrift 12,50- EUR", "-12.50", "EUR"},
      {u"Credit total  -C$3,972.35", "-3972.35", "CAD"},
      {u"Total  A$1,100.00", "1100.00", "AUD"},
      {u"Total  NZ$2,324.15", "2324.15", "NZD"},
      {u"Total  2,324.15 NZD", "2324.15", "NZD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    const auto found = AmountParser::findAll(c.text);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].amount.value, dec(c.value));
    EXPECT_EQ(found[0].amount.currency, c.currency ? std::optional<std::string>(c.currency) : std::nullopt);
  }
}

TEST(AmountParser, FindAllSkipsDatesPercentagesRangesAndLongerNumbers) {
  for (std::u16string_view text :
       {u"12.03.2024", u"19%", u"19 %", u"10-20", u"10,00-20,00", u"3/4", u"abc12", u"x.50", u""}) {
    SCOPED_TRACE(toUtf8(text));
    EXPECT_TRUE(AmountParser::findAll(text).empty());
  }
  // A rate glued to the amount after it: the amount alone, with its cents.
  for (const auto& [text, value] : {std::pair{u"enthaltene USt. 10%0,77 EUR", "0.77"},
                                    std::pair{u"inkl. 19 %19,97 EUR", "19.97"},
                                    std::pair{u"KDV %18 1.234,56", "1234.56"}}) {
    SCOPED_TRACE(toUtf8(text));
    const auto read = AmountParser::findAll(text);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].amount.value, dec(value));
  }
  for (std::u16string_view text : {u"Rabatt 10%5", u"A%18", u"x%19,97"}) {
    SCOPED_TRACE(toUtf8(text));
    EXPECT_TRUE(AmountParser::findAll(text).empty());
  }
  auto found = AmountParser::findAll(u"MwSt 19% 190,00 € Summe 1.190,00 €");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].amount.value, dec("190"));
  EXPECT_EQ(found[1].amount.value, dec("1190"));
  EXPECT_EQ(found[1].amount.currency, "EUR");
}

}  // namespace
}  // namespace velbro
