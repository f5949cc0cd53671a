#include "ExtractionEngine/Lines.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

// The four Turkish forms of i, as makeRegex writes them.
const std::u16string kI = u"[iİıI]";

TEST(MakeRegex, WidensOnlyLiteralIs) {
  struct Case {
    std::u16string pattern;
    std::u16string rewritten;
  };
  const std::vector<Case> cases = {
      {uR"(fatura\s*tarihi)", uR"(fatura\s*tar)" + kI + u"h" + kI},
      {u"numarası", u"numaras" + kI},
      {u"(?<![\\p{L}])", u"(?<![\\p{L}])"},
      {u"kdv|mwst", u"kdv|mwst"},
      // Capitals are copied; case-insensitive matching alone gives them meaning.
      {u"I|İ", u"I|İ"},
      // Inside classes, also nested ones and one that opens with "]".
      {u"[i]", u"[i]"},
      {u"[^i]x", u"[^i]x"},
      {uR"([\s-]i)", uR"([\s-])" + kI},
      {u"[[a-z]i]", u"[[a-z]i]"},
      {u"[a-z&&[^i]]i", u"[a-z&&[^i]]" + kI},
      {u"[[:alpha:]]i", u"[[:alpha:]]" + kI},
      {u"[]i]i", u"[]i]" + kI},
      {u"[^]i]i", u"[^]i]" + kI},
      {uR"([\]i]i)", uR"([\]i])" + kI},
      // After a backslash only the next character is kept; the word goes on widened.
      {uR"(\i)", uR"(\i)"},
      {uR"(\bid\b)", uR"(\b)" + kI + uR"(d\b)"},
      {uR"(\s*i)", uR"(\s*)" + kI},
      {uR"(\\i)", uR"(\\)" + kI},
      {uR"(\[i\])", uR"(\[)" + kI + uR"(\])"},
      // Braced escape arguments and quoted runs keep their meaning.
      {uR"(\p{Latin}i)", uR"(\p{Latin})" + kI},
      {uR"(\P{Lu}\N{LATIN SMALL LETTER I})", uR"(\P{Lu}\N{LATIN SMALL LETTER I})"},
      {uR"(\x{69}i)", uR"(\x{69})" + kI},
      {uR"(\Qa.i\Ei)", uR"(\Qa.i\E)" + kI},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.pattern));
    EXPECT_EQ(makeRegex(c.pattern).pattern(), c.rewritten);
  }
}

TEST(MakeRegex, MatchesTheTurkishFormsOfAWrittenI) {
  struct Case {
    std::u16string pattern;
    std::u16string text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {u"iban", u"IBAN", true},
      {u"iban", u"İBAN", true},
      {u"iban", u"ıban", true},
      {u"iban", u"Iban", true},
      {u"numarası", u"FATURA NUMARASI", true},
      {u"numarası", u"Fatura Numarası", true},
      {u"numarası", u"FATURA NUMARASİ", true},
      {u"numarası", u"fatura numarasi", true},
      {uR"(fatura\s*tarihi)", u"FATURA TARİHİ", true},
      {uR"(fatura\s*tarihi)", u"Fatura Tarihi", true},
      {uR"(fatura\s*tarihi)", u"FATURA TARIHI", true},
      {u"müşteri", u"MÜŞTERİ", true},
      {u"währung", u"WÄHRUNG", true},
      // A written capital I gets only what case folding gives it.
      {u"I", u"i", true},
      {u"I", u"ı", false},
      {u"I", u"İ", false},
      {u"İ", u"İ", true},
      {u"İ", u"I", false},
      // No widening inside a class or a quoted run.
      {u"^[i]$", u"I", true},
      {u"^[i]$", u"ı", false},
      {u"^[^i]$", u"ı", true},
      {u"^[[a-z]i]$", u"İ", false},
      {uR"(^\i$)", u"I", true},
      {uR"(^\i$)", u"ı", false},
      {uR"(\Qa.i\E)", u"A.I", true},
      {uR"(\Qa.i\E)", u"a.ı", false},
      // Escapes keep their meaning next to widened letters.
      {uR"(a\s+i)", u"A \t İ", true},
      {uR"(\bid\b)", u"TAX İD", true},
      {uR"(\bid\b)", u"kid", false},
      {uR"(^\p{L}+$)", u"Iİıi", true},
      {uR"(\p{Latin}x)", u"ıx", true},
      {uR"(\[i\])", u"[ı]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.pattern) + " on " + toUtf8(c.text));
    EXPECT_EQ(makeRegex(c.pattern).contains(c.text), c.matches);
  }
}

TEST(MakeRegex, EscapedLiteralMatchesItselfInEveryTurkishCase) {
  // Metacharacters are escaped with backslashes, never \Q...\E, so the
  // letters of a learned label are widened like any other.
  const std::u16string literal = u"Fiş No. [i] (Tel: +90) \\ iş?";
  Regex r = makeRegex(escapeRegexLiteral(literal));
  EXPECT_TRUE(r.matchesWhole(literal));
  EXPECT_TRUE(r.matchesWhole(u"FİŞ NO. [I] (TEL: +90) \\ IŞ?"));
  EXPECT_TRUE(r.matchesWhole(u"FIŞ NO. [ı] (tel: +90) \\ İŞ?"));
  EXPECT_FALSE(r.matchesWhole(u"FixŞ NO. [I] (TEL: +90) \\ IŞ?"));
  EXPECT_FALSE(r.matchesWhole(u"Fiş No. i (Tel: +90) \\ iş?"));
}

TEST(MakeRegex, RejectsPatternsThatDoNotCompile) {
  for (std::u16string_view bad : {u"(unclosed", u"[i", u"a{2", u"(?<!a+)b"}) {
    SCOPED_TRACE(toUtf8(bad));
    EXPECT_THROW(makeRegex(bad), RegexError);
  }
  EXPECT_TRUE(makeRegex("numarası").contains(u"NUMARASI"));  // UTF-8 overload
}

}  // namespace
}  // namespace velbro
