#include "ExtractionEngine/LineScan.h"

#include "ExtractionEngine/Vocabulary.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace velbro {
namespace {

// Every label starts with a letter; lines of numbers and punctuation (item
// rows, totals columns) skip the 75 rule searches.
bool hasLetter(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : u_isalpha(c)) return true;
  }
  return false;
}

}  // namespace

std::size_t LineScan::positionAtOrAfter(std::size_t offset) const {
  std::size_t p = graphemes().graphemeAt(offset);
  return graphemes().offsetOf(p) < offset ? p + 1 : p;
}

const std::vector<AmountParser::Match>& LineScan::amounts() const {
  if (!amounts_) amounts_ = AmountParser::findAll(line_.text());
  return *amounts_;
}

const std::vector<DateParser::Match>& LineScan::dates(DateOrder order) const {
  auto& slot = dates_[static_cast<std::size_t>(order)];
  if (!slot) slot = DateParser::findAll(line_.text(), order);
  return *slot;
}

void LineScan::scanRules() const {
  if (rules_) return;
  rules_.emplace();
  const std::u16string& text = line_.text();
  if (!hasLetter(text)) return;
  for (const auto& [field, rules] : Vocabulary::positive()) {
    auto& perRule = (*rules_)[static_cast<std::size_t>(field)];
    perRule.resize(rules.size());
    for (std::size_t r = 0; r < rules.size(); ++r) {
      rules[r].regex.forEach(text, [&](const RegexMatch& m) {
        perRule[r].push_back(m.range());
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
  for (const auto& a : amounts()) valueEnds_->push_back(positionAtOrAfter(a.range.end()));
  for (const auto& d : dates(DateOrder::unknown)) valueEnds_->push_back(positionAtOrAfter(d.range.end()));
  std::sort(valueEnds_->begin(), valueEnds_->end());
  return *valueEnds_;
}

}  // namespace velbro
