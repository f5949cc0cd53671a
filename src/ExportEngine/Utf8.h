// Byte-level UTF-8 helpers for the export writers. Exported names and
// values may come from Linux file names, which are bytes and need not be
// UTF-8; every file we write must still be valid UTF-8.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velbro::utf8 {

// Decodes the scalar at `text[i]` and advances `i`. An ill-formed byte
// gives U+FFFD and advances by one; a three-byte encoding of a surrogate
// (ill-formed in UTF-8 but common from other encoders) gives the surrogate
// value itself, so callers can drop it or replace it.
char32_t next(std::string_view text, std::size_t& i);

void append(std::string& out, char32_t c);

// The text unchanged when it is valid UTF-8 (the usual case, no copy made
// beyond the return), otherwise with every ill-formed byte and encoded
// surrogate replaced by U+FFFD.
std::string valid(std::string_view text);

}  // namespace velbro::utf8
