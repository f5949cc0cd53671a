// Calendar dates in document text: numeric forms (year first, dotted,
// slashed or hyphenated) and English, Turkish or German month names, read
// into year, month and day. Their canonical text is year-month-day
// (ParsedDate::iso), how issue and due dates are stored, compared and
// exported.
//
// DateParser is a set of pure functions; it never throws. Its month table
// and compiled patterns are built once per process on first use and shared
// read-only, so every function may be called from any thread at once. Results
// are plain values owned by the caller; months(), monthAlternation() and
// patterns() refer to process-wide tables.
#pragma once

#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velbro {

// How numeric dates with "/" or "-" read when both readings are valid.
// Do not change the text values: templates store them.
enum class DateOrder { dayFirst, monthFirst, unknown };

std::string_view rawValue(DateOrder order);
std::optional<DateOrder> dateOrderFromRaw(std::string_view text);

struct ParsedDate {
  int year = 0;   // 1990 to 2100
  int month = 0;  // 1 to 12
  int day = 0;
  // Read month-first only because no order was known, although the
  // day-first reading was valid too.
  bool ambiguous = false;

  // "2024-03-05".
  std::string iso() const;

  friend bool operator==(const ParsedDate&, const ParsedDate&) = default;
};

namespace DateParser {

struct Match {
  TextRange range;      // the whole match, UTF-16 units of the searched text
  std::u16string text;  // the matched text
  ParsedDate date;

  friend bool operator==(const Match&, const Match&) = default;
};

// One date form: its pattern and how its captures become a date. captures[0]
// is the whole match, then one text per group (empty when it took no part).
struct Pattern {
  Regex regex;
  std::function<std::optional<ParsedDate>(const std::vector<std::u16string_view>& captures, DateOrder order)>
      build;
};

// Lower-case month names of the three languages, with English abbreviations.
const std::unordered_map<std::u16string, int>& months();
// Every month name as a pattern literal, longest first, joined with "|".
const std::u16string& monthAlternation();
// The five forms in the order they claim text: year first, dotted,
// slashed or hyphenated, month name first, day first with a month name.
const std::array<Pattern, 5>& patterns();

// A year group: two digits are 20yy, four are the year as written.
std::optional<int> year(std::u16string_view text);
// A real Gregorian date between 1990 and 2100.
bool valid(int year, int month, int day);

// Every date, sorted by position. An earlier form that claims text blocks
// every later overlapping match.
std::vector<Match> findAll(std::u16string_view text, DateOrder order);
// The leftmost date.
std::optional<ParsedDate> parse(std::u16string_view text, DateOrder order);
std::optional<ParsedDate> parse(std::string_view utf8, DateOrder order);
// The order a document's slashed dates settle: day-first or month-first
// when only that reading was ever forced, unknown otherwise.
DateOrder inferredOrder(std::u16string_view text);

}  // namespace DateParser
}  // namespace velbro
