/*
 * Computes on first use and caches the per-line pieces that label scanning needs. One process-wide
 * keyword table, built from the patterns of every positive label rule and then every auxiliary
 * rule, lets each line be tested with a single keyword scan. `scanRules` runs a rule's regular
 * expression only when that table admits the rule, and it records the matches per field and rule
 * together with each match's grapheme start. The caches are mutable members filled by const
 * methods, so callers need no particular call order.
 */
#include "ExtractionEngine/LineScan.h"

#include "ExtractionEngine/LabelKeywords.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <string>

namespace velbro {
namespace {

// Every label starts with a letter; lines of numbers and punctuation (item
// rows, totals columns) skip the rule searches.
bool hasLetter(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    // `U16_NEXT` steps over surrogate pairs. ASCII letters are tested by setting bit 0x20 (e.g.
    // 'A' 0x41 becomes 'a' 0x61), and only non-ASCII code points go to ICU.
    if (c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : u_isalpha(c)) return true;
  }
  return false;
}

// The keywords of every label rule, field by field in table order, then of
// the auxiliary rules; first[f] is the number of field f's first rule.
struct RuleKeywords {
  LabelKeywords keywords;
  std::array<std::size_t, kAllFieldKeys.size()> first{};
  // Auxiliary rule i has keyword index `firstAux + i`, and rule r of field f has `first[f] + r`;
  // `mayMatchAux` and `scanRules` rely on this layout.
  std::size_t firstAux = 0;
};

const RuleKeywords& ruleKeywords() {
  // Built once under static-local initialization; a field absent from `Vocabulary::positive()`
  // keeps 0, which `scanRules` never reads since it walks the same table.
  static const RuleKeywords table = [] {
    std::vector<std::u16string_view> patterns;
    std::array<std::size_t, kAllFieldKeys.size()> first{};
    for (const auto& [field, rules] : Vocabulary::positive()) {
      first[static_cast<std::size_t>(field)] = patterns.size();
      for (const LabelRule& rule : rules) patterns.push_back(rule.regex.pattern());
    }
    const std::size_t firstAux = patterns.size();
    for (const auto& entry : Vocabulary::aux()) patterns.push_back(entry.second.regex.pattern());
    return RuleKeywords{LabelKeywords(patterns), first, firstAux};
  }();
  return table;
}

}  // namespace

std::size_t LineScan::positionAtOrAfter(std::size_t offset) const {
  std::size_t p = graphemes().graphemeAt(offset);
  // E.g. a cluster covering offsets 4 and 5 and offset 5 give that cluster's position p, whose
  // start 4 is below 5, so the result is p + 1.
  return graphemes().offsetOf(p) < offset ? p + 1 : p;
}

const LabelKeywords::Presence& LineScan::keywords() const {
  if (!keywords_) keywords_ = ruleKeywords().keywords.scan(LabelKeywords::fold(line_.text()));
  return *keywords_;
}

bool LineScan::mayMatchAux(std::size_t index) const {
  const RuleKeywords& k = ruleKeywords();
  return k.keywords.admits(k.firstAux + index, keywords());
}

const std::vector<AmountParser::Match>& LineScan::amounts() const {
  if (!amounts_) amounts_ = AmountParser::findAll(line_.text());
  return *amounts_;
}

const std::vector<DateParser::Match>& LineScan::dates(DateOrder order) const {
  // One slot per `DateOrder` value, so each order's dates are found separately and kept.
  auto& slot = dates_[static_cast<std::size_t>(order)];
  if (!slot) slot = DateParser::findAll(line_.text(), order);
  return *slot;
}

void LineScan::scanRules() const {
  if (rules_) return;
  // Set before the letter test, so a letterless line counts as scanned with empty lists and
  // `ruleMatches` returns the shared empty list for it.
  rules_.emplace();
  const std::u16string& text = line_.text();
  if (!hasLetter(text)) return;
  // Most lines hold none of the label words: the keyword test spares the
  // regular expressions of their rules.
  const RuleKeywords& k = ruleKeywords();
  for (const auto& [field, rules] : Vocabulary::positive()) {
    auto& perRule = (*rules_)[static_cast<std::size_t>(field)];
    perRule.resize(rules.size());
    const std::size_t first = k.first[static_cast<std::size_t>(field)];
    for (std::size_t r = 0; r < rules.size(); ++r) {
      if (!k.keywords.admits(first + r, keywords())) continue;
      rules[r].regex.forEach(text, [&](const RegexMatch& m) {
        perRule[r].push_back(m.range());
        // Starts from every rule of every field are gathered here; sorting and removing repeats
        // afterwards merges rules that start at the same place.
        labelStarts_.push_back(positionOf(m.range().location));
        return true;
      });
    }
  }
  std::sort(labelStarts_.begin(), labelStarts_.end());
  labelStarts_.erase(std::unique(labelStarts_.begin(), labelStarts_.end()), labelStarts_.end());
}

const std::vector<std::vector<TextRange>>& LineScan::ruleMatches(FieldKey field) const {
  static const std::vector<std::vector<TextRange>> none;
  scanRules();
  const auto& perRule = (*rules_)[static_cast<std::size_t>(field)];
  return perRule.empty() ? none : perRule;
}

const std::vector<std::size_t>& LineScan::labelStarts() const {
  scanRules();
  return labelStarts_;
}

const std::vector<std::size_t>& LineScan::valueEnds() const {
  if (valueEnds_) return *valueEnds_;
  valueEnds_.emplace();
  // Uses `positionAtOrAfter` so a token ending inside a cluster ends after it; dates are read
  // under the unknown order.
  for (const auto& a : amounts()) valueEnds_->push_back(positionAtOrAfter(a.range.end()));
  for (const auto& d : dates(DateOrder::unknown)) valueEnds_->push_back(positionAtOrAfter(d.range.end()));
  std::sort(valueEnds_->begin(), valueEnds_->end());
  return *valueEnds_;
}

const std::vector<std::u16string_view>& LineScan::columns() const {
  if (!columns_) columns_ = RuleText::columns(line_.text());
  return *columns_;
}

std::size_t LineScan::columnStart(std::size_t offset) const {
  const auto& cols = columns();
  const char16_t* at = line_.text().data() + offset;
  // `upper_bound` on data pointers finds the first column starting after the offset, so the column
  // before it holds the offset. This needs the columns to be views into this line's text in
  // ascending order.
  auto after = std::upper_bound(cols.begin(), cols.end(), at,
                                [](const char16_t* p, std::u16string_view c) { return p < c.data(); });
  return after == cols.begin() ? 0 : static_cast<std::size_t>(std::prev(after)->data() - line_.text().data());
}

}  // namespace velbro
