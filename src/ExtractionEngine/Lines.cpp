#include "ExtractionEngine/Lines.h"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace velbro {

Line::Line(std::string sectionID, std::optional<int> page, TextOrigin origin, std::u16string text,
           std::size_t location, std::size_t indexInSection)
    : sectionID_(std::move(sectionID)),
      page_(page),
      origin_(origin),
      text_(std::move(text)),
      location_(location),
      indexInSection_(indexInSection),
      graphemes_(std::make_shared<GraphemeCache>()) {}

const GraphemeIndex& Line::graphemes() const {
  std::call_once(graphemes_->once, [this] { graphemes_->index.emplace(text_); });
  return *graphemes_->index;
}

bool operator==(const Line& a, const Line& b) {
  return a.sectionID_ == b.sectionID_ && a.page_ == b.page_ && a.origin_ == b.origin_ && a.text_ == b.text_ &&
         a.location_ == b.location_ && a.indexInSection_ == b.indexInSection_;
}

std::vector<Line> lines(std::span<const TextSection> sections) {
  std::vector<Line> out;
  for (const TextSection& section : sections) {
    const std::u16string& text = section.text;
    std::size_t start = 0;
    std::size_t index = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      // CR LF is one character, not a line feed, so it stays inside the line.
      bool cut = i == text.size() || (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'));
      if (!cut) continue;
      out.emplace_back(section.id, section.page, section.origin, text.substr(start, i - start), start, index++);
      start = i + 1;
    }
  }
  return out;
}

namespace {

// Stands for the four Turkish forms of i: small i, capital dotted İ, small
// dotless ı and capital I. Case-insensitive matching alone pairs i with I and
// ı with İ only, so "numarası" would miss "NUMARASI".
constexpr std::u16string_view kAnyI = u"[i\u0130\u0131I]";

bool isBraceEscape(char16_t c) { return c == u'p' || c == u'P' || c == u'N' || c == u'x'; }

// Copies pattern text and writes kAnyI for each i or ı that ICU reads as a
// literal letter. Left alone, so that their syntax keeps its meaning: the
// character after a backslash, the braced argument of \p, \P, \N and \x
// ("\p{Latin}"), a quoted run \Q...\E, and everything inside a set, sets
// nested to any depth ("[[a-z]i]") and a "]" that opens a set ("[]i]").
std::u16string widen(std::u16string_view p) {
  std::u16string out;
  out.reserve(p.size() + 16);
  std::size_t classDepth = 0;
  std::size_t i = 0;
  auto copyThrough = [&](std::size_t end) {
    out.append(p.substr(i, end - i));
    i = end;
  };
  while (i < p.size()) {
    char16_t c = p[i];
    if (c == u'\\' && i + 1 < p.size()) {
      char16_t next = p[i + 1];
      if (next == u'Q') {
        // ICU lets an unterminated quote run to the end of the pattern.
        std::size_t close = p.find(u"\\E", i + 2);
        copyThrough(close == std::u16string_view::npos ? p.size() : close + 2);
      } else if (isBraceEscape(next) && i + 2 < p.size() && p[i + 2] == u'{') {
        std::size_t close = p.find(u'}', i + 3);
        copyThrough(close == std::u16string_view::npos ? p.size() : close + 1);
      } else {
        copyThrough(i + 2);
      }
    } else if (c == u'[') {
      ++classDepth;
      copyThrough(i + 1);
      // A "]" right after "[" or "[^" is a literal member, not the end.
      if (i < p.size() && p[i] == u'^') copyThrough(i + 1);
      if (i < p.size() && p[i] == u']') copyThrough(i + 1);
    } else if (c == u']') {
      if (classDepth > 0) --classDepth;
      copyThrough(i + 1);
    } else if (classDepth == 0 && (c == u'i' || c == u'\u0131')) {
      out.append(kAnyI);
      ++i;
    } else {
      copyThrough(i + 1);
    }
  }
  return out;
}

}  // namespace

Regex makeRegex(std::u16string_view pattern) {
  // Bounded, since stored templates grow with the user's documents; a full
  // table starts over rather than tracking use.
  constexpr std::size_t kMaxShared = 256;
  static std::mutex mutex;
  static std::unordered_map<std::u16string, Regex> shared;  // guarded by mutex
  std::u16string widened = widen(pattern);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = shared.find(widened); it != shared.end()) return it->second;
  }
  Regex regex(widened, Regex::kCaseInsensitive);
  std::lock_guard<std::mutex> lock(mutex);
  if (shared.size() >= kMaxShared) shared.clear();
  shared.emplace(std::move(widened), regex);
  return regex;
}

Regex makeDeferredRegex(std::u16string_view pattern) {
  return Regex(widen(pattern), Regex::kCaseInsensitive | Regex::kDeferred);
}

Regex makeRegex(std::string_view utf8Pattern) { return makeRegex(std::u16string_view(toUtf16(utf8Pattern))); }

}  // namespace velbro
