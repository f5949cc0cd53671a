// Character classes shared by the message and HTML readers.
//
// Blanks are the horizontal white-space characters: tab and the Unicode space
// separators (general category Zs). Line breaks are not blanks. All functions
// are pure and thread-safe.
#pragma once

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <string>
#include <string_view>

namespace velbro::blanks {

inline bool isBlank(char32_t c) {
  if (c < 0x80) return c == u' ' || c == u'\t';
  return u_isblank(static_cast<UChar32>(c));
}

// LF, VT, FF, CR, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
inline bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Trims blanks from both ends of UTF-16 text. Surrogates are never blanks,
// so working on code units is exact.
inline std::u16string_view trimBlanks(std::u16string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && !U16_IS_SURROGATE(text[b]) && isBlank(text[b])) ++b;
  while (e > b && !U16_IS_SURROGATE(text[e - 1]) && isBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

inline bool isAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace velbro::blanks
