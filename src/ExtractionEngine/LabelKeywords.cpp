/*
 * Builds a quick test that rules out label patterns for a line before their regexes run. The
 * constructor splits each pattern into top-level alternatives, takes the literal letters each
 * alternative must begin with, folds them into deduplicated keywords, and records each pattern's
 * keyword ids. `scan` marks which keywords occur in text already passed through `fold`, and
 * `admits` lets a pattern run when any of its keywords occurred. A pattern with an unbalanced
 * bracket, or with any alternative that has no leading letters, keeps an empty id list and is
 * always run.
 */
#include "ExtractionEngine/LabelKeywords.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace velbro {
namespace {

// The letter guard of Vocabulary::rules and the class makeRegex writes for i.
constexpr std::u16string_view kGuard = u"(?<![\\p{L}])";
constexpr std::u16string_view kAnyI = u"[i\u0130\u0131I]";

// The pattern's top-level alternatives; none when a bracket is unbalanced.
std::vector<std::u16string_view> alternatives(std::u16string_view pattern) {
  std::vector<std::u16string_view> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    // An escape skips its next code unit, so "\(" leaves the depth alone and "\|" never splits an
    // alternative.
    if (c == u'\\') {
      ++i;
    } else if (c == u'(' || c == u'[') {
      ++depth;
    } else if (c == u')' || c == u']') {
      --depth;
    } else if (c == u'|' && depth == 0) {
      out.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  if (depth != 0) return {};
  out.push_back(pattern.substr(start));
  return out;
}

// The literal letters an alternative's match begins with, up to the first
// piece of syntax: "rechnungs?\s*nr" gives "rechnung".
std::u16string leadingLetters(std::u16string_view alternative) {
  // The guard is a lookbehind and consumes no text.
  if (alternative.starts_with(kGuard)) alternative.remove_prefix(kGuard.size());
  // A word boundary takes no text: "\bpo\b" still begins with "po".
  while (alternative.starts_with(u"\\b")) alternative.remove_prefix(2);
  std::u16string letters;
  std::size_t i = 0;
  while (i < alternative.size()) {
    if (alternative.substr(i).starts_with(kAnyI)) {
      letters.push_back(u'i');
      i += kAnyI.size();
      continue;
    }
    std::size_t next = i;
    UChar32 c;
    U16_NEXT(alternative.data(), next, alternative.size(), c);
    if (c == u'?' || c == u'*' || c == u'{') {
      // The letter before an optional quantifier may be absent.
      if (!letters.empty()) letters.pop_back();
      break;
    }
    // Letters holds one code unit per letter, so a supplementary letter ends the keyword.
    if (U_IS_SUPPLEMENTARY(c) || !u_isalpha(c)) break;
    letters.push_back(static_cast<char16_t>(c));
    i = next;
  }
  return letters;
}

}  // namespace

LabelKeywords::LabelKeywords(const std::vector<std::u16string_view>& patterns) {
  for (std::u16string_view pattern : patterns) {
    std::vector<std::size_t> ids;
    for (std::u16string_view alternative : alternatives(pattern)) {
      const std::u16string letters = leadingLetters(alternative);
      // An alternative with no leading letters could match a line holding no keyword, so the whole
      // pattern stays unfiltered.
      if (letters.empty()) {
        ids.clear();
        break;
      }
      // Folded the same way as the text `scan` receives, so both compare equally.
      const std::u16string keyword = fold(letters);
      auto it = std::find(keywords_.begin(), keywords_.end(), keyword);
      // A keyword not seen before gets the id keywords_.size(), which is the index the push below
      // gives it: with two keywords stored, a new one gets id 2.
      ids.push_back(static_cast<std::size_t>(it - keywords_.begin()));
      if (it == keywords_.end()) keywords_.push_back(keyword);
    }
    perPattern_.push_back(std::move(ids));
  }
  for (std::size_t id = 0; id < keywords_.size(); ++id) {
    // Buckets by first code unit let `scan` test only keywords that can start at each position.
    const char16_t first = keywords_[id].front();
    (first < 128 ? byAsciiStart_[first] : byOtherStart_[first]).push_back(id);
  }
}

std::u16string LabelKeywords::fold(std::u16string_view text) {
  std::u16string plain(text);
  for (char16_t& c : plain) {
    // Mapped before folding, because case folding keeps ı apart from i and turns İ into two code
    // units.
    if (c == u'I' || c == u'\u0130' || c == u'\u0131') c = u'i';
  }
  // Full folding, as case-insensitive matching uses: "ﬁ" becomes "fi".
  icu::UnicodeString u(false, reinterpret_cast<const UChar*>(plain.data()), static_cast<int32_t>(plain.size()));
  u.foldCase();
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<std::size_t>(u.length()));
}

LabelKeywords::Presence LabelKeywords::scan(std::u16string_view text) const {
  Presence present(keywords_.size(), false);
  for (std::size_t p = 0; p < text.size(); ++p) {
    const char16_t c = text[p];
    const std::vector<std::size_t>* ids = nullptr;
    if (c < 128) {
      ids = &byAsciiStart_[c];
    } else if (auto it = byOtherStart_.find(c); it != byOtherStart_.end()) {
      ids = &it->second;
    }
    if (!ids) continue;
    for (std::size_t id : *ids) {
      // A keyword already found is not compared again.
      if (!present[id] && text.substr(p).starts_with(keywords_[id])) present[id] = true;
    }
  }
  return present;
}

bool LabelKeywords::admits(std::size_t pattern, const Presence& presence) const {
  const std::vector<std::size_t>& ids = perPattern_[pattern];
  // An empty list means the pattern is never filtered.
  if (ids.empty()) return true;
  return std::any_of(ids.begin(), ids.end(), [&](std::size_t id) { return presence[id]; });
}

std::vector<std::u16string> LabelKeywords::keywordsOf(std::size_t pattern) const {
  std::vector<std::u16string> out;
  for (std::size_t id : perPattern_[pattern]) out.push_back(keywords_[id]);
  return out;
}

}  // namespace velbro
