#include "AIEngine/SectionSelector.h"

#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using Lines = std::vector<std::u16string>;

TextSection section(std::string id, std::u16string text, std::optional<int> page = std::nullopt) {
  TextSection s;
  s.id = std::move(id);
  s.page = page;
  s.text = std::move(text);
  return s;
}

TEST(SectionSelector, LinearizeCases) {
  struct Case {
    const char* name;
    std::vector<TextSection> sections;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"headers stay whole, pages get markers",
       {section("header:from", u"ACME <a@b.c>"), section("header:subject", u"Invoice\nno 7"),
        section("page:1", u"one\n\ntwo\n", 1), section("page:2", u"", 2), section("xml:x.xml", u"three")},
       {u"From: ACME <a@b.c>", u"Subject: Invoice\nno 7", u"--- page 1 ---", u"one", u"two", u"--- page 2 ---",
        u"three"}},
      {"CR LF is one character and no split point", {section("body:text/plain", u"a\r\nb\nc")}, {u"a\r\nb", u"c"}},
      {"runs of three or more blanks or tabs become three blanks",
       {section("body:text/plain", u"a  b\na \t \t b\n     \n  ")},
       {u"a  b", u"a   b", u"   ", u"  "}},
      {"a plain body with text hides every HTML body",
       {section("body:text/html", u"html"), section("body:text/plain", u"plain"),
        section("body:text/html#1", u"html two")},
       {u"plain"}},
      {"a blank plain body hides nothing",
       {section("body:text/plain", u" \n\t"), section("body:text/html", u"html")},
       {u" ", u"\t", u"html"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SectionSelector::linearize(c.sections), c.lines) << c.name;
}

SectionSelector selector(int budget, int chunks, int window) {
  return {.characterBudget = budget, .maxChunks = chunks, .windowLines = window};
}

TEST(SectionSelector, WholeTextWhenItFits) {
  using Selection = SectionSelector::Selection;
  // Three characters each: a combining accent and CR LF count as one.
  const std::vector<TextSection> accents = {section("body:text/plain", u"e\u0301e\u0301e\u0301")};
  const std::vector<TextSection> crlf = {section("body:text/plain", u"a\r\nb")};
  EXPECT_EQ(selector(3, 3, 8).select(accents), (Selection{{u"e\u0301e\u0301e\u0301"}, false, 3}));
  EXPECT_EQ(selector(3, 3, 8).select(crlf), (Selection{{u"a\r\nb"}, false, 3}));
  EXPECT_EQ(selector(3, 3, 8).select({}), (Selection{{u""}, false, 0}));
  EXPECT_EQ(selector(3, 3, 8).select({section("page:1", u"", std::nullopt)}), (Selection{{u""}, false, 0}));
  // One character over the budget: windows, and a window as long as the
  // budget fits no chunk.
  EXPECT_EQ(selector(2, 3, 8).select(crlf), (Selection{{}, true, 0}));
}

std::u16string line(std::u16string_view keywords, std::size_t length) {
  std::u16string text(keywords);
  text.resize(length, u'.');
  return text;
}

TEST(SectionSelector, FirstFitPacksRankedWindows) {
  // Four windows of 1,000 characters: the first and the last share chunk 0
  // (used 2,002); the next would need 3,003 there and opens chunk 1.
  const std::u16string a = line(u"", 1000), b = line(u"total", 1000), c = line(u"tax", 1000), d = line(u"", 1000);
  const auto selection = selector(3000, 3, 1).select({section("body:text/plain", a + u"\n" + b + u"\n" + c + u"\n" + d)});
  const std::u16string gap = u"\n(lines omitted)\n";
  EXPECT_EQ(selection.chunks, (Lines{a + gap + d, b + gap + c}));
  EXPECT_FALSE(selection.selected);  // every window found a place
  EXPECT_EQ(selection.inputCharacters, 2u * (2000 + 17));
}

TEST(SectionSelector, RanksByKeywordsAndDropsWindowsWithout) {
  // Ten characters each, one window per chunk. Window 2 has no keyword and is
  // never sent; windows 1 and 4 score the same and keep document order;
  // "subtotal" is one match, "totaldue" two.
  const Lines windows = {line(u"", 10), line(u"subtotal", 10), line(u"", 10), line(u"totaldue", 10),
                         line(u"vat", 10), line(u"", 10)};
  std::u16string text;
  for (const auto& w : windows) text += (text.empty() ? u"" : u"\n") + w;
  const auto selection = selector(11, 5, 1).select({section("body:text/plain", text)});
  EXPECT_EQ(selection.chunks, (Lines{windows[0], windows[5], windows[3], windows[1], windows[4]}));
  EXPECT_TRUE(selection.selected);
  EXPECT_EQ(selection.inputCharacters, 50u);

  const auto fewer = selector(11, 2, 1).select({section("body:text/plain", text)});
  EXPECT_EQ(fewer.chunks, (Lines{windows[0], windows[5]}));
}

TEST(SectionSelector, WindowsOfSeveralLinesAndAShortLastOne) {
  const auto selection =
      selector(12, 1, 2).select({section("body:text/plain", u"aaaa\nbbbb\ncccc\ndate\neeee")});
  // Windows "aaaa\nbbbb", "cccc\ndate", "eeee": the first (10 + 1) fills the chunk.
  EXPECT_EQ(selection.chunks, (Lines{u"aaaa\nbbbb"}));
  EXPECT_TRUE(selection.selected);
}

}  // namespace
}  // namespace velbro

namespace velbro {
namespace {

TEST(SectionSelector, KeywordScoreCountsAsThePatternDoes) {
  // The score skips positions where no keyword can begin; it must still
  // count exactly what a plain search with the pattern counts.
  const Regex pattern(
      "total|toplam|amount|tutar|subtotal|tax|kdv|vat|mwst|invoice|fatura|order|sipariş|receipt|bill|date|tarih|"
      "due|vade|iban|vergi|currency|summe|rechnung",
      Regex::kCaseInsensitive);
  const std::u16string cases[] = {
      u"subtotal", u"totaldue", u"TOTAL Amount", u"Rechnungssumme", u"SİPARİŞ siparis Sipariş", u"\u212ADV",
      u"\u017Fubtotal", u"Ta\u0301x tax", u"t€tal total€", u"in", u"t", u"", u"İnvoice İNVOICE", u"ŞİPARİŞ",
      u"Vergi No: 123, Vade: 2024", u"\U0001D413otal total", u"faturafatura", u"\xD800total",
  };
  for (const std::u16string& text : cases) {
    EXPECT_EQ(SectionSelector::keywordScore(text), pattern.findAll(text).size()) << toUtf8(text);
  }
  EXPECT_EQ(SectionSelector::keywordScore(u"subtotal"), 1u);
  EXPECT_EQ(SectionSelector::keywordScore(u"totaldue"), 2u);
}

}  // namespace
}  // namespace velbro
