#include "VelbroCore/Regex.h"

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

}  // namespace
}  // namespace velbro
