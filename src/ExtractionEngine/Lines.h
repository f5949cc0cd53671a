// Document lines and label patterns: every text search of the extraction
// engine works on lines, and every label, vocabulary and template pattern is
// compiled through makeRegex.
//
// A Line is an immutable value: one line of one text section with its place
// in that section. Its location counts UTF-16 code units of the section's own
// text; searching inside a line counts grapheme clusters, which graphemes()
// maps to UTF-16 offsets of the line's text. The grapheme index is built on
// first use and shared by all copies of the line, so per-field scans of one
// line pay for it once.
//
// Threads: lines() and makeRegex() are pure and may run on any thread. A Line
// and its copies may be read from several threads at once, graphemes()
// included (the first caller builds the index, the others wait for it). A
// compiled Regex is read-only and shared.
#pragma once

#include "VelbroCore/DocumentText.h"
#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

class Line {
 public:
  Line(std::string sectionID, std::optional<int> page, TextOrigin origin, std::u16string text,
       std::size_t location, std::size_t indexInSection);

  // Id of the section the line belongs to.
  const std::string& sectionID() const { return sectionID_; }
  // The section's page, absent for sections without one.
  const std::optional<int>& page() const { return page_; }
  TextOrigin origin() const { return origin_; }
  // The line's text without its line feed.
  const std::u16string& text() const { return text_; }
  // UTF-16 offset of the line's first code unit in the section text.
  std::size_t location() const { return location_; }
  // 0-based position among all lines of the section, empty lines included.
  std::size_t indexInSection() const { return indexInSection_; }

  // Grapheme clusters of text(), built once per line and shared by copies.
  const GraphemeIndex& graphemes() const;

  // Compares the six fields; the cached index plays no part.
  friend bool operator==(const Line& a, const Line& b);

 private:
  struct GraphemeCache {
    std::once_flag once;
    std::optional<GraphemeIndex> index;
  };

  std::string sectionID_;
  std::optional<int> page_;
  TextOrigin origin_;
  std::u16string text_;
  std::size_t location_;
  std::size_t indexInSection_;
  std::shared_ptr<GraphemeCache> graphemes_;
};

// Cuts the sections into lines at every line feed, sections in order, empty
// lines kept; a line feed right after a carriage return does not cut. The
// lines of one section joined with "\n" give back its text exactly.
std::vector<Line> lines(std::span<const TextSection> sections);

// Compiles a label, vocabulary or template pattern: case-insensitive, and
// every "i" or "ı" written as a literal letter stands for i, İ, ı and I. Not
// widened: letters inside a character class (nested ones included), directly
// after a backslash, in the braces of \p{...}, \P{...}, \N{...}, \x{...} and
// in a quoted run \Q...\E. Throws RegexError when the rewritten pattern does
// not compile. Equal patterns share one compiled expression, so a stored
// template pattern is compiled once per process rather than per document.
Regex makeRegex(std::u16string_view pattern);
Regex makeRegex(std::string_view utf8Pattern);
inline Regex makeRegex(const char* utf8Pattern) { return makeRegex(std::string_view(utf8Pattern)); }

// As makeRegex, compiled on its first use (Regex::kDeferred): for the
// built-in tables, whose patterns are known to compile and most of which a
// document never needs.
Regex makeDeferredRegex(std::u16string_view pattern);

}  // namespace velbro
