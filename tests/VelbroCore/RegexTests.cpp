#include "VelbroCore/Regex.h"

#include "support/ClosedOverCase.h"

#include <gtest/gtest.h>

#include <thread>

namespace velbro {
namespace {

TEST(Regex, GroupsReportUtf16RangesAndNonParticipation) {
  Regex r(u"(\\d+)(x)?");
  std::u16string text = u"😀 42";
  auto m = r.search(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->range().location, 3u);  // the emoji counts two units
  EXPECT_EQ(m->str(text, 1), u"42");
  EXPECT_FALSE(m->matched(2));
  EXPECT_EQ(m->view(text, 2), u"");
}

TEST(Regex, UnicodeAwareClassesAndCaseFolding) {
  Regex word(u"^\\w+$");
  EXPECT_TRUE(word.matchesWhole(u"Şubat"));
  Regex ci(u"märz", Regex::kCaseInsensitive);
  EXPECT_TRUE(ci.contains(u"5. MÄRZ 2024"));
  EXPECT_THROW(Regex(u"(unclosed"), RegexError);
}

TEST(Regex, FindAllAndReentrantForEach) {
  Regex digits(u"\\d+");
  EXPECT_EQ(digits.findAll(u"a1 b22 c333").size(), 3u);
  int inner = 0;
  digits.forEach(u"1 2", [&](const RegexMatch&) {
    inner += static_cast<int>(digits.findAll(u"7 8 9").size());  // same Regex, nested
    return true;
  });
  EXPECT_EQ(inner, 6);
}

TEST(Regex, SharedAcrossThreads) {
  static const Regex r(u"(\\d{2})\\.(\\d{2})");
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) found += static_cast<int>(r.findAll(u"12.34 56.78").size());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 4 * 500 * 2);
}

TEST(Regex, EscapedLiteralMatchesItself) {
  const std::u16string literal = u"A.Ş. (Ltd) [x] {1} $5 ^a|b? *+ \\";
  Regex r(escapeRegexLiteral(literal));
  EXPECT_TRUE(r.matchesWhole(literal));
  EXPECT_FALSE(r.matchesWhole(u"AxŞy (Ltd) [x] {1} $5 ^a|b? *+ \\"));
  EXPECT_EQ(escapeRegexLiteral(u"a.b").find(u"\\Q"), std::u16string::npos);
}

// Every code point once, a surrogate alone and followed by "!" so that none
// pairs with the next.
std::u16string everyCodePoint() {
  std::u16string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      text.push_back(static_cast<char16_t>(c));
      text.push_back(u'!');
    } else if (c < 0x10000) {
      text.push_back(static_cast<char16_t>(c));
    } else {
      text.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return text;
}

// A property class compiled case-insensitively holds the code points the
// case closure gives it, no more, no fewer: for \p{L} one mark (U+0345) more,
// for a cased category every letter of the other case. Compiled
// case-sensitively, it holds the property's code points alone.
TEST(Regex, PropertyClassesHoldWhatTheyHoldAsWritten) {
  const std::u16string text = everyCodePoint();
  for (std::u16string_view set :
       {uR"([\p{L}])", uR"([\p{L}\p{N}])", uR"([\p{Lu}])", uR"([\p{Ll}\p{Nd}])", uR"([\p{Greek}])", uR"(\p{L})",
        uR"(\p{Lu})", uR"(\p{Ll})", uR"([\p{L}\d])", uR"([\p{L}.])", uR"([\p{Lu}\.,'\-])", uR"([\d\p{Ll}/])",
        uR"([\p{L}\s.'-])", uR"([-\p{Lu}\s])", uR"([\p{L}\d/#-])"}) {
    SCOPED_TRACE(toUtf8(set));
    const auto closed = test::ClosedOverCase(set).findAll(text);
    EXPECT_GT(closed.size(), 400u);
    EXPECT_TRUE(closed == test::findAll(Regex(set, Regex::kCaseInsensitive), text));
    EXPECT_TRUE(test::ClosedOverCase(set, 0).findAll(text) == test::findAll(Regex(set), text));
  }
}

// Property classes inside other syntax, next to classes that are closed over
// case as before, and in patterns that set their own flags; with and without
// case-insensitive matching.
TEST(Regex, PatternsWithPropertyClassesMatchAsWritten) {
  const std::vector<std::u16string_view> patterns = {
      uR"((?<![\p{L}])tax(?![\p{L}]))",
      uR"((?<![\p{L}\p{N}])no\.?(?![\p{L}\p{N}])[ \t:#.]*(\S+))",
      uR"([\p{L}]+|[\p{N}]{2,})",
      uR"([^\p{L}]k)",
      uR"([[\p{L}]\d]k)",
      uR"([\p{L}&&[a-z]]k)",
      uR"((?-i:[\p{Lu}])k)",
      uR"((?i)[\p{Lu}]k)",
      uR"(\Q[\p{L}]\E|[\p{L}])",
      uR"([\]\p{L}]|x)",
      uR"(\p{Lu}k|[#.:])",
      uR"(\d{5}\s+\p{L}|\p{L}(?:str\.|straße)\s*\d+|(?:[\p{L}.]+\s+){0,3}street(?![\p{L}]))",
      uR"((?<![\p{L}\d])[a-z]{2}\s+\d{5}(?![\p{L}\d])|[\p{L}\d\&]x|[\p{L}\-]y|\\p\{L\}|\p{L}*\p{Lu}?)",
      uR"(^\p{Lu}\p{Ll}+(?:['-]\p{Lu}?\p{Ll}+)?(?:\s+\p{Lu}\p{Ll}+){1,2}$|\p{L}[\p{L}\s.'-]{1,30},|[-\p{L}]-[\p{L}\d/#-]*\d)",
  };
  const std::vector<std::u16string> texts = {
      u"Tax: 5, TAX\u0345 and \u0345tax, Kelvin \u212Ak, \u017Fmall \u1E9E\u00DF",
      u"10115 Berlin, Hauptstr. 5, HAUPTSTRASSE 7, STRA\u1E9EE 9, 12 Main St. Street, AB 12345, \\p{L} &x -y \u0345y",
      u"No. 42 / NO: A17 / \u0399NO\u0345 7 / \u2160no 3 / 12no 4",
      u"[\\p{L}] x] \u03A3\u03C2\u03C3 \u01C5 \u24B6k \u0130I\u0131i",
      u"Anne-Marie O'Neil\u0345 Jean-Luc \u01C5ur\u2028Dr. \u212Aarl,\nKD-0093 x--7 \u212A-\u0130d/#-4 \u00DF-\u0663",
  };
  for (std::u16string_view pattern : patterns) {
    SCOPED_TRACE(toUtf8(pattern));
    const test::ClosedOverCase reference(pattern), caseSensitive(pattern, 0);
    const Regex regex(pattern, Regex::kCaseInsensitive), asWritten(pattern);
    for (const std::u16string& text : texts) {
      EXPECT_EQ(reference.findAll(text), test::findAll(regex, text));
      EXPECT_EQ(caseSensitive.findAll(text), test::findAll(asWritten, text));
    }
  }
}

// Compiling waits for the first use; the pattern is known before.
TEST(Regex, DeferredPatternCompilesOnFirstUse) {
  const Regex bad(u"(unclosed", Regex::kDeferred);
  EXPECT_EQ(bad.pattern(), u"(unclosed");
  EXPECT_THROW(bad.contains(u"x"), RegexError);
  EXPECT_THROW(bad.groupCount(), RegexError);

  const Regex deferred(u"(\\d+)-(\\d+)", Regex::kDeferred);
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] { found += static_cast<int>(deferred.findAll(u"1-2 3-4").size()); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found.load(), 8);
  EXPECT_EQ(deferred.groupCount(), 2u);
}

}  // namespace
}  // namespace velbro
