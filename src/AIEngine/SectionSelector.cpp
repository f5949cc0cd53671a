#include "AIEngine/SectionSelector.h"

#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace velbro {
namespace {

// In the order the pattern tries them. No anchors and no word boundaries:
// plurals and German compounds count too.
constexpr std::string_view kKeywords[] = {"total", "toplam", "amount", "tutar", "subtotal", "tax",  "kdv",
                                          "vat",   "mwst",   "invoice", "fatura", "order",  "sipariş", "receipt",
                                          "bill",  "date",   "tarih",  "due",   "vade",     "iban", "vergi",
                                          "currency", "summe", "rechnung"};

const Regex& keyword() {
  static const Regex pattern = [] {
    std::string alternatives;
    for (std::string_view word : kKeywords) alternatives += (alternatives.empty() ? "" : "|") + std::string(word);
    return Regex(alternatives, Regex::kCaseInsensitive);
  }();
  return pattern;
}

bool opensSomeKeyword(char first) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords), [&](std::string_view w) { return w[0] == first; });
}

// Per BMP character: whether its full case folding begins with the first
// letter of some keyword, so that a case-insensitive match may start there.
const std::vector<bool>& mayOpenKeyword() {
  static const std::vector<bool> table = [] {
    std::vector<bool> t(0x10000, false);
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (U16_IS_SURROGATE(c)) {
        t[static_cast<std::size_t>(c)] = true;  // a pair: decided by the pattern itself
        continue;
      }
      UChar in[1] = {static_cast<UChar>(c)};
      UChar folded[8] = {};
      UErrorCode status = U_ZERO_ERROR;
      const int32_t n = u_strFoldCase(folded, 8, in, 1, U_FOLD_CASE_DEFAULT, &status);
      t[static_cast<std::size_t>(c)] =
          U_FAILURE(status) || (n > 0 && folded[0] < 0x80 && opensSomeKeyword(static_cast<char>(folded[0])));
    }
    return t;
  }();
  return table;
}

// The length of the keyword matched at `at` (0 for none), decided without
// the pattern where the next eight characters (the longest keyword) are
// ASCII: there case folding is plain lower-casing, and the alternatives are
// tried in the order written, as the pattern tries them. No value when
// the pattern must decide.
std::optional<std::size_t> asciiKeywordAt(std::u16string_view text, std::size_t at) {
  const std::size_t end = std::min(text.size(), at + 8);
  for (std::size_t k = at; k < end; ++k) {
    if (text[k] >= 0x80) return std::nullopt;
  }
  for (std::string_view word : kKeywords) {
    if (end - at < word.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < word.size() && same; ++k) {
      const char16_t c = text[at + k];
      same = static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c) ==
             static_cast<char16_t>(static_cast<unsigned char>(word[k]));
    }
    if (same) return word.size();
  }
  return 0;
}

}  // namespace

// The keyword's matches, counted as a left-to-right search counts them. The
// pattern is only tried where a keyword can begin: two ASCII letters that
// open some keyword (ASCII folds only to its own lower case), or a character
// whose case folding begins with a keyword's first letter. Trying it at
// every position costs most of the selection's time.
std::size_t SectionSelector::keywordScore(std::u16string_view text) {
  auto lowerASCII = [](char16_t c) { return static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c); };
  const std::vector<bool>& mayOpen = mayOpenKeyword();
  static const auto openings = [] {
    std::array<std::array<bool, 128>, 128> table{};
    // Every keyword begins with two ASCII letters.
    for (std::string_view word : kKeywords) {
      table[static_cast<std::size_t>(word[0])][static_cast<std::size_t>(word[1])] = true;
    }
    return table;
  }();
  std::size_t count = 0;
  std::size_t i = 0;
  while (i + 1 < text.size()) {
    const char16_t c = text[i];
    bool candidate = mayOpen[c];
    if (candidate && c < 0x80 && text[i + 1] < 0x80) {
      candidate = openings[static_cast<std::size_t>(lowerASCII(c))][static_cast<std::size_t>(lowerASCII(text[i + 1]))];
    }
    if (candidate && c < 0x80) {
      if (const std::optional<std::size_t> length = asciiKeywordAt(text, i)) {
        if (*length > 0) {
          ++count;
          i += *length;
          continue;
        }
        ++i;
        continue;
      }
    }
    if (candidate) {
      if (const auto match = keyword().matchPrefix(text.substr(i))) {
        ++count;
        i += std::max<std::size_t>(match->range().end(), 1);
        continue;
      }
    }
    ++i;
  }
  return count;
}

namespace {

// Every run of three or more blanks or tabs ("[ \t]{3,}") becomes three blanks.
std::u16string shortenBlankRuns(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u' ' && text[i] != u'\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && (text[end] == u' ' || text[end] == u'\t')) ++end;
    if (end - i >= 3) {
      out.append(text.substr(copied, i - copied));
      out += u"   ";
      copied = end;
    }
    i = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::size_t characters(std::u16string_view text) { return graphemeCount(text); }

std::u16string joined(const std::vector<std::u16string>& parts, std::size_t begin, std::size_t end,
                      std::u16string_view separator) {
  std::u16string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) text += separator;
    text += parts[i];
  }
  return text;
}

bool hasPlainBody(const std::vector<TextSection>& sections) {
  for (const TextSection& section : sections) {
    if (!section.id.starts_with("body:text/plain")) continue;
    if (!trimWhiteSpace(section.text).empty()) return true;
  }
  return false;
}

// Splits at line feeds that are not the second half of a CR LF, which is one
// character of its own; empty pieces are dropped.
void appendPieces(std::u16string_view text, std::vector<std::u16string>& lines) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool split = i == text.size() || (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'));
    if (!split) continue;
    if (i > start) lines.push_back(shortenBlankRuns(text.substr(start, i - start)));
    start = i + 1;
  }
}

struct Window {
  std::size_t index = 0;
  std::u16string text;
  std::size_t score = 0;
  std::size_t characters = 0;
};

}  // namespace

std::vector<std::u16string> SectionSelector::linearize(const std::vector<TextSection>& sections) {
  const bool skipHTML = hasPlainBody(sections);
  std::vector<std::u16string> lines;
  for (const TextSection& section : sections) {
    if (skipHTML && section.id.starts_with("body:text/html")) continue;
    if (section.id == "header:from") {
      lines.push_back(u"From: " + section.text);
    } else if (section.id == "header:subject") {
      lines.push_back(u"Subject: " + section.text);
    } else {
      if (section.page) lines.push_back(toUtf16("--- page " + std::to_string(*section.page) + " ---"));
      appendPieces(section.text, lines);
    }
  }
  return lines;
}

SectionSelector::Selection SectionSelector::select(const std::vector<TextSection>& sections) const {
  const std::vector<std::u16string> lines = linearize(sections);
  const std::u16string full = joined(lines, 0, lines.size(), u"\n");
  const std::size_t fullCharacters = characters(full);
  const long long budget = characterBudget;
  if (static_cast<long long>(fullCharacters) <= budget) return Selection{{full}, false, fullCharacters};

  const std::size_t width = static_cast<std::size_t>(std::max(windowLines, 1));
  std::vector<Window> windows;
  for (std::size_t begin = 0; begin < lines.size(); begin += width) {
    Window w{.index = windows.size(), .text = joined(lines, begin, std::min(begin + width, lines.size()), u"\n")};
    w.score = keywordScore(w.text);
    w.characters = characters(w.text);
    windows.push_back(std::move(w));
  }
  const std::size_t last = windows.empty() ? 0 : windows.size() - 1;
  auto rank = [last](const Window& w) { return w.index == 0 ? 0 : w.index == last ? 1 : 2; };
  std::vector<const Window*> ranked;
  for (const Window& w : windows) {
    if (w.score > 0 || rank(w) < 2) ranked.push_back(&w);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](const Window* a, const Window* b) {
    if (rank(*a) != rank(*b)) return rank(*a) < rank(*b);
    if (rank(*a) < 2) return false;
    return a->score > b->score;  // equal scores keep document order
  });

  // First fit; the + 1 stands for one separator per window, whatever its length.
  const std::size_t chunkCount = static_cast<std::size_t>(std::max(maxChunks, 0));
  std::vector<long long> used(chunkCount, 0);
  std::vector<std::vector<const Window*>> placed(chunkCount);
  std::size_t placedCount = 0;
  for (const Window* w : ranked) {
    for (std::size_t c = 0; c < chunkCount; ++c) {
      const long long need = used[c] + static_cast<long long>(w->characters) + 1;
      if (need > budget) continue;
      used[c] = need;
      placed[c].push_back(w);
      ++placedCount;
      break;
    }
  }

  Selection selection;
  selection.selected = placedCount < windows.size();
  for (auto& chunk : placed) {
    if (chunk.empty()) continue;
    std::sort(chunk.begin(), chunk.end(), [](const Window* a, const Window* b) { return a->index < b->index; });
    std::u16string text;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (i > 0) text += u"\n(lines omitted)\n";
      text += chunk[i]->text;
    }
    selection.inputCharacters += characters(text);
    selection.chunks.push_back(std::move(text));
  }
  return selection;
}

}  // namespace velbro
