// Account and tax identifiers: IBANs (found in text, compacted, checked by
// country length and ISO 7064 MOD 97-10), Turkish tax and citizen numbers
// (check digits) and eight European VAT number formats (by shape).
//
// Both namespaces are pure functions that never throw. Their tables and
// compiled patterns are built once per process on first use and shared
// read-only, so every function may be called from any thread at once. Results
// are plain values owned by the caller; lengths() refers to
// process-wide tables.
#pragma once

#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

namespace IBANValidator {

// An IBAN-shaped token as it stands in the searched text.
struct Match {
  TextRange range;      // UTF-16 units of the searched text
  std::u16string text;  // unchanged, spaces included (but check digits read as O)

  friend bool operator==(const Match&, const Match&) = default;
};

// Total IBAN length per country; an unlisted country issues no IBAN.
const std::map<std::string, int>& lengths();

// Upper case, then only letters and numbers: "de87 1234-5678" -> "DE8712345678".
std::string normalize(std::u16string_view text);
std::string normalize(std::string_view utf8);

// Length of 15 to 34, two leading letters, the country's length when listed,
// and MOD 97 remainder 1. Only ASCII letters and digits can pass.
bool isValid(std::u16string_view text);
bool isValid(std::string_view utf8);

// Every IBAN-shaped token, left to right: between word boundaries, two
// capitals, two digits, three to eight groups of two to four capitals or
// digits, each optionally after one space (case-sensitive), as the pattern
// \b([A-Z]{2}\d{2}(?:[ ]?[A-Z0-9]{2,4}){3,8})\b finds them, in time linear
// in the text. A token followed by further groups
// (a BIC, a reference) is cut back to its longest valid prefix; a token of a
// listed country that falls short of the country's length is read on over
// single spaces to that length when that gives a valid IBAN (a last group
// of one character: "CH44 3199 9123 0008 8901 2"); a token none of whose
// readings validates is still returned when it holds more than 14
// letters and digits, so callers validate what they take.
// recognised: the text was read from a picture, where recognition takes the
// check digits after the country's letters for the letter O ("GBO9 LOYD …",
// "DEO2 5505 …"); only digits stand there, so a token that validates with
// them read as 0 is found so, its text as read that way. None that does
// not validate is.
std::vector<Match> findAll(std::u16string_view text, bool recognised = false);

// Country code, computed check digits, then the BBAN. Both parts must be
// upper-case ASCII letters and digits; anything else is no value.
std::optional<std::string> make(std::string_view country, std::string_view bban);

}  // namespace IBANValidator

namespace TaxIDValidator {

// Do not change the text values: they are stored.
enum class Result { valid, invalid, unknownFormat };

// The same compaction as IBANValidator::normalize.
std::string normalize(std::u16string_view text);
std::string normalize(std::string_view utf8);

// Ten numbers: a Turkish tax number (check digit). Eleven numbers: a Turkish
// citizen number (two check digits). Otherwise one of the DE, NL, GB, FR,
// AT, BE, IT, ES VAT shapes; a DE, NL or GB prefix of another shape is
// invalid, anything else of unknown format. Ten or eleven numbers that are
// not all decimal digits cannot be checked and are invalid.
Result validate(std::u16string_view text);
Result validate(std::string_view utf8);

// The check digit of a Turkish tax number from its first nine digits (0-9).
int vknCheckDigit(const std::array<int, 9>& digits);

// A compact number read from a picture, where recognition took a letter
// whose place the number's shape fixes for the digit it looks like (an
// Irish number's check letter, "IE92047151" for "IE9204715I"): the number
// with that letter, where its check then holds; else the number as read.
std::string recognisedAs(std::string compact);

// Whether a compact number (as normalize gives it) names a scheme by its
// prefix whose check digits catch any one character read wrong, and they
// hold: the DE, GB, AT, BE, IT, FR, CHE, IE and PL VAT numbers. Bare digits
// name no scheme (ten may be a Turkish or a German tax number), and a Dutch
// number's "B01" or a Canadian program account lie outside the check
// digits: they give false, as do shapes without check digits.
bool checkDigitsHold(std::string_view compact);

// The country of a domestic number that has no check digits, only the shape
// it is printed in: a German tax office's number ("123/456/78901",
// "21/815/08150", "93815/08152") is "DE", a United States EIN ("12-3456789")
// "US". Another shape gives nothing.
std::optional<std::string_view> printedDomesticCountry(std::u16string_view printed);

}  // namespace TaxIDValidator

std::string_view rawValue(TaxIDValidator::Result result);
std::optional<TaxIDValidator::Result> taxIDResultFromRaw(std::string_view text);

}  // namespace velbro
