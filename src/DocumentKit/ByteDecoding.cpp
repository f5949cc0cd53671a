#include "DocumentKit/ByteDecoding.h"

#include <optional>

namespace velbro {

namespace {

// Length of the UTF-8 sequence led by `lead`, 0 for a byte that cannot lead.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The allowed range of the byte after `lead` (RFC 3629 table), which rules
// out overlong forms, surrogates and code points past U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
  }
}

std::optional<std::u32string> decodeUtf8(std::string_view bytes, PrefixCut cut) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    int length = sequenceLength(lead);
    if (length == 0) return std::nullopt;
    if (length == 1) {
      out.push_back(lead);
      ++i;
      continue;
    }
    char32_t c = lead & (0xFF >> (length + 1));
    int k = 1;
    for (; k < length && i + k < bytes.size(); ++k) {
      auto b = static_cast<unsigned char>(bytes[i + k]);
      bool fits = k == 1 ? secondByteFits(lead, b) : (b >= 0x80 && b <= 0xBF);
      if (!fits) return std::nullopt;
      c = (c << 6) | (b & 0x3F);
    }
    if (k < length) {
      // Ran out of bytes inside a sequence whose bytes so far were valid.
      if (cut == PrefixCut::tolerant) break;
      return std::nullopt;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace

std::u32string decodeUtf8OrLatin1(std::string_view bytes, PrefixCut cut, bool* utf8) {
  std::optional<std::u32string> decoded = decodeUtf8(bytes, cut);
  if (utf8 != nullptr) *utf8 = decoded.has_value();
  if (decoded) return std::move(*decoded);
  std::u32string out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(static_cast<unsigned char>(b));
  return out;
}

}  // namespace velbro
