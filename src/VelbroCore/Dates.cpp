/*
 * Finds dates in document text and reads them into a year, month and day. It handles five written
 * forms: year first, dotted day first, slashed or hyphenated, and a month name before or after the
 * day. patterns() pairs each form's regex with a builder that turns its captures into a checked
 * ParsedDate. findAll runs the forms in table order, lets each accepted match claim its text, and
 * returns the dates sorted by position; a Shape pre-scan skips forms the text cannot hold. A
 * slashed date with two valid readings follows the caller's DateOrder, which inferredOrder can
 * derive from the text's unambiguous slashed dates.
 */
#include "VelbroCore/Dates.h"

#include "VelbroCore/EnumText.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>

namespace velbro {

namespace {

// rawValue indexes this by the DateOrder's numeric value, so the entries must stay in the enum's
// declaration order; dateOrderFromRaw maps the same texts back.
constexpr std::array<std::string_view, 3> kOrderRaw = {"dayFirst", "monthFirst", "unknown"};

// Group texts are read as plain integers: digits of other scripts satisfy
// the pattern's \d but are not numbers here, so such a match is no date.
std::optional<int> readInt(std::u16string_view s) {
  // Nine digits at most keep v within an int: the largest, 999999999, is below 2^31 − 1. Empty
  // text is no number.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  return v;
}

int daysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    // Gregorian rule: 2024 and 2000 are leap years, 2100 is not. The month must be 1 to 12, which
    // valid checks before it calls this.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[static_cast<std::size_t>(month - 1)];
}

std::optional<ParsedDate> dateIfValid(std::optional<int> y, std::optional<int> m, std::optional<int> d) {
  // Any missing or out-of-range component gives no date, and a date built here is never marked
  // ambiguous.
  if (!y || !m || !d || !DateParser::valid(*y, *m, *d)) return std::nullopt;
  return ParsedDate{*y, *m, *d, false};
}

std::optional<int> monthNumber(std::u16string_view name) {
  const auto& table = DateParser::months();
  // The table's keys are lower case, so the captured name is lowered before the lookup.
  auto it = table.find(lowerCase(name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// The two readings of a slashed or hyphenated date "a/b/y".
struct Readings {
  int a = 0, b = 0, y = 0;
  bool dayFirst = false;    // day a, month b
  bool monthFirst = false;  // month a, day b
};

std::optional<Readings> readingsOf(const std::vector<std::u16string_view>& g) {
  // Groups 1 and 2 are the two numbers and group 3 is the year, which turns "24" into 2024.
  std::optional<int> a = readInt(g[1]), b = readInt(g[2]), y = DateParser::year(g[3]);
  if (!a || !b || !y) return std::nullopt;
  // Each flag records whether one reading is valid: for "13/04/2024" only dayFirst holds, and for
  // "04/13/2024" only monthFirst.
  return Readings{*a, *b, *y, DateParser::valid(*y, *b, *a), DateParser::valid(*y, *a, *b)};
}

std::optional<ParsedDate> buildSlashed(const std::vector<std::u16string_view>& g, DateOrder order) {
  std::optional<Readings> r = readingsOf(g);
  if (!r) return std::nullopt;
  const ParsedDate dayFirst{r->y, r->b, r->a, false}, monthFirst{r->y, r->a, r->b, false};
  // With only one valid reading, or none, the order is not needed.
  if (!r->dayFirst) return r->monthFirst ? std::optional(monthFirst) : std::nullopt;
  // Equal numbers, as in "05/05/2024", give the same date either way.
  if (!r->monthFirst || r->a == r->b) return dayFirst;
  switch (order) {
    case DateOrder::dayFirst: return dayFirst;
    case DateOrder::monthFirst: return monthFirst;
    case DateOrder::unknown: break;
  }
  // When both readings are valid and the order is unknown, "03/04/2024" becomes 2024-03-04, month
  // first, and is marked ambiguous.
  ParsedDate guess = monthFirst;
  guess.ambiguous = true;
  return guess;
}

// What a text must contain for each form to have a chance; the patterns
// alone decide, these only spare scans that cannot match.
struct Shape {
  bool digits = false;         // two digits at least
  bool fourDigitRun = false;   // a run of four digits (every four-digit year)
  bool dot = false;
  bool slashOrHyphen = false;
  // A month's name has letters; an ASCII character that is not a letter
  // matches none of them, whatever its case.
  bool maybeLetter = false;

  // U16_NEXT decodes surrogate pairs, and digits of any script are counted, as the patterns' \d
  // counts them.
  explicit Shape(std::u16string_view s) {
    int count = 0, run = 0;
    for (std::size_t i = 0; i < s.size();) {
      UChar32 c;
      U16_NEXT(s.data(), i, s.size(), c);
      if (c < 0x80 ? (c >= '0' && c <= '9') : u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
        ++count;
        if (++run >= 4) fourDigitRun = true;
        continue;
      }
      run = 0;
      if (c == '.') dot = true;
      if (c == '/' || c == '-') slashOrHyphen = true;
      // Any non-ASCII character may be a letter of a month name such as "şubat" or "märz".
      if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) maybeLetter = true;
    }
    digits = count >= 2;
  }

  // The indices follow patterns(): 0 is year first, 1 dotted, 2 slashed or hyphenated, and 3 and 4
  // are month-name forms, which carry a four-digit year. The dotted form needs only two digits
  // because its year may have two.
  bool admits(std::size_t pattern) const {
    switch (pattern) {
      case 0: return fourDigitRun && (dot || slashOrHyphen);
      case 1: return digits && dot;
      case 2: return digits && slashOrHyphen;
      default: return fourDigitRun && maybeLetter;
    }
  }
};

// Captures are kept by group index, so the builders read them as g[1], g[2], g[3] in the pattern's
// group order.
std::vector<std::u16string_view> capturesOf(const RegexMatch& m, std::u16string_view text) {
  std::vector<std::u16string_view> out;
  out.reserve(m.groups.size());
  for (std::size_t g = 0; g < m.groups.size(); ++g) out.push_back(m.view(text, g));
  return out;
}

}  // namespace

std::string_view rawValue(DateOrder order) { return kOrderRaw[static_cast<std::size_t>(order)]; }

std::optional<DateOrder> dateOrderFromRaw(std::string_view text) {
  return enumFromText<DateOrder>(kOrderRaw, text);
}

std::string ParsedDate::iso() const {
  char buffer[32];
  // Gives the zero-padded form, e.g. "2024-03-04".
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

namespace DateParser {

const std::unordered_map<std::u16string, int>& months() {
  // C++ runs the initialiser of a function-local static exactly once, even when the first calls
  // come at the same time.
  static const std::unordered_map<std::u16string, int> table = [] {
    std::unordered_map<std::u16string, int> t;
    const std::array<std::u16string_view, 12> english = {u"january", u"february", u"march",     u"april",
                                                         u"may",     u"june",     u"july",      u"august",
                                                         u"september", u"october", u"november", u"december"};
    for (int m = 1; m <= 12; ++m) {
      std::u16string_view name = english[static_cast<std::size_t>(m - 1)];
      t[std::u16string(name)] = m;
      // The full name and its first three letters both map to the month: "march" and "mar" give 3.
      t[std::u16string(name.substr(0, 3))] = m;
    }
    t[u"sept"] = 9;
    const std::array<std::u16string_view, 12> turkish = {u"ocak",   u"şubat",   u"mart",  u"nisan",
                                                         u"mayıs",  u"haziran", u"temmuz", u"ağustos",
                                                         u"eylül",  u"ekim",    u"kasım", u"aralık"};
    const std::array<std::u16string_view, 12> german = {u"januar", u"februar",   u"märz",    u"april",
                                                        u"mai",    u"juni",      u"juli",    u"august",
                                                        u"september", u"oktober", u"november", u"dezember"};
    for (int m = 1; m <= 12; ++m) t[std::u16string(turkish[static_cast<std::size_t>(m - 1)])] = m;
    // German names shared with English ("april", "august", "september", "november") map to the
    // same month, so writing them again changes nothing.
    for (int m = 1; m <= 12; ++m) t[std::u16string(german[static_cast<std::size_t>(m - 1)])] = m;
    // German short forms the English ones do not give, and Austria's names.
    t[u"mär"] = 3;
    t[u"okt"] = 10;
    t[u"dez"] = 12;
    t[u"jänner"] = 1;
    t[u"feber"] = 2;
    // Spelt without their marks, as recognition often reads them and as
    // typewriters wrote them ("Marz", "ARALIK": no case mapping folds "I"
    // to the dotless "ı").
    for (const auto& [bare, m] : {std::pair{u"marz", 3}, std::pair{u"maerz", 3}, std::pair{u"jaenner", 1},
                                  std::pair{u"subat", 2}, std::pair{u"mayis", 5}, std::pair{u"agustos", 8},
                                  std::pair{u"eylul", 9}, std::pair{u"kasim", 11}, std::pair{u"aralik", 12}}) {
      t[std::u16string(bare)] = m;
    }
    return t;
  }();
  return table;
}

const std::u16string& monthAlternation() {
  static const std::u16string alternation = [] {
    std::vector<std::u16string> names;
    // The map's iteration order is unspecified, so the sort fixes the alternation's order; names
    // of equal length are ordered alphabetically.
    for (const auto& entry : months()) names.push_back(entry.first);
    // Longest first, so "september" wins over "sept" and "märz" over "mar".
    std::sort(names.begin(), names.end(), [](const std::u16string& x, const std::u16string& y) {
      return x.size() != y.size() ? x.size() > y.size() : x < y;
    });
    std::u16string out;
    for (const auto& name : names) {
      if (!out.empty()) out += u'|';
      // Escaping makes any regex metacharacter in a name match literally.
      out += escapeRegexLiteral(name);
    }
    return out;
  }();
  return alternation;
}

const std::array<Pattern, 5>& patterns() {
  static const std::array<Pattern, 5> table = [] {
    const std::u16string& alt = monthAlternation();
    // Each compiles on its first use: an e-invoice's dates never need the
    // month names.
    constexpr auto ci = Regex::kCaseInsensitive | Regex::kDeferred;
    using Captures = const std::vector<std::u16string_view>&;
    // Order matters, because findAll runs these forms in sequence and an earlier form's match
    // claims its text from later ones. Each builder passes dateIfValid its arguments as year,
    // month, day: the dotted form passes groups 3, 2, 1, and the name-first form passes groups 3,
    // the month of 1, then 2.
    return std::array<Pattern, 5>{
        Pattern{Regex(uR"((?<!\d)(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?!\d))", ci),
                [](Captures g, DateOrder) { return dateIfValid(readInt(g[1]), readInt(g[2]), readInt(g[3])); }},
        Pattern{Regex(uR"((?<![\d.])(\d{1,2})\.(\d{1,2})\.(\d{4}|\d{2})(?![\d.]\d))", ci),
                [](Captures g, DateOrder) { return dateIfValid(year(g[3]), readInt(g[2]), readInt(g[1])); }},
        Pattern{Regex(uR"((?<![\d/])(\d{1,2})[/-](\d{1,2})[/-](\d{4}|\d{2})(?![\d/]))", ci), buildSlashed},
        Pattern{Regex(u"(?<![\\p{L}])(" + alt + uR"()\.?\s+(\d{1,2})(?:st|nd|rd|th)?(?:,?\s+|,(?=\d{4}(?![.,]\d)))(\d{4})(?!\d))", ci),
                [](Captures g, DateOrder) { return dateIfValid(readInt(g[3]), monthNumber(g[1]), readInt(g[2])); }},
        Pattern{Regex(uR"((?<!\d)(\d{1,2})(?:st|nd|rd|th)?(?:\.?[\s-]+|\.)()" + alt + uR"()(?:\.?[\s-]+|\.)(\d{4})(?!\d))", ci),
                [](Captures g, DateOrder) { return dateIfValid(readInt(g[3]), monthNumber(g[2]), readInt(g[1])); }},
    };
  }();
  return table;
}

std::optional<int> year(std::u16string_view text) {
  std::optional<int> v = readInt(text);
  // Two digits are read as this century, so "24" is 2024 and "99" is 2099. Other lengths stay as
  // read, and valid rejects any year outside 1990 to 2100.
  if (v && text.size() == 2) return 2000 + *v;
  return v;
}

bool valid(int y, int m, int d) {
  // The day must exist in that month: 29 February passes in 2024 but not in 2023.
  return y >= 1990 && y <= 2100 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

namespace {

// A bank code or a telephone number printed like a date ("Sort code:
// 03-25-80") is that number: the label just before it says so.
bool afterNumberLabel(std::u16string_view text, std::size_t location) {
  static const Regex label(
      uR"((?<![\p{L}])(?:sort\s*code|blz|bankleitzahl|routing(?:\s*(?:no\.?|number|#))?|aba|tel\.?|telefon|phone|fax|account\s*(?:no\.?|number|#))\s*[:.#]?\s*$)",
      Regex::kCaseInsensitive);
  // Only the 32 UTF-16 units before the match are searched. The pattern's $ requires the label to
  // end right before the date, with only an optional mark and white space between.
  const std::size_t from = location > 32 ? location - 32 : 0;
  return label.contains(text.substr(from, location - from));
}

}  // namespace

std::vector<Match> findAll(std::u16string_view text, DateOrder order) {
  std::vector<Match> out;
  const Shape shape(text);
  // Text with fewer than two digits can hold none of the forms.
  if (!shape.digits) return out;
  std::vector<TextRange> taken;
  const auto& forms = patterns();
  for (std::size_t p = 0; p < forms.size(); ++p) {
    if (!shape.admits(p)) continue;
    forms[p].regex.forEach(text, [&](const RegexMatch& m) {
      const TextRange range = m.range();
      // An earlier match already holds this text. A rejected match claims nothing, so a later form
      // may still read that text.
      if (std::any_of(taken.begin(), taken.end(), [&](const TextRange& t) { return t.overlaps(range); })) {
        return true;
      }
      std::optional<ParsedDate> date = forms[p].build(capturesOf(m, text), order);
      // A date-shaped match right after a sort code, telephone or account label is that number and
      // is dropped.
      if (!date || afterNumberLabel(text, range.location)) return true;
      taken.push_back(range);
      out.push_back(Match{range, m.str(text), *date});
      return true;
    });
  }
  // The forms ran one after another, so the results are sorted by start position; parse depends on
  // this to return the first date in the text.
  std::stable_sort(out.begin(), out.end(),
                   [](const Match& x, const Match& y) { return x.range.location < y.range.location; });
  return out;
}

std::optional<ParsedDate> parse(std::u16string_view text, DateOrder order) {
  std::vector<Match> all = findAll(text, order);
  if (all.empty()) return std::nullopt;
  // This is the first date by position, whichever form found it.
  return all.front().date;
}

std::optional<ParsedDate> parse(std::string_view utf8, DateOrder order) {
  return parse(std::u16string_view(toUtf16(utf8)), order);
}

DateOrder inferredOrder(std::u16string_view text) {
  bool sawDayFirst = false, sawMonthFirst = false;
  // Only the slashed form can be read two ways, so it is the only source of evidence; matches
  // after a number label are skipped here too.
  if (Shape(text).admits(2)) {
    patterns()[2].regex.forEach(text, [&](const RegexMatch& m) {
      if (afterNumberLabel(text, m.range().location)) return true;
      std::optional<Readings> r = readingsOf(capturesOf(m, text));
      // Only a match with exactly one valid reading counts: "25/12/2024" counts as day first,
      // "12/25/2024" as month first, and "03/04/2024" as neither.
      if (r && r->dayFirst != r->monthFirst) (r->dayFirst ? sawDayFirst : sawMonthFirst) = true;
      return true;
    });
  }
  // With no evidence, or evidence both ways, the order stays unknown.
  if (sawDayFirst == sawMonthFirst) return DateOrder::unknown;
  return sawDayFirst ? DateOrder::dayFirst : DateOrder::monthFirst;
}

}  // namespace DateParser
}  // namespace velbro
