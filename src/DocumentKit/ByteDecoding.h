// Decoding of a file's leading bytes for the cheap format tests, which look
// at a prefix of unknown encoding before any real reader runs. Pure and
// thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace velbro {

enum class PrefixCut {
  // An incomplete UTF-8 sequence at the end makes the bytes invalid UTF-8.
  strict,
  // The bytes were cut from longer data: an incomplete but otherwise valid
  // UTF-8 sequence at the very end is the cut, not a foreign encoding, and
  // is dropped.
  tolerant,
};

// Decodes the bytes as UTF-8 when they are valid UTF-8 (no overlong forms,
// surrogates or code points past U+10FFFF), else as ISO 8859-1, which
// always succeeds. `utf8`, when given, is told which of the two it was.
std::u32string decodeUtf8OrLatin1(std::string_view bytes, PrefixCut cut = PrefixCut::strict, bool* utf8 = nullptr);

}  // namespace velbro
