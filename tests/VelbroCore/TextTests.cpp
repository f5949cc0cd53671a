#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

TEST(Text, Utf8RoundTripKeepsEveryPlane) {
  const std::string s = "Kadıköy € 😀 e\xCC\x81";
  EXPECT_EQ(toUtf8(toUtf16(s)), s);
  EXPECT_EQ(toUtf16("😀").size(), 2u);  // outside the BMP: a surrogate pair
}

TEST(Text, GraphemeIndexMapsClustersToUtf16Offsets) {
  // "a", "😀" (2 units), "e" + combining acute (2 units, one cluster), CR LF (one cluster), "z"
  std::u16string text = u"a\U0001F600e\u0301\r\nz";
  GraphemeIndex index(text);
  EXPECT_EQ(index.count(), 5u);
  EXPECT_EQ(index.offsetOf(0), 0u);
  EXPECT_EQ(index.offsetOf(1), 1u);
  EXPECT_EQ(index.offsetOf(2), 3u);
  EXPECT_EQ(index.offsetOf(3), 5u);
  EXPECT_EQ(index.offsetOf(4), 7u);
  EXPECT_EQ(index.offsetOf(5), text.size());
  EXPECT_EQ(index.graphemeAt(2), 1u);  // the low surrogate belongs to the emoji
  EXPECT_EQ(index.graphemeAt(4), 2u);  // the combining mark belongs to the e
  EXPECT_EQ(index.graphemeAt(text.size()), 5u);
}

TEST(Text, GraphemeIndexAsciiFastPathKeepsCrLfTogether) {
  GraphemeIndex plain(u"ab c");
  EXPECT_EQ(plain.count(), 4u);
  GraphemeIndex crlf(u"a\r\nb");
  EXPECT_EQ(crlf.count(), 3u);
  GraphemeIndex empty(u"");
  EXPECT_EQ(empty.count(), 0u);
  EXPECT_EQ(empty.offsetOf(0), 0u);
}

TEST(Text, GraphemeCountAgreesWithTheIndex) {
  const std::u16string cases[] = {
      u"", u"plain ascii", u"a\r\nb\r\rc\n\r", u"80,00 € – Kadıköy ğüş", u"e\u0301 n\u0303",
      u"\U0001F600\u200D\U0001F600 \U0001F1E9\U0001F1EA", u"\u1100\u1161\u11A8 \u0915\u094D\u0937",
      u"\u0600x \u00AD\u0085", u"\U0001D400 \xD800x", u"\r\u0301",
  };
  for (const std::u16string& text : cases) EXPECT_EQ(graphemeCount(text), GraphemeIndex(text).count()) << toUtf8(text);
}

TEST(Text, CaseMappingRootAndTurkish) {
  EXPECT_EQ(lowerCase(std::u16string_view(u"İSTANBUL")), u"i̇stanbul");
  EXPECT_EQ(turkishLowerCase(u"IİI"), u"ıiı");
  EXPECT_EQ(upperCase(std::string_view("straße")), "STRASSE");
}

TEST(Text, TrimWhiteSpaceIncludesNoBreakSpace) {
  EXPECT_EQ(trimWhiteSpace(std::u16string_view(u"\u00A0 x y\n\t")), u"x y");
  EXPECT_EQ(trimWhiteSpace(std::string_view("   ")), "");
}

TEST(Text, WithoutMarksKeepsLettersThatHaveNoMark) {
  EXPECT_EQ(withoutMarks(u"Krämer Şişli İĞDE Çağrı"), u"Kramer Sisli IGDE Cagrı");
  EXPECT_EQ(withoutMarks(u"Krâmer"), withoutMarks(u"Krämer"));
  // ø and ß are letters of their own; a letter outside the basic plane stays whole.
  EXPECT_EQ(withoutMarks(u"Øre Straße 𝐀"), u"Øre Straße 𝐀");
}

// Seed 6240833: a till's number beside its label read "0020-1694", under
// its barcode "0020-1094". Below the shortest length two such words are
// taken for two numbers.
TEST(Text, OneDigitApartFromTheShortestLength) {
  const struct {
    std::u16string_view a, b;
    std::size_t shortest;
    bool alike;
  } cases[] = {
      {u"00201694", u"00201094", 6, true},  {u"2025004512", u"2025004517", 6, true},
      {u"00201094", u"00201094", 6, false}, {u"4711", u"4712", 6, false},
      {u"4711", u"4712", 4, true},          {u"RT0001", u"RT9001", 4, true},
      {u"00201694", u"00201095", 6, false}, {u"RE201694", u"RF201694", 6, false},
      {u"00201694", u"002016940", 6, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oneDigitApart(c.a, c.b, c.shortest), c.alike) << toUtf8(c.a) << " " << toUtf8(c.b);
  }
}

}  // namespace
}  // namespace velbro
