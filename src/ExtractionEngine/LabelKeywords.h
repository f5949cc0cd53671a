// A quick test that tells when label patterns cannot match a line. The
// letters each alternative of a pattern must begin with (its keyword) are
// read from the pattern once; one pass over a line's case-folded text finds
// which keywords occur, and a pattern none of whose keywords occur is not
// run. The test never rejects a line its pattern would match; a pattern
// whose shape it does not understand is never filtered.
//
// Immutable once built; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velbro {

class LabelKeywords {
 public:
  // Which keywords a text holds, by keyword id.
  using Presence = std::vector<bool>;

  // Reads patterns built by makeRegex, label rules with their guards.
  explicit LabelKeywords(const std::vector<std::u16string_view>& patterns);

  // The text case-folded with the four Turkish forms of i made one.
  static std::u16string fold(std::u16string_view text);

  // The keywords that occur in a folded text.
  Presence scan(std::u16string_view foldedText) const;

  // False only when pattern number `pattern` cannot match the text.
  bool admits(std::size_t pattern, const Presence& presence) const;

  // The keywords of a pattern; empty when it is not filtered.
  std::vector<std::u16string> keywordsOf(std::size_t pattern) const;

 private:
  std::vector<std::u16string> keywords_;           // distinct, by id
  std::vector<std::vector<std::size_t>> perPattern_;  // keyword ids; empty: always run
  // Keyword ids by their first code unit.
  std::array<std::vector<std::size_t>, 128> byAsciiStart_;
  std::unordered_map<char16_t, std::vector<std::size_t>> byOtherStart_;
};

}  // namespace velbro
