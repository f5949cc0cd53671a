// The value token under a click into a document's source text (PDF page
// text or e-mail text): only the clicked line is read, and an IBAN is
// preferred to a date, a date to a monetary amount, and an amount to an
// identifier-like token holding a digit. The pick says which fields the
// token may fill, most likely first; what the document's fields hold now
// plays no part.
//
// Lines end after LF, CR, CR LF, U+0085, U+2028 or U+2029, as the text
// views draw them. Offsets count UTF-16 code units of the given text; both
// ends of a token count as inside it.
//
// A pure function; any thread (the review screens call it on every click).
#pragma once

#include "VelbroCore/FieldSchema.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro::SourcePicker {

struct Pick {
  std::string raw;           // the token as found
  std::size_t location = 0;  // UTF-16 offset in the given text
  std::size_t length = 0;    // UTF-16 length
  FieldKind kind = FieldKind::identifier;  // iban, date, amount or identifier
  std::vector<FieldKey> fields;            // most likely first

  friend bool operator==(const Pick&, const Pick&) = default;
};

// No pick for an offset outside [0, length], an empty text, or a click on
// no value token.
std::optional<Pick> pick(std::u16string_view text, std::int64_t offset);

}  // namespace velbro::SourcePicker
