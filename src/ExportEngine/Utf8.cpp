/*
 * Decodes and re-encodes UTF-8 byte by byte. next() reads one scalar and moves the index past it,
 * and append() writes one scalar. valid() uses both to return the text unchanged when it is
 * well-formed, and rebuilt with U+FFFD otherwise.
 */
#include "ExportEngine/Utf8.h"

namespace velbro::utf8 {

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

char32_t next(std::string_view text, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Lead bytes 0x80 to 0xC1 get length 0: these are lone continuation bytes and the two overlong
  // two-byte leads.
  std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (length == 0 || b0 > 0xF4 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits: for "\xC3\xA9" the length is 2, the mask 0x1F gives 3, and
  // the loop then gives (3 << 6) | 0x29 = 0xE9.
  char32_t c = b0 & (0xFF >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    auto b = static_cast<unsigned char>(text[i + k]);
    if (!isContinuation(b)) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms and values beyond U+10FFFF are ill-formed.
  if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return c;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string valid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = next(text, i);
    // A decoded U+FFFD counts as bad unless it came from its own three bytes EF BF BD; a decoded
    // surrogate is bad too.
    bool bad = (c == 0xFFFD && !(i - at == 3 && text.substr(at, 3) == "\xEF\xBF\xBD")) ||
               (c >= 0xD800 && c <= 0xDFFF);
    if (!bad) continue;
    std::string out(text.substr(0, at));
    out.reserve(text.size() + 8);
    append(out, 0xFFFD);
    while (i < text.size()) {
      char32_t d = next(text, i);
      append(out, d >= 0xD800 && d <= 0xDFFF ? char32_t{0xFFFD} : d);
    }
    return out;
  }
  return std::string(text);
}

}  // namespace velbro::utf8
