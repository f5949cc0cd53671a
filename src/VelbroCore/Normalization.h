// The canonical text of every field value: how values are stored, compared,
// exported and matched against corrections. Also the comparable form of
// free text used wherever vendor names are compared.
//
// ValueNormalizer is a set of pure functions over values; it never throws
// and may be called from any thread at once.
#pragma once

#include "VelbroCore/Dates.h"
#include "VelbroCore/FieldSchema.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velbro::ValueNormalizer {

// The ISO 4217 codes accepted as a currency value.
const std::set<std::string>& knownCurrencies();

// The canonical UTF-8 text of a raw value of the given field, or no value
// when the text is blank or holds no value of the field's kind (no valid
// date, no readable amount, none of the known currencies). IBAN and tax-ID
// texts are only compacted, never validated here. The date order settles
// numeric dates with "/" or "-" that read both ways.
std::optional<std::string> normalize(std::u16string_view raw, FieldKey field, DateOrder order);
std::optional<std::string> normalize(std::string_view utf8, FieldKey field, DateOrder order);

// Lower case (with "İ" as a plain "i"), without "." and ",", white space
// collapsed to single spaces and trimmed. Other diacritics stay.
std::string comparableText(std::u16string_view text);
std::string comparableText(std::string_view utf8);

}  // namespace velbro::ValueNormalizer
