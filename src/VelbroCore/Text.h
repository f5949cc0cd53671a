// Text primitives shared by every module.
//
// Document text is held as UTF-16 so that every stored offset (lines,
// evidence, OCR lines, picks) counts UTF-16 code units of its own section's
// text, the same units Qt's QString uses. Values, names and paths are UTF-8
// std::string; convert only at the edges.
//
// Searching measures positions and distances in user-perceived characters
// (extended grapheme clusters); GraphemeIndex maps between the two units.
// All functions here are pure and thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

// Converts UTF-8 to UTF-16. Ill-formed sequences become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// Converts UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// A half-open range of UTF-16 code units: [location, location + length).
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;

  std::size_t end() const { return location + length; }
  bool overlaps(const TextRange& other) const {
    return location < other.end() && other.location < end();
  }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Maps between grapheme-cluster positions and UTF-16 offsets of one text.
// The index is built once (one ICU character break pass) and then answers in
// O(1) (offsetOf) or O(log n) (graphemeAt). It copies nothing of the text.
class GraphemeIndex {
 public:
  explicit GraphemeIndex(std::u16string_view text);

  // Number of grapheme clusters in the text.
  std::size_t count() const { return starts_.size() - 1; }
  // UTF-16 offset where the given cluster starts; count() maps to the end.
  std::size_t offsetOf(std::size_t grapheme) const;
  // Cluster that contains the given UTF-16 offset; the end maps to count().
  std::size_t graphemeAt(std::size_t utf16Offset) const;

 private:
  // starts_[i] is the UTF-16 offset of cluster i; the last entry is the length.
  std::vector<std::size_t> starts_;
};

// Number of grapheme clusters, the same as GraphemeIndex(text).count()
// without building the index; text whose characters all stand alone (no
// combining marks, joiners, Hangul jamo or regional indicators) is counted
// without a break iterator.
std::size_t graphemeCount(std::u16string_view text);

// True for code points that ICU classes as white space (\s in patterns).
bool isWhiteSpace(char32_t c);

// Trims white space (as \s) from both ends.
std::u16string_view trimWhiteSpace(std::u16string_view text);
std::string trimWhiteSpace(std::string_view utf8);
// Trims blanks (space separators of any kind) and tabs from both ends; line
// breaks stay.
std::u16string_view trimBlanks(std::u16string_view text);

// Locale-independent lower and upper case (root locale); Turkish-aware
// variants use the "tr" rules (I -> ı, İ -> i).
std::u16string lowerCase(std::u16string_view text);
std::u16string upperCase(std::u16string_view text);
std::u16string turkishLowerCase(std::u16string_view text);
std::string lowerCase(std::string_view utf8);
std::string upperCase(std::string_view utf8);

// The text with its letters' marks taken off ("Krämer" -> "Kramer",
// "Şişli" -> "Sisli"); ı and ø have no mark to take and stay.
std::u16string withoutMarks(std::u16string_view text);

// Two readings alike but for one digit in one place ("RT0001" and
// "RT9001"): one word read twice, once wrongly. Below `shortest`
// characters two such words are as likely two numbers (an order 4711
// beside the invoice 4712), and are never alike so.
bool oneDigitApart(std::u16string_view a, std::u16string_view b, std::size_t shortest);

// The insertions, deletions and changes of one character that turn one
// text into the other, over whatever unit the strings hold.
template <typename Text>
std::size_t editDistance(const Text& a, const Text& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace velbro
