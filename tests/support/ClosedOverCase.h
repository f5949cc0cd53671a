// A pattern compiled by ICU exactly as written with case-insensitive
// matching, every set closed over case: the reference that Regex, which keeps
// property classes out of the closure, must match the same as.
#pragma once

#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace velbro::test {

// Every group of one match; a group that took no part is empty.
using MatchGroups = std::vector<std::optional<TextRange>>;

class ClosedOverCase {
 public:
  // With icuFlags 0, the pattern compiled exactly as written, case-sensitive.
  explicit ClosedOverCase(std::u16string_view pattern, uint32_t icuFlags = UREGEX_CASE_INSENSITIVE) {
    UParseError error{};
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(pattern.data()),
                                    static_cast<int32_t>(pattern.size()));
    pattern_.reset(icu::RegexPattern::compile(source, icuFlags, error, status));
    if (U_FAILURE(status)) throw std::invalid_argument("does not compile: " + toUtf8(pattern));
  }

  // Every non-overlapping match, left to right.
  std::vector<MatchGroups> findAll(std::u16string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input(false, reinterpret_cast<const UChar*>(text.data()),
                                   static_cast<int32_t>(text.size()));
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    std::vector<MatchGroups> out;
    while (m->find()) {
      MatchGroups groups(static_cast<std::size_t>(m->groupCount()) + 1);
      for (int32_t g = 0; g <= m->groupCount(); ++g) {
        const int32_t s = m->start(g, status);
        const int32_t e = m->end(g, status);
        if (s >= 0 && e >= s) {
          groups[static_cast<std::size_t>(g)] =
              TextRange{static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)};
        }
      }
      out.push_back(std::move(groups));
    }
    return out;
  }

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// The same for a Regex, for comparison.
inline std::vector<MatchGroups> findAll(const Regex& regex, std::u16string_view text) {
  std::vector<MatchGroups> out;
  for (RegexMatch& m : regex.findAll(text)) out.push_back(std::move(m.groups));
  return out;
}

}  // namespace velbro::test
