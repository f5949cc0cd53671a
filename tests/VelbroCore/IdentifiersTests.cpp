#include "VelbroCore/Identifiers.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

TEST(IBANValidator, ValidityTable) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"DE87123456781234567890", true},
      {"DE87 1234 5678 1234 5678 90", true},
      {"de87-1234.5678 1234 5678 90", true},  // lower case with other separators
      {"DE87123456781234567891", false},      // remainder 28
      {"GB42ABCD12345612345678", true},
      {"GB42ABCD1234561234567", false},       // 21 characters, GB needs 22
      {"NO2812345678901", true},              // unlisted country: MOD 97 alone
      {"NO281234567890", false},              // 14 characters is never valid
      {"1287123456781234567890", false},      // no country letters
      {"DE87123456781234567890123456789012345", false},  // more than 34
      {"DE87１２３４５６７８１２３４５６７８９０", false},  // full-width digits are not IBAN digits
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IBANValidator::isValid(std::string_view(c.text)), c.valid);
    EXPECT_EQ(IBANValidator::isValid(std::u16string_view(toUtf16(c.text))), c.valid);
  }
}

TEST(IBANValidator, MakeBuildsCheckDigitsAndOneChangedCharacterBreaksThem) {
  EXPECT_EQ(IBANValidator::make("DE", "123456781234567890"), "DE87123456781234567890");
  for (auto [country, bban] : {std::pair{"TR", "0006100519786457841326"}, std::pair{"GB", "NWBK60161331926819"},
                               std::pair{"FR", "20041010050500013M02606"}, std::pair{"CH", "00762011623852957"}}) {
    std::string iban = *IBANValidator::make(country, bban);
    SCOPED_TRACE(iban);
    EXPECT_TRUE(IBANValidator::isValid(iban));
    std::string broken = iban;
    broken[8] = broken[8] == '1' ? '2' : '1';
    EXPECT_FALSE(IBANValidator::isValid(broken));
  }
  EXPECT_FALSE(IBANValidator::make("de", "123"));
  EXPECT_FALSE(IBANValidator::make("DE", "12 34"));
}

TEST(IBANValidator, NormalizeCompactsToCapitalLettersAndNumbers) {
  EXPECT_EQ(IBANValidator::normalize(std::string_view("de87 1234-5678.1234 5678 90")), "DE87123456781234567890");
  EXPECT_EQ(IBANValidator::normalize(std::string_view(" — ")), "");
  EXPECT_EQ(IBANValidator::normalize(std::string_view("tr-çağ 12")), "TRÇAĞ12");
}

TEST(IBANValidator, FindAllCutsTrailingGroupsBackToTheValidPrefix) {
  const std::u16string line = u"IBAN: DE87 1234 5678 1234 5678 90 BIC COBADEFFXXX";
  auto found = IBANValidator::findAll(line);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, u"DE87 1234 5678 1234 5678 90");
  EXPECT_EQ(found[0].range, (TextRange{6, 27}));
}

TEST(IBANValidator, FindAllReturnsLongInvalidTokensButNotShortOnesOrLowerCase) {
  auto found = IBANValidator::findAll(u"😀 DE87123456781234567891 and DE99 1234 5678 and de87123456781234567890");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, u"DE87123456781234567891");
  EXPECT_EQ(found[0].range.location, 3u);
  EXPECT_TRUE(IBANValidator::findAll(u"USt-IdNr. DE123456789").empty());  // 11 characters
  EXPECT_TRUE(IBANValidator::findAll(u"no capitals 1234").empty());

  found = IBANValidator::findAll(u"TR33 0006 1005 1978 6457 8413 26, GB42ABCD12345612345678.");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(IBANValidator::isValid(found[0].text));
  EXPECT_EQ(found[1].text, u"GB42ABCD12345612345678");
}

TEST(TaxIDValidator, ValidateTable) {
  using R = TaxIDValidator::Result;
  struct Case {
    const char* text;
    R result;
  } cases[] = {
      {"1234567890", R::valid},      {"0000000001", R::valid},     {"1234567891", R::invalid},
      {"123 456 7890", R::valid},    {"12345678950", R::valid},    {"19090909018", R::valid},
      {"12345678951", R::invalid},   {"02345678950", R::invalid},  {"DE 123 456 789", R::valid},
      {"ATU12345678", R::valid},     {"BE0123456789", R::valid},   {"NL123456789B01", R::valid},
      {"FR12345678901", R::valid},   {"ESX1234567X", R::valid},    {"GB123456789", R::valid},
      {"IT12345678901", R::valid},   {"de123456789", R::valid},    {"DE12345678", R::invalid},
      {"GB12345678", R::invalid},    {"NL123456789", R::invalid},  {"BE123456789", R::unknownFormat},
      {"FR1234", R::unknownFormat},  {"TR1234567890", R::unknownFormat},
      {"--", R::unknownFormat},      {"", R::unknownFormat},
      {"123456789½", R::invalid},   // ten numbers, one without a digit value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TaxIDValidator::validate(std::string_view(c.text)), c.result);
  }
}

TEST(TaxIDValidator, CheckDigitAndTextValues) {
  EXPECT_EQ(TaxIDValidator::vknCheckDigit({1, 2, 3, 4, 5, 6, 7, 8, 9}), 0);
  EXPECT_EQ(TaxIDValidator::vknCheckDigit({0, 0, 0, 0, 0, 0, 0, 0, 0}), 1);
  EXPECT_EQ(TaxIDValidator::normalize(std::string_view("TR-123.456")), "TR123456");
  EXPECT_EQ(rawValue(TaxIDValidator::Result::unknownFormat), "unknownFormat");
  EXPECT_EQ(taxIDResultFromRaw("invalid"), TaxIDValidator::Result::invalid);
  EXPECT_FALSE(taxIDResultFromRaw("Valid"));
}

}  // namespace
}  // namespace velbro
