#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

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
      {"NO2812345678901", true},              // the shortest country's length
      {"TE90EYIR904003890967", false},        // check digits right by chance, but no country is TE (seed 5062157)
      {"NO281234567890", false},              // 14 characters is never valid
      {"RF18539007547034", false},          // a creditor reference, with the same check digits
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

// Recognition read the check digits after the country's letters as the
// letter O ("GBO9 LOYD …", "DEO2 5505 …"): only digits stand there.
TEST(IBANValidator, FindAllReadsRecognisedCheckDigitsOAsZeroWhereTheIBANThenHolds) {
  auto validIn = [](const std::vector<IBANValidator::Match>& found) {
    std::vector<std::u16string> out;
    for (const auto& m : found) {
      if (IBANValidator::isValid(m.text)) out.push_back(m.text);
    }
    return out;
  };
  using Texts = std::vector<std::u16string>;
  struct Case {
    std::u16string line;
    Texts recognised, printed;  // the valid matches' texts when read as recognised and as printed text
  };
  const std::vector<Case> cases = {
      {u"IBAN GBO7 NWBK 6016 1331 9268 27 - BIC NWBKGB2L", {u"GB07 NWBK 6016 1331 9268 27"}, {}},
      {u"IBAN: DEO8 3704 0044 0532 0130 03", {u"DE08 3704 0044 0532 0130 03"}, {}},
      {u"IBAN: DEO83704004405320130 03", {u"DE083704004405320130 03"}, {}},
      // Digits read as digits, and the letters of the bank's code, stay.
      {u"IBAN GB07 NWBK 6016 1331 9268 27", {u"GB07 NWBK 6016 1331 9268 27"}, {u"GB07 NWBK 6016 1331 9268 27"}},
      // Read as 0 the check digits do not hold (a 6 read as O): nothing.
      {u"IBAN DEO9 3704 0044 0532 0130 03", {}, {}},
      // Only where the country's letters open a word.
      {u"IBAN XDEO8 3704 0044 0532 0130 03", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.line));
    const auto found = IBANValidator::findAll(c.line, true);
    EXPECT_EQ(validIn(found), c.recognised);
    for (const auto& m : found) EXPECT_EQ(m.range.length, m.text.size());
    if (!c.recognised.empty()) {
      EXPECT_EQ(found[0].range.location, c.line[4] == u':' ? 6u : 5u);
    }
    EXPECT_EQ(validIn(IBANValidator::findAll(c.line)), c.printed);
  }
}

// "CH44 3199 9123 0008 8901 2" lost its last group and failed its check.
TEST(IBANValidator, FindAllReadsAListedCountrysIBANToItsLengthWhateverTheGrouping) {
  const std::string ch = *IBANValidator::make("CH", "31999123000889012");
  const std::string pt = *IBANValidator::make("PT", "000201231234567890154");
  auto spaced = [](const std::string& compact, std::initializer_list<std::size_t> groups) {
    std::u16string out;
    std::size_t at = 0;
    for (std::size_t g : groups) {
      if (!out.empty()) out.push_back(u' ');
      out += toUtf16(compact.substr(at, g));
      at += g;
    }
    return out;
  };
  struct Case {
    std::u16string line;
    std::u16string expected;  // the one match's text; empty: the whole invalid token as before
  };
  const std::u16string chByFour = spaced(ch, {4, 4, 4, 4, 4, 1});
  const std::u16string ptByFour = spaced(pt, {4, 4, 4, 4, 4, 4, 1});
  const std::vector<Case> cases = {
      {u"Konto / Zahlbar an " + chByFour, chByFour},
      {u"IBAN " + chByFour + u" BIC POFICHBEXXX", chByFour},
      {chByFour + u"   " + chByFour, chByFour},  // two slips side by side: two matches, checked below
      {u"IBAN " + spaced(ch, {4, 5, 5, 5, 2}), spaced(ch, {4, 5, 5, 5, 2})},
      {u"IBAN " + ptByFour + u".", ptByFour},
      {u"IBAN " + spaced(ch, {4, 4, 4, 4, 4}) + u" 7", u""},    // the last character does not check
      {u"IBAN " + chByFour + u"7", u""},                          // one character too many
      {u"IBAN " + spaced(ch, {4, 4, 4, 4, 4}) + u"  1", u""},   // a column gap is no group space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.line));
    const auto found = IBANValidator::findAll(c.line);
    ASSERT_FALSE(found.empty());
    if (c.expected.empty()) {
      EXPECT_FALSE(IBANValidator::isValid(found.front().text));
      continue;
    }
    EXPECT_EQ(found.front().text, c.expected);
    EXPECT_EQ(c.line.substr(found.front().range.location, found.front().range.length), c.expected);
    EXPECT_TRUE(IBANValidator::isValid(found.front().text));
  }
  const auto twice = IBANValidator::findAll(chByFour + u"   " + chByFour);
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[1].range.location, chByFour.size() + 3);
}

// The search as it was written once, with the pattern's nested quantifiers
// (a 6 MB line of "DE12AAAA…" words took a minute); the linear search must
// find exactly what it found, the token of a listed country read on to the
// country's length included.
std::vector<IBANValidator::Match> findAllWithThePattern(std::u16string_view text) {
  static const Regex pattern(uR"(\b([A-Z]{2}\d{2}(?:[ ]?[A-Z0-9]{2,4}){3,8})\b)");
  std::vector<IBANValidator::Match> out;
  std::size_t readUpTo = 0;
  pattern.forEach(text, [&](const RegexMatch& m) {
    const TextRange token = *m.groups[1];
    if (token.location < readUpTo) return true;
    for (std::size_t end = token.end(); end > token.location;) {
      std::u16string_view candidate = text.substr(token.location, end - token.location);
      if (IBANValidator::isValid(candidate)) {
        out.push_back({TextRange{token.location, candidate.size()}, std::u16string(candidate)});
        return true;
      }
      std::size_t space = candidate.rfind(u' ');
      if (space == std::u16string_view::npos) break;
      end = token.location + space;
    }
    const std::string country = toUtf8(text.substr(token.location, 2));
    if (auto listed = IBANValidator::lengths().find(country); listed != IBANValidator::lengths().end()) {
      const Regex toLength(u"^[A-Z0-9](?:[ ]?[A-Z0-9]){" + toUtf16(std::to_string(listed->second - 1)) + u"}\\b");
      if (std::optional<RegexMatch> read = toLength.search(text.substr(token.location))) {
        std::u16string_view candidate = text.substr(token.location, read->range().length);
        if (read->range().length > token.length && IBANValidator::isValid(candidate)) {
          out.push_back({TextRange{token.location, candidate.size()}, std::u16string(candidate)});
          readUpTo = token.location + candidate.size();
          return true;
        }
      }
    }
    std::u16string_view whole = text.substr(token.location, token.length);
    const std::string compact = IBANValidator::normalize(whole);
    const auto characters = std::count_if(compact.begin(), compact.end(), [](char c) { return (c & 0xC0) != 0x80; });
    if (characters > 14) out.push_back({token, std::u16string(whole)});
    return true;
  });
  return out;
}

TEST(IBANValidator, FindAllFindsWhatThePatternFinds) {
  const std::u16string cases[] = {
      u"IBAN: DE87 1234 5678 1234 5678 90 BIC COBADEFFXXX",
      u"DE12AAAA DE12AAAA DE12AAAA DE12AAAA DE12AAAA DE12AAAA DE12AAAA DE12AAAA DE12AAAA",
      u"DE12AAAA DE12AAAA DE12AAAA DE12AAAAb DE12AAAA DE12AAAAé",
      u"DE12 AAAA BB", u"DE12 AB CD EFa", u"DE12ABCDE", u"xDE87123456781234567890", u"_DE87123456781234567890",
      u"DE87123456781234567890\u0301 and DE87123456781234567890\u200B and \u0301DE87123456781234567890",
      u"DE\u0663\u0663 1234 5678 9012", u"DE\U0001D7D8\U0001D7D9 1234 5678 9012 and more",
      u"GB42ABCD12345612345678.TR33 0006 1005 1978 6457 8413 26, NO2812345678901",
      u"DE87  1234 5678 1234 5678 90", u"AB12 CDEF GHIJ KLMN OPQR STUV WXYZ 0123 4567 89",
      u"DE12" + std::u16string(60, u'A') + u" DE12 " + std::u16string(41, u'B'),
      u"CH44 3199 9123 0008 8901 2 CH44 3199 9123 0008 8901 2", u"CH44 3199 9123 0008 8901 2CH44",
  };
  for (const std::u16string& text : cases) {
    EXPECT_EQ(IBANValidator::findAll(text), findAllWithThePattern(text)) << toUtf8(text);
  }

  // Random texts from the characters that decide the pattern's choices:
  // capitals, digits of several scripts, single and double spaces, word
  // characters outside the groups, marks and format characters the word
  // boundary looks through.
  const std::u16string pieces[] = {u"A",  u"B",  u"D",  u"E",       u"1",       u"2",  u"0", u" ",
                                   u"  ", u"a",  u"é",  u"\u0301", u"\u200B", u"_",  u".", u"\u0663",
                                   u"DE", u"12", u"-",  u"\U0001D7D8"};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 20000; ++round) {
    std::u16string text;
    const std::uint32_t length = 4 + next() % 40;
    for (std::uint32_t i = 0; i < length; ++i) {
      // Mostly group characters, so that long tokens and their choices occur.
      const std::uint32_t r = next() >> 8;
      text += r % 3 != 0 ? pieces[r % 7] : pieces[r % std::size(pieces)];
    }
    ASSERT_EQ(IBANValidator::findAll(text), findAllWithThePattern(text)) << toUtf8(text);
  }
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
      // Schemes with their own checks: an ABN beside the citizen number's
      // eleven digits, Swiss, Irish and Polish numbers, Canadian business
      // numbers, and nine bare digits of a United Kingdom VAT number.
      {"51 824 753 556", R::valid},  {"51 824 753 557", R::invalid},
      {"CHE-403.642.622 MWST", R::valid}, {"CHE-403.642.623", R::invalid},
      {"IE2997220U", R::valid},      {"IE2997220V", R::invalid},
      {"PL4322453838", R::valid},    {"PL4322453839", R::invalid},
      {"336405626 RT0001", R::valid}, {"336405627RT0001", R::invalid},
      {"515 4990 34", R::valid},     {"336405626", R::valid},
      {"123456789", R::unknownFormat},  // a United States EIN has no check
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TaxIDValidator::validate(std::string_view(c.text)), c.result);
  }
}

// A scheme named by its prefix whose check digits catch one misread
// character: each valid number holds, and so does no copy of it with one
// digit changed.
TEST(TaxIDValidator, CheckDigitsHoldOnlyForTheNumberAsIssued) {
  const char* valid[] = {"DE930166133",   "GB626018166",  "ATU19935186",    "CHE290937867", "CHE290937867TVA",
                         "IE7114710E",    "FR22270342366", "IT22768426847", "PL7563212233", "BE0407924491"};
  for (const char* number : valid) {
    SCOPED_TRACE(number);
    const std::string text(number);
    EXPECT_TRUE(TaxIDValidator::checkDigitsHold(text));
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') continue;
      std::string misread = text;
      misread[i] = static_cast<char>('0' + (text[i] - '0' + 3) % 10);
      EXPECT_FALSE(TaxIDValidator::checkDigitsHold(misread)) << misread;
    }
  }
  // No prefix names a scheme (a Turkish tax number, a German tax number, a
  // bare GB number), the shape carries no check digits, or some characters
  // lie outside them.
  for (const char* number : {"7975432314", "0913909960", "626018166", "ESX1234567X", "289555979", "DE93016613",
                             "NL846507523B01", "286252762RT0001"}) {
    EXPECT_FALSE(TaxIDValidator::checkDigitsHold(std::string(number))) << number;
  }
}

// A German tax office's number and a United States EIN have no check
// digits: their printed shape alone tells them, and a year before a serial
// or digits in another grouping are neither.
TEST(TaxIDValidator, PrintedDomesticCountryByTheNumbersShape) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"123/456/78901", "DE"}, {"21/815/08150", "DE"}, {"93815/08152", "DE"}, {"123/4567/8901", "DE"},
      {" 12-3456789 ", "US"},  {"2025/091367", {}},    {"2025/09136", {}},    {"12/345/678", {}},
      {"1234567890", {}},      {"123-45-6789", {}},    {"123456789", {}},     {"DE123456789", {}},
  };
  for (const auto& [printed, country] : cases) {
    EXPECT_EQ(TaxIDValidator::printedDomesticCountry(toUtf16(std::string_view(printed))), country) << printed;
  }
}

// Recognition read an Irish number's check letter as the digit it looks
// like ("IE92047151" for "IE9204715I"): the shape fixes a letter there.
TEST(TaxIDValidator, RecognisedAsReadsAnIrishCheckLetterTakenForADigitWhereTheCheckThenHolds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"IE92047151", "IE9204715I"},
      {"IE92047151H", "IE9204715IH"},
      // The letter the digit looks like fails the check (a T read as 1):
      // the number stays as read, and invalid.
      {"IE92047161", "IE92047161"},
      // Other shapes, and numbers read right, are left alone.
      {"IE9204715I", "IE9204715I"},
      {"DE129882041", "DE129882041"},
      {"IE920471511", "IE920471511"},
      // Only digits stand in a Canadian program account after its letters.
      {"812345676RTO001", "812345676RT0001"},
      {"812345676RTOOO1", "812345676RT0001"},
      {"812345676RT0001", "812345676RT0001"},
  };
  for (const auto& [read, expected] : cases) {
    EXPECT_EQ(TaxIDValidator::recognisedAs(read), expected) << read;
  }
  EXPECT_TRUE(TaxIDValidator::checkDigitsHold("IE9204715I"));
  EXPECT_EQ(TaxIDValidator::validate(std::string_view("IE92047161")), TaxIDValidator::Result::unknownFormat);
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
