// The per-line work that every label rule of every field would otherwise
// repeat: the amount and date tokens of the line, the matches of all label
// rules (and so every label start), and positions in grapheme clusters. Each
// piece is computed on first use and then kept, so scanning the nine fields
// of one line costs one pass of each finder, not nine.
//
// A LineScan borrows its Line, which must outlive it. It caches without
// locks: one LineScan belongs to one task. The Line's own grapheme index is
// shared and thread-safe.
#pragma once

#include "ExtractionEngine/LabelKeywords.h"
#include "ExtractionEngine/Lines.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/FieldSchema.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace velbro {

class LineScan {
 public:
  explicit LineScan(const Line& line) : line_(line) {}
  LineScan(const LineScan&) = delete;
  LineScan& operator=(const LineScan&) = delete;

  const Line& line() const { return line_; }
  const GraphemeIndex& graphemes() const { return line_.graphemes(); }

  // Grapheme position of the cluster holding a UTF-16 offset of the text.
  std::size_t positionOf(std::size_t offset) const { return graphemes().graphemeAt(offset); }
  // Grapheme position of the first cluster starting at or after the offset,
  // so a range ending inside a cluster ends after it.
  std::size_t positionAtOrAfter(std::size_t offset) const;
  // UTF-16 offset where the cluster at a position starts.
  std::size_t offsetOf(std::size_t position) const { return graphemes().offsetOf(position); }

  // False only when the auxiliary rule at this index of Vocabulary::aux()
  // cannot match the line.
  bool mayMatchAux(std::size_t index) const;
  // AmountParser::findAll of the text.
  const std::vector<AmountParser::Match>& amounts() const;
  // DateParser::findAll of the text under the order.
  const std::vector<DateParser::Match>& dates(DateOrder order) const;

  // The matches of every label rule of the field, one list per rule in table
  // order, each left to right (UTF-16 ranges of the text). Empty for a field
  // without rules.
  const std::vector<std::vector<TextRange>>& ruleMatches(FieldKey field) const;
  // Grapheme positions where a match of any label rule of any field starts,
  // ascending, without repeats.
  const std::vector<std::size_t>& labelStarts() const;
  // Grapheme positions where an amount token or a date (order unknown) ends,
  // ascending.
  const std::vector<std::size_t>& valueEnds() const;
  // RuleText::columns of the whole text.
  const std::vector<std::u16string_view>& columns() const;
  // UTF-16 offset where the column holding an offset of the text begins
  // (after a run of two spaces); 0 before the first column.
  std::size_t columnStart(std::size_t offset) const;

 private:
  void scanRules() const;
  const LabelKeywords::Presence& keywords() const;

  const Line& line_;
  mutable std::optional<LabelKeywords::Presence> keywords_;
  mutable std::optional<std::vector<AmountParser::Match>> amounts_;
  mutable std::array<std::optional<std::vector<DateParser::Match>>, 3> dates_;
  mutable std::optional<std::array<std::vector<std::vector<TextRange>>, kAllFieldKeys.size()>> rules_;
  mutable std::vector<std::size_t> labelStarts_;
  mutable std::optional<std::vector<std::size_t>> valueEnds_;
  mutable std::optional<std::vector<std::u16string_view>> columns_;
};

}  // namespace velbro
