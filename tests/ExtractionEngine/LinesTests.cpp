/*
 * Tests lines(), which cuts each text section into Line values at line feeds only, recording each
 * line's UTF-16 offset in its section and its index in that section. It also tests Line's grapheme
 * index, which is built on first use, shared by copies even across threads, and ignored by
 * equality.
 */
#include "ExtractionEngine/Lines.h"

#include <gtest/gtest.h>

#include <thread>

namespace velbro {
namespace {

// Location is the UTF-16 offset of the line's first unit within its section.
struct ExpectedLine {
  std::u16string text;
  std::size_t location;
};

struct CutCase {
  const char* name;
  std::u16string text;
  std::vector<ExpectedLine> expected;
};

TEST(Lines, CutsOneSectionAtLineFeeds) {
  // Each line feed takes one unit. In "Total: 10\n\nDate: 1.2.2024" the empty line starts at 10
  // and the date line at 11, and CR never ends a line.
  const std::vector<CutCase> cases = {
      {"empty line between", u"Total: 10\n\nDate: 1.2.2024", {{u"Total: 10", 0}, {u"", 10}, {u"Date: 1.2.2024", 11}}},
      {"trailing line feed", u"Fatura\n", {{u"Fatura", 0}, {u"", 7}}},
      {"empty text", u"", {{u"", 0}}},
      {"only a line feed", u"\n", {{u"", 0}, {u"", 1}}},
      {"CR LF stays inside", u"a\r\nb", {{u"a\r\nb", 0}}},
      {"CR LF then LF", u"\r\n\nx", {{u"\r\n", 0}, {u"x", 3}}},
      {"lone CR stays inside", u"a\rb\nc", {{u"a\rb", 0}, {u"c", 4}}},
      // "€" is one UTF-16 unit (three UTF-8 bytes), the emoji two.
      {"UTF-16 lengths", u"€ 😀 5\nTotal\nx", {{u"€ 😀 5", 0}, {u"Total", 7}, {u"x", 13}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextSection section{"page:1", 1, c.text, TextOrigin::textLayer, {}};
    auto got = lines({&section, 1});
    ASSERT_EQ(got.size(), c.expected.size());
    std::u16string joined;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text(), c.expected[i].text);
      EXPECT_EQ(got[i].location(), c.expected[i].location);
      EXPECT_EQ(got[i].indexInSection(), i);
      if (i > 0) joined += u'\n';
      joined += got[i].text();
    }
    // Joining the lines with line feeds must give back the input exactly, so no unit is lost or
    // added.
    EXPECT_EQ(joined, c.text);
  }
}

TEST(Lines, KeepsSectionOrderAndRestartsPerSection) {
  std::vector<TextSection> sections = {
      {"page:1", 1, u"A\nB", TextOrigin::ocr, {}},
      {"header:subject", std::nullopt, u"Re: Invoice", TextOrigin::mime, {}},
      {"page:2", 2, u"\nC", TextOrigin::textLayer, {}},
  };
  // Offsets and indexes restart at 0 for each section, and a section that opens with a line feed
  // yields an empty first line.
  const std::vector<Line> expected = {
      Line("page:1", 1, TextOrigin::ocr, u"A", 0, 0),
      Line("page:1", 1, TextOrigin::ocr, u"B", 2, 1),
      Line("header:subject", std::nullopt, TextOrigin::mime, u"Re: Invoice", 0, 0),
      Line("page:2", 2, TextOrigin::textLayer, u"", 0, 0),
      Line("page:2", 2, TextOrigin::textLayer, u"C", 1, 1),
  };
  EXPECT_EQ(lines(sections), expected);
  EXPECT_TRUE(lines({}).empty());
}

TEST(Lines, GraphemeIndexCountsUserPerceivedCharacters) {
  // e + combining acute, a flag (two regional indicators), CR LF: three clusters.
  Line line("body:text/plain", std::nullopt, TextOrigin::mime, u"e\u0301🇩🇪\r\n", 0, 0);
  const GraphemeIndex& g = line.graphemes();
  EXPECT_EQ(g.count(), 3u);
  // The e plus its combining accent take two units, so the flag starts at 2; the flag takes four
  // units, so CR LF starts at 6.
  EXPECT_EQ(g.offsetOf(1), 2u);
  EXPECT_EQ(g.offsetOf(2), 6u);
  EXPECT_EQ(g.offsetOf(3), line.text().size());
  EXPECT_EQ(&line.graphemes(), &g);  // built once
}

TEST(Lines, CopiesShareOneIndexBuiltOnceAcrossThreads) {
  TextSection section{"page:1", 1, u"Fatura Numarası: A-17 😀\nToplam 118,00 ₺", TextOrigin::textLayer, {}};
  const std::vector<Line> original = lines({&section, 1});
  std::vector<const GraphemeIndex*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      std::vector<Line> copy = original;  // copies, not the same objects
      seen[t] = &copy[0].graphemes();
      EXPECT_EQ(copy[0].graphemes().count(), 23u);
    });
  }
  for (auto& t : threads) t.join();
  // Every thread's copy returned the address of the original's index, so the index was built once
  // and shared.
  for (const auto* p : seen) EXPECT_EQ(p, &original[0].graphemes());
}

// Equality compares the line's own fields, not whether its index has been built.
TEST(Lines, EqualityIgnoresTheCachedIndex) {
  Line a("page:1", 1, TextOrigin::textLayer, u"Total", 4, 1);
  Line b = a;
  (void)a.graphemes();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, Line("page:1", 1, TextOrigin::textLayer, u"Total", 4, 1));
  EXPECT_FALSE(a == Line("page:1", 1, TextOrigin::ocr, u"Total", 4, 1));
  EXPECT_FALSE(a == Line("page:1", 1, TextOrigin::textLayer, u"Total", 5, 1));
}

}  // namespace
}  // namespace velbro
