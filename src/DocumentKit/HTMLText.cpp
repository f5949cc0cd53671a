#include "DocumentKit/HTMLText.h"

#include "DocumentKit/Blanks.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace velbro {

namespace {

constexpr std::array<std::u16string_view, 21> kBlockTags = {
    u"p",  u"div", u"br",    u"tr",    u"li",      u"h1",     u"h2",     u"h3",         u"h4", u"h5", u"h6",
    u"table", u"tbody", u"thead", u"section", u"header", u"footer", u"blockquote", u"hr", u"ul", u"ol"};
constexpr std::array<std::u16string_view, 2> kCellTags = {u"td", u"th"};
constexpr std::array<std::u16string_view, 4> kSkipTags = {u"style", u"script", u"head", u"title"};
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 14> kNamed = {{
    {u"amp", u"&"},
    {u"lt", u"<"},
    {u"gt", u">"},
    {u"quot", u"\""},
    {u"apos", u"'"},
    {u"nbsp", u" "},  // a plain space: a no-break space would defeat trimming and matching
    {u"euro", u"\u20AC"},
    {u"pound", u"\u00A3"},
    {u"copy", u"\u00A9"},
    {u"reg", u"\u00AE"},
    {u"ndash", u"\u2013"},
    {u"mdash", u"\u2014"},
    {u"hellip", u"\u2026"},
    {u"middot", u"\u00B7"},
}};

template <std::size_t N>
bool contains(const std::array<std::u16string_view, N>& table, std::u16string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

// An entity name holds at most eight characters: the ";" must lie within
// ten characters of the "&".
constexpr std::size_t kEntityWindow = 10;

std::optional<std::u16string> characterFor(std::uint64_t value) {
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  if (value == 0xA0) return u" ";
  std::u16string out;
  const auto c = static_cast<UChar32>(value);
  if (U_IS_BMP(c)) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(U16_LEAD(c));
    out.push_back(U16_TRAIL(c));
  }
  return out;
}

// The tag name: after any leading "/", the longest run of letters and
// digits, lower-cased.
std::u16string tagName(std::u16string_view inside) {
  std::size_t i = 0;
  while (i < inside.size() && inside[i] == u'/') ++i;
  std::u16string name;
  while (i < inside.size()) {
    UChar32 c = 0;
    std::size_t next = i;
    U16_NEXT(inside.data(), next, inside.size(), c);
    if (!u_isalnum(c)) break;
    const UChar32 lower = u_tolower(c);
    if (U_IS_BMP(lower)) {
      name.push_back(static_cast<char16_t>(lower));
    } else {
      name.push_back(U16_LEAD(lower));
      name.push_back(U16_TRAIL(lower));
    }
    i = next;
  }
  return name;
}

bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// Appends one output line: runs of three or more spaces or tabs become two
// spaces, then blanks are trimmed from both ends.
std::u16string tidyLine(std::u16string_view line) {
  std::u16string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    if (isSpaceOrTab(line[i])) {
      std::size_t end = i;
      while (end < line.size() && isSpaceOrTab(line[end])) ++end;
      if (end - i >= 3) {
        out.append(u"  ");
      } else {
        out.append(line.substr(i, end - i));
      }
      i = end;
    } else {
      out.push_back(line[i++]);
    }
  }
  return std::u16string(blanks::trimBlanks(out));
}

// Lines in order, with leading empty lines dropped and runs of empty lines
// kept as one; the result is trimmed of white space.
std::u16string assembleLines(std::u16string_view raw) {
  std::u16string out;
  out.reserve(raw.size());
  bool anyRetained = false;
  bool lastEmpty = false;
  std::size_t start = 0;
  while (start <= raw.size()) {
    std::size_t end = raw.find(u'\n', start);
    if (end == std::u16string_view::npos) end = raw.size();
    const std::u16string line = tidyLine(raw.substr(start, end - start));
    if (!line.empty() || (anyRetained && !lastEmpty)) {
      if (anyRetained) out.push_back(u'\n');
      out.append(line);
      anyRetained = true;
      lastEmpty = line.empty();
    }
    start = end + 1;
  }
  return std::u16string(trimWhiteSpace(std::u16string_view(out)));
}

}  // namespace

std::optional<std::u16string> HTMLText::decodeEntity(std::u16string_view name) {
  auto digitValue = [](char16_t c, int base) -> int {
    int v = -1;
    if (c >= u'0' && c <= u'9') v = c - u'0';
    if (c >= u'a' && c <= u'f') v = c - u'a' + 10;
    if (c >= u'A' && c <= u'F') v = c - u'A' + 10;
    return v < base ? v : -1;
  };
  auto numeric = [&](std::u16string_view digits, int base) -> std::optional<std::u16string> {
    std::uint64_t value = 0;
    for (char16_t c : digits) {
      const int d = digitValue(c, base);
      if (d < 0) return std::nullopt;
      value = std::min<std::uint64_t>(value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d),
                                      0x110000);  // saturate: anything above is invalid anyway
    }
    return characterFor(value);
  };
  if (name.size() >= 3 && name[0] == u'#' && (name[1] == u'x' || name[1] == u'X')) return numeric(name.substr(2), 16);
  if (name.size() >= 2 && name[0] == u'#') return numeric(name.substr(1), 10);
  // Every known name is ASCII, so ASCII lower-casing decides the lookup.
  std::u16string lower(name);
  for (char16_t& c : lower) {
    if (c >= 0x80) return std::nullopt;
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  for (const auto& [key, text] : kNamed) {
    if (key == lower) return std::u16string(text);
  }
  return std::nullopt;
}

std::u16string HTMLText::toText(std::u16string_view html) {
  std::u16string out;
  out.reserve(html.size());
  std::u16string skipping;  // the skip tag being skipped; empty when none
  bool rowHasCell = false;
  // Once a search fails from some position it fails from every later one;
  // remembering that keeps the scan linear on hostile input.
  bool noLaterTagEnd = false;
  bool noLaterCommentEnd = false;
  const std::size_t n = html.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = html[i];
    if (c == u'<' && !noLaterTagEnd) {
      const std::size_t close = html.find(u'>', i + 1);
      if (close == std::u16string_view::npos) {
        // No tag can start here or later: the rest is text, not lost.
        noLaterTagEnd = true;
      } else {
        const std::u16string_view inside = html.substr(i + 1, close - i - 1);
        i = close + 1;
        if (inside.starts_with(u"!--")) {
          if (!inside.ends_with(u"--") && !noLaterCommentEnd) {
            const std::size_t end = html.find(u"-->", i);
            if (end == std::u16string_view::npos) {
              noLaterCommentEnd = true;  // an unclosed comment ends at its first ">"
            } else {
              i = end + 3;
            }
          }
          continue;
        }
        const bool closing = inside.starts_with(u'/');
        const std::u16string name = tagName(inside);
        if (!skipping.empty()) {
          if (closing && name == skipping) skipping.clear();
          continue;
        }
        if (!closing && contains(kSkipTags, name)) {
          if (!inside.ends_with(u'/')) skipping = name;
          continue;
        }
        if (contains(kBlockTags, name)) {
          // The source's line breaks between one row's tags and the next
          // ("</tr>\n<tr>") would leave a blank line between the rows: a
          // grid's rows stand one below the other.
          if (name == u"tr") {
            std::size_t end = out.size();
            while (end > 0 && isSpaceOrTab(out[end - 1])) --end;
            if (end > 0 && out[end - 1] == u'\n') out.resize(end);
          }
          if (out.empty() || out.back() != u'\n') out.push_back(u'\n');
          if (name == u"tr") rowHasCell = false;
        } else if (!closing && contains(kCellTags, name)) {
          if (rowHasCell && !(!out.empty() && blanks::isLineBreak(out.back()))) out.append(u"  ");
          rowHasCell = true;
        }
        continue;
      }
    }
    if (!skipping.empty()) {
      ++i;
      continue;
    }
    if (c == u'&') {
      const std::size_t windowEnd = std::min(n, i + kEntityWindow);
      const std::size_t semicolon = html.substr(0, windowEnd).find(u';', i + 1);
      if (semicolon != std::u16string_view::npos) {
        if (auto text = decodeEntity(html.substr(i + 1, semicolon - i - 1))) {
          out.append(*text);
          i = semicolon + 1;
          continue;
        }
      }
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == u'\r' && i + 1 < n && html[i + 1] == u'\n') {
      out.push_back(u' ');  // CR LF is one line break
      i += 2;
      continue;
    }
    out.push_back(blanks::isLineBreak(c) ? u' ' : c);
    ++i;
  }
  return assembleLines(out);
}

}  // namespace velbro
