// Money amounts in document text: finding them, reading them into exact
// decimals, and their one canonical text form ("1234.50": two fraction
// digits, a point, no grouping), which is how every amount field is stored,
// compared and exported.
//
// AmountParser is a set of pure functions over values; it never throws. Its
// compiled patterns are built once per process on first use and shared
// read-only, so every function may be called from any thread at once. Results
// are plain values owned by the caller; regex() refers to the process-wide
// pattern.
#pragma once

#include "VelbroCore/Decimal.h"
#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

struct ParsedAmount {
  Decimal value;                        // negative for a minus sign or enclosing parentheses
  std::optional<std::string> currency;  // ISO 4217 code named in the text
  // A single "." or "," followed by exactly three characters was read as a
  // thousands separator and the currency does not settle that reading.
  bool ambiguousSeparator = false;

  // The canonical text of the value (AmountParser::format).
  std::string normalized() const;

  // Values compare numerically: 12.5 equals 12.50.
  friend bool operator==(const ParsedAmount&, const ParsedAmount&) = default;
};

namespace AmountParser {

// One amount token found in a searched text.
struct Match {
  TextRange range;     // UTF-16 units of the searched text, trimmed of white space
  std::u16string text;  // the trimmed token
  ParsedAmount amount;
  // The token names a currency, or has "." or "," followed by exactly two
  // digits and no further digit.
  bool looksMonetary = false;

  friend bool operator==(const Match&, const Match&) = default;
};

// The find pattern: an optional sign, currency symbol, grouped or plain
// integer part, optional one- or two-digit fraction and optional currency.
const Regex& regex();

// Every amount in the text, left to right. Tokens that continue into a
// longer number, a date or a range, percentages and unreadable tokens are
// left out. An apostrophe (' or ’) groups thousands before three digits;
// digits on either side of any other apostrophe are never a token alone.
std::vector<Match> findAll(std::u16string_view text);

// Reads any text holding one amount (a token, a captured value, a user's
// entry). No value without a digit, with more than two fraction digits, with
// an apostrophe between digits that does not group three of them, or with
// more digits than a Decimal holds.
std::optional<ParsedAmount> parse(std::u16string_view text);
std::optional<ParsedAmount> parse(std::string_view utf8);

// The ISO code named in the text: codes first ("USD", "EUR", "GBP", "TRY",
// "CHF" in this order of preference), then "TL", then the symbols "US$",
// "$", "€", "£", "₺".
std::optional<std::string> detectCurrency(std::u16string_view text);
std::optional<std::string> detectCurrency(std::string_view utf8);

// The canonical text: rounded to two fraction digits, halves away from zero.
std::string format(const Decimal& value);

}  // namespace AmountParser
}  // namespace velbro
