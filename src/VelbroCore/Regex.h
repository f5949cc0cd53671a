// Regular expressions in ICU syntax over UTF-16 text.
//
// A Regex compiles its pattern once; copies share the compiled pattern
// read-only. Matching borrows a matcher from a small pool owned by the
// pattern, so one Regex may be used from many threads at once, and a
// callback of forEach may use the same Regex again (re-entrancy takes a
// second matcher). Constant patterns are meant to live in function-local
// statics, compiled on first use; a table of them whose entries a document
// mostly does not need is built with kDeferred, so that each entry compiles
// on its own first use.
//
// All positions are UTF-16 code units of the searched text.
#pragma once

#include "VelbroCore/Text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

struct RegexMatch {
  // groups[0] is the whole match; a group that took no part is empty.
  std::vector<std::optional<TextRange>> groups;

  const TextRange& range() const { return *groups[0]; }
  bool matched(std::size_t group) const { return group < groups.size() && groups[group].has_value(); }
  // The text of a group within the searched text; empty when it took no part.
  std::u16string_view view(std::u16string_view text, std::size_t group = 0) const;
  std::u16string str(std::u16string_view text, std::size_t group = 0) const {
    return std::u16string(view(text, group));
  }
};

class RegexError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class Regex {
 public:
  enum Flags : std::uint32_t {
    kNone = 0,
    kCaseInsensitive = 1u << 0,
    kMultiline = 1u << 1,  // ^ and $ match at line ends
    kDotAll = 1u << 2,     // . matches line ends
    // Compiles on first use (a match or groupCount) instead of here, once
    // however many threads ask; only for fixed patterns known to compile,
    // since a failure is thrown by that first use.
    kDeferred = 1u << 3,
  };

  // Throws RegexError when the pattern does not compile.
  explicit Regex(std::u16string_view pattern, std::uint32_t flags = kNone);
  explicit Regex(std::string_view utf8Pattern, std::uint32_t flags = kNone);
  explicit Regex(const char* utf8Pattern, std::uint32_t flags = kNone)
      : Regex(std::string_view(utf8Pattern), flags) {}

  // First match starting at or after `from`.
  std::optional<RegexMatch> search(std::u16string_view text, std::size_t from = 0) const;
  bool contains(std::u16string_view text) const;
  // The pattern matches the whole text.
  bool matchesWhole(std::u16string_view text) const;
  // The pattern matches a prefix of the text.
  std::optional<RegexMatch> matchPrefix(std::u16string_view text) const;
  // Every non-overlapping match, left to right.
  std::vector<RegexMatch> findAll(std::u16string_view text) const;
  // Calls f for each non-overlapping match, left to right, until f returns false.
  void forEach(std::u16string_view text, const std::function<bool(const RegexMatch&)>& f) const;
  // Replaces every match by a literal replacement text.
  std::u16string replaceAll(std::u16string_view text, std::u16string_view literal) const;

  const std::u16string& pattern() const;
  std::size_t groupCount() const;

 struct Shared;  // compiled pattern and matcher pool; defined in Regex.cpp

 private:
  std::shared_ptr<Shared> shared_;
};

// Escapes a literal so that it matches itself: a backslash before each
// metacharacter. Deliberately not \Q...\E: patterns built from document text
// are later rewritten letter by letter, which must not happen inside a quote.
std::u16string escapeRegexLiteral(std::u16string_view literal);

}  // namespace velbro
