/*
 * Validates and decodes JSON text in place, one token at a time, for callers driving the members()
 * and elements() loops of the header. Strings come back as views of the input unless an escape
 * forces decoding into a caller's scratch buffer, and numbers are classified as unsigned, signed
 * or double. skipValue walks nested containers with an explicit stack of open brackets, reusing
 * next(), string() and skipScalar(). Every fault goes through syntax(), which throws with the
 * cursor's byte offset.
 */
#include "VelbroCore/JSONScanner.h"

#include <locale.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velbro {
namespace {

// Only for the rare number from_chars refuses as out of range, where
// nlohmann-json's strtod still gives a value (an underflow) or infinity.
double parseDoubleInCLocale(const char* begin, const char* end) {
  // Created once, on the first call, and then shared; strtod_l with the C locale keeps '.' the
  // decimal point whatever locale the process has set.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  std::string token(begin, end);
  return strtod_l(token.c_str(), nullptr, cLocale);
}

// Bytes that stand for themselves inside a string: printable ASCII other
// than the quote and the backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  // Bytes below 0x20 stay false because control characters must be escaped, and so do bytes of
  // 0x80 and above, which string() passes to utf8Sequence() for checking.
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes a scalar value of at most U+10FFFF; for example, U+00E9 gives 0xC3 0xA9, and U+1F600 gives
// the four bytes 0xF0 0x9F 0x98 0x80.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

JSONScanner::JSONScanner(std::string_view text)
    : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {
  // A byte 0xEF can only begin a byte order mark here, so an incomplete or wrong mark is refused
  // rather than read on.
  if (p_ != end_ && static_cast<unsigned char>(*p_) == 0xEF) {
    if (end_ - p_ < 3 || static_cast<unsigned char>(p_[1]) != 0xBB || static_cast<unsigned char>(p_[2]) != 0xBF) {
      syntax("invalid byte order mark");
    }
    p_ += 3;
  }
}

void JSONScanner::syntax(const char* what) const {
  // The offset counts bytes from the start of the text, byte order mark included.
  throw JSONSyntaxError("not valid JSON: " + std::string(what) + " at byte " + std::to_string(p_ - begin_));
}

void JSONScanner::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
    syntax("invalid literal");
  }
  p_ += word.size();
}

std::string_view JSONScanner::string(std::string& scratch) {
  ++p_;
  // run marks the first byte not yet copied; until an escape is seen nothing is copied, and the
  // result is a view of the input.
  const char* run = p_;
  bool escaped = false;
  for (;;) {
    if (p_ == end_) syntax("unterminated string");
    while (p_ != end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ == end_) syntax("unterminated string");
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      std::string_view text;
      // For example, "a\nb" copies "a", appends the decoded newline, moves run past the escape,
      // and here appends "b"; the view then lives only as long as scratch stays unchanged.
      if (escaped) {
        scratch.append(run, p_);
        text = scratch;
      } else {
        text = std::string_view(run, static_cast<std::size_t>(p_ - run));
      }
      ++p_;
      return text;
    }
    if (c == '\\') {
      // The caller's scratch is cleared only at the first escape, so a string without escapes
      // leaves it untouched.
      if (!escaped) scratch.clear();
      escaped = true;
      scratch.append(run, p_);
      ++p_;
      escape(scratch);
      run = p_;
    } else if (c < 0x20) {
      syntax("control character in a string");
    } else if (c < 0x80) {
      ++p_;
    } else {
      utf8Sequence();
    }
  }
}

// After the backslash.
void JSONScanner::escape(std::string& out) {
  if (p_ == end_) syntax("unterminated string");
  char c = *p_++;
  switch (c) {
    case '"':
      out.push_back('"');
      return;
    case '\\':
      out.push_back('\\');
      return;
    case '/':
      out.push_back('/');
      return;
    case 'b':
      out.push_back('\b');
      return;
    case 'f':
      out.push_back('\f');
      return;
    case 'n':
      out.push_back('\n');
      return;
    case 'r':
      out.push_back('\r');
      return;
    case 't':
      out.push_back('\t');
      return;
    case 'u':
      break;
    default:
      syntax("invalid escape in a string");
  }
  std::uint32_t cp = hex4();
  if (cp >= 0xDC00 && cp <= 0xDFFF) syntax("lone low surrogate in a string");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') syntax("lone high surrogate in a string");
    p_ += 2;
    std::uint32_t low = hex4();
    if (low < 0xDC00 || low > 0xDFFF) syntax("lone high surrogate in a string");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  appendUtf8(out, cp);
}

std::uint32_t JSONScanner::hex4() {
  if (end_ - p_ < 4) syntax("invalid escape in a string");
  std::uint32_t cp = 0;
  for (int i = 0; i < 4; ++i) {
    int digit = hexDigit(p_[i]);
    if (digit < 0) syntax("invalid escape in a string");
    cp = cp * 16 + static_cast<std::uint32_t>(digit);
  }
  p_ += 4;
  return cp;
}

// At a lead byte of 0x80 or above: one well-formed UTF-8 sequence, no
// overlong forms, no surrogates, nothing beyond U+10FFFF.
void JSONScanner::utf8Sequence() {
  auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
  unsigned char lead = byte(0);
  int length = 0;
  // lo and hi bound the second byte: E0 needs A0 or more and F0 needs 90 or more (no overlong
  // forms), ED allows at most 9F (no surrogates), and F4 at most 8F (nothing past U+10FFFF); leads
  // C0, C1 and F5 upward fail outright.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    syntax("invalid UTF-8 in a string");
  }
  // Checked before any continuation byte is read; the lead byte exists because string() calls this
  // only before the end.
  if (end_ - p_ < length) syntax("invalid UTF-8 in a string");
  if (byte(1) < lo || byte(1) > hi) syntax("invalid UTF-8 in a string");
  for (int i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) syntax("invalid UTF-8 in a string");
  }
  p_ += length;
}

// At '-' or a digit. Integers that do not fit 64 bits become fractions,
// and a fraction that overflows is refused, as in the tree reader.
JSONNumber JSONScanner::number() {
  const char* start = p_;
  bool negative = false;
  bool fraction = false;
  auto digits = [&] {
    if (p_ == end_ || !isDigit(*p_)) syntax("invalid number");
    while (p_ != end_ && isDigit(*p_)) ++p_;
  };
  if (*p_ == '-') {
    negative = true;
    ++p_;
  }
  // A leading zero is taken alone, so in "012" the number ends after the 0 and the caller meets
  // '1' next.
  if (p_ != end_ && *p_ == '0') {
    ++p_;
  } else {
    digits();
  }
  if (p_ != end_ && *p_ == '.') {
    fraction = true;
    ++p_;
    digits();
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    fraction = true;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    digits();
  }
  JSONNumber n;
  // kind defaults to unsignedInteger; 18446744073709551615 fits here, while 18446744073709551616
  // fails and becomes a double of about 1.8e19 below.
  if (!fraction && !negative && std::from_chars(start, p_, n.u).ec == std::errc()) return n;
  // The minus sign is still inside [start, p_), which from_chars accepts for a signed type; "-0"
  // gives signedInteger 0.
  if (!fraction && negative && std::from_chars(start, p_, n.i).ec == std::errc()) {
    n.kind = JSONNumber::Kind::signedInteger;
    return n;
  }
  n.kind = JSONNumber::Kind::fraction;
  auto [end, ec] = std::from_chars(start, p_, n.d);
  // For 1e400 the fallback gives infinity, which is refused below; for 1e-400 it gives a tiny or
  // zero value, which is kept.
  if (ec != std::errc() || end != p_) n.d = parseDoubleInCLocale(start, p_);
  if (!std::isfinite(n.d)) syntax("number overflow");
  return n;
}

void JSONScanner::skipValue() {
  std::string open;  // the unclosed '{' and '['
  std::string scratch;
  // Reads an object key and its colon, so the main loop always starts at a value.
  auto key = [&] {
    if (next() != '"') syntax("expected a key");
    string(scratch);
    expect(':', "expected ':'");
  };
  for (;;) {
    // At the end, next() gives '\0', which falls to skipScalar and is refused there as no value.
    bool closed = false;
    switch (next()) {
      case '{':
        ++p_;
        if (next() == '}') {
          ++p_;
          closed = true;
        } else {
          open.push_back('{');
          key();
        }
        break;
      case '[':
        ++p_;
        if (next() == ']') {
          ++p_;
          closed = true;
        } else {
          open.push_back('[');
        }
        break;
      default:
        skipScalar();
        closed = true;
    }
    // For example, "[1,{}]" pushes '[', closes 1, resumes after ',', closes "{}" at once, and then
    // ']' pops the last bracket, so the walk returns.
    while (closed) {
      if (open.empty()) return;
      char c = next();
      if (c == ',') {
        ++p_;
        if (open.back() == '{') key();
        closed = false;
      } else if (c == (open.back() == '{' ? '}' : ']')) {
        ++p_;
        open.pop_back();
      } else {
        syntax("expected ',' or a closing bracket");
      }
    }
  }
}

void JSONScanner::skipScalar() {
  // A fresh buffer for each call, since string() may decode into it and the text is dropped.
  std::string scratch;
  char c = next();
  switch (c) {
    case '"':
      string(scratch);
      return;
    case 't':
      literal("true");
      return;
    case 'f':
      literal("false");
      return;
    case 'n':
      literal("null");
      return;
    default:
      if (c == '-' || isDigit(c)) {
        number();
        return;
      }
      syntax("expected a value");
  }
}

}  // namespace velbro
