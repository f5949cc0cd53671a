// The transfer and charset decoders of MIMEParser.
#include "DocumentKit/MIMEParser.h"

#include "VelbroCore/Text.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>

namespace velbro {

namespace {

// -1 for bytes outside the base64 alphabet.
constexpr std::array<signed char, 256> kBase64Values = [] {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return t;
}();

// Stands in, in the lenient pass, for a letter or digit of another script:
// it survives the filter but cannot decode.
constexpr char kForeignAlnum = '\xFF';

// Decodes complete groups of four alphabet characters; nothing when any
// other character is present.
std::optional<std::string> decodeGroups(std::string_view chars) {
  std::string out(chars.size() / 4 * 3, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(chars.data());
  for (std::size_t i = 0; i + 4 <= chars.size(); i += 4) {
    const int a = kBase64Values[p[i]], b = kBase64Values[p[i + 1]], c = kBase64Values[p[i + 2]],
              d = kBase64Values[p[i + 3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    *o++ = static_cast<char>(v >> 16);
    *o++ = static_cast<char>(v >> 8);
    *o++ = static_cast<char>(v);
  }
  return out;
}

bool isAsciiWhiteSpace(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Reads one UTF-8 character at i (advancing i); ill-formed input gives U+FFFD.
char32_t nextCodePoint(std::string_view bytes, std::size_t& i) {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), pos, static_cast<int32_t>(bytes.size()), c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

// Base64 with every white-space character ignored: the standard alphabet,
// "=" padding required, a multiple of four characters. One pass, no copy of
// the input; nothing when the text is not such base64.
std::optional<std::string> decodeStrictBase64(std::string_view bytes) {
  std::string out(bytes.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::uint32_t acc = 0;
  int count = 0;    // characters of the current group read so far
  int padding = 0;  // "=" read so far
  std::size_t i = 0;
  while (i < n) {
    if (count == 0 && padding == 0 && i + 4 <= n) {
      // The common case: a whole group with nothing between its characters.
      const int a = kBase64Values[p[i]], b = kBase64Values[p[i + 1]], c = kBase64Values[p[i + 2]],
                d = kBase64Values[p[i + 3]];
      if ((a | b | c | d) >= 0) {
        const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        *o++ = static_cast<char>(v >> 16);
        *o++ = static_cast<char>(v >> 8);
        *o++ = static_cast<char>(v);
        i += 4;
        continue;
      }
    }
    const unsigned char b = p[i];
    const signed char v = kBase64Values[b];
    if (v >= 0) {
      if (padding > 0) return std::nullopt;  // "=" only at the very end
      acc = (acc << 6) | static_cast<std::uint32_t>(v);
      if (++count == 4) {
        *o++ = static_cast<char>(acc >> 16);
        *o++ = static_cast<char>(acc >> 8);
        *o++ = static_cast<char>(acc);
        count = 0;
        acc = 0;
      }
      ++i;
    } else if (b == '=') {
      if (++padding > 2) return std::nullopt;
      ++i;
    } else if (b < 0x80) {
      if (!isAsciiWhiteSpace(b)) return std::nullopt;
      ++i;
    } else if (!isWhiteSpace(nextCodePoint(bytes, i))) {
      return std::nullopt;
    }
  }
  if (count + padding != 0 && count + padding != 4) return std::nullopt;
  if (padding == 1) {  // three characters: 18 bits, two bytes
    *o++ = static_cast<char>(acc >> 10);
    *o++ = static_cast<char>(acc >> 2);
  } else if (padding == 2) {  // two characters: 12 bits, one byte
    *o++ = static_cast<char>(acc >> 4);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

enum class Charset : std::size_t { utf8, latin1, latin5, cp1254, cp1252, ascii, count };

Charset charsetNamed(const std::optional<std::string>& name) {
  if (!name) return Charset::utf8;
  const std::string lower = lowerCase(std::string_view(*name));
  if (lower == "iso-8859-1" || lower == "latin1") return Charset::latin1;
  if (lower == "iso-8859-9") return Charset::latin5;
  if (lower == "windows-1254" || lower == "cp1254") return Charset::cp1254;
  if (lower == "windows-1252") return Charset::cp1252;
  if (lower == "us-ascii" || lower == "ascii") return Charset::ascii;
  return Charset::utf8;
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// A converter per thread and charset: opening one costs far more than a
// short encoded word takes to decode. Unmappable bytes stop the conversion.
UConverter* converterFor(Charset charset) {
  static constexpr std::array<const char*, static_cast<std::size_t>(Charset::count)> kIcuNames = {
      "UTF-8", "ISO-8859-1", "ISO-8859-9", "windows-1254", "windows-1252", "US-ASCII"};
  thread_local std::array<std::unique_ptr<UConverter, ConverterClose>, static_cast<std::size_t>(Charset::count)>
      cache;
  auto& slot = cache[static_cast<std::size_t>(charset)];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> c(ucnv_open(kIcuNames[static_cast<std::size_t>(charset)], &status));
    if (U_FAILURE(status) || !c) return nullptr;
    ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return nullptr;
    slot = std::move(c);
  }
  ucnv_reset(slot.get());
  return slot.get();
}

std::optional<std::u16string> decodeExactly(std::string_view bytes, Charset charset) {
  std::u16string out(bytes.size() + 1, u'\0');  // these charsets never need more units than bytes
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (charset == Charset::utf8) {
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, bytes.data(),
                  static_cast<int32_t>(bytes.size()), &status);
  } else {
    UConverter* converter = converterFor(charset);
    if (converter == nullptr) return std::nullopt;
    length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                           bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

std::string MIMEParser::decodeBase64(std::string_view bytes) {
  if (auto strict = decodeStrictBase64(bytes)) return *strict;

  // Lenient pass: keep letters, digits, "+" and "/" only, whole groups only.
  std::string kept;
  kept.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      if (kBase64Values[b] >= 0) kept.push_back(static_cast<char>(b));
      ++i;
    } else if (u_isalnum(static_cast<UChar32>(nextCodePoint(bytes, i)))) {
      kept.push_back(kForeignAlnum);
    }
  }
  kept.resize(kept.size() - kept.size() % 4);
  return decodeGroups(kept).value_or(std::string());
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string MIMEParser::decodePercentEscapes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int hi = bytes[i] == '%' && i + 2 < bytes.size() ? hexValue(bytes[i + 1]) : -1;
    const int lo = hi >= 0 ? hexValue(bytes[i + 2]) : -1;
    if (lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

std::string MIMEParser::decodeQuotedPrintable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c != '=') {
      out.push_back(c);
      continue;
    }
    if (i + 1 < n && bytes[i + 1] == '\n') {
      i += 1;  // soft line break
      continue;
    }
    if (i + 2 < n && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') {
      i += 2;
      continue;
    }
    if (i + 2 < n) {
      const int hi = hexValue(bytes[i + 1]);
      const int lo = hexValue(bytes[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(c);  // not an escape: an ordinary "="
  }
  return out;
}

std::u16string MIMEParser::decodeText(std::string_view bytes, const std::optional<std::string>& charset) {
  if (bytes.empty()) return {};
  if (auto text = decodeExactly(bytes, charsetNamed(charset))) return *text;
  return toUtf16(bytes);
}

}  // namespace velbro
