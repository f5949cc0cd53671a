#include "ExtractionEngine/RuleText.h"

#include <gtest/gtest.h>

#include <random>

namespace velbro {
namespace {

// The two patterns as first written with plain greedy runs: correct, but a
// long blank run made them backtrack for every way of splitting it.
const Regex& greedyIdentifier() {
  static const Regex r(uR"(^[\s:#.]*(?:no\.?\s*|number\s*|nr\.?\s*)?[:#]?\s*([A-Za-z0-9][A-Za-z0-9\-/_.]*))",
                       Regex::kCaseInsensitive);
  return r;
}

const Regex& greedyCut() {
  static const Regex r(
      uR"(\s+(INVOICE|TAX INVOICE|CREDIT NOTE|FATURA|İADE FATURASI|RECEIPT|RECHNUNG|GUTSCHRIFT|STATEMENT)\b)");
  return r;
}

// Texts built from the pieces either pattern reacts to, with a fixed seed:
// separators, blank runs of several kinds, the number words and the
// document-type words, next to letters, digits and punctuation.
std::vector<std::u16string> mixedTexts() {
  const std::vector<std::u16string> pieces = {
      u" ",  u"   ",      u"\t",     u"\u00A0", u"\u2003", u":",      u"#",       u".",          u"no",
      u"No.", u"NR.",     u"nr",     u"number", u"Number", u"A1",     u"17",      u"x",          u"!",
      u"-/_", u"INVOICE", u"TAX INVOICE", u"RECHNUNG", u"İADE FATURASI", u"INVOICES", u"Invoice", u"é",
  };
  std::mt19937 random(20240315);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), count(0, 7);
  std::vector<std::u16string> texts = {u"", std::u16string(300, u' ') + u"!", u":" + std::u16string(300, u' ') + u"A1",
                                       u"Total:" + std::u16string(300, u' ') + u"INVOICE"};
  for (int i = 0; i < 4000; ++i) {
    std::u16string text;
    for (std::size_t n = count(random); n > 0; --n) text += pieces[piece(random)];
    texts.push_back(std::move(text));
  }
  return texts;
}

// Every group's range, or nothing when the pattern does not match.
std::optional<std::vector<std::optional<TextRange>>> groups(const std::optional<RegexMatch>& m) {
  if (!m) return std::nullopt;
  return m->groups;
}

// The rewritten patterns match exactly where, and what, the greedy ones did.
TEST(RuleText, LinearPatternsMatchTheSameTexts) {
  std::size_t identifiers = 0, cuts = 0;
  for (const std::u16string& text : mixedTexts()) {
    SCOPED_TRACE(toUtf8(text));
    identifiers += greedyIdentifier().matchPrefix(text).has_value();
    cuts += greedyCut().contains(text);
    EXPECT_EQ(groups(RuleText::identifierAfterLabel().matchPrefix(text)), groups(greedyIdentifier().matchPrefix(text)));
    // The vendor line is searched from each place a name could start.
    for (std::size_t from = 0; from <= text.size(); ++from) {
      const std::u16string_view rest = std::u16string_view(text).substr(from);
      ASSERT_EQ(groups(RuleText::documentTypeCut().search(rest)), groups(greedyCut().search(rest))) << "from " << from;
    }
  }
  // The table reaches both outcomes of both patterns often.
  EXPECT_GT(identifiers, 1000u);
  EXPECT_GT(cuts, 200u);
}

}  // namespace
}  // namespace velbro
