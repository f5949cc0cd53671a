#include "VelbroCore/Amounts.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>

namespace velbro {

namespace {

// Matches the pattern classes: \d is any decimal digit (Nd), \s any White_Space.
bool isDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// The code point at s[i]; an unpaired surrogate stands for itself.
char32_t decodeAt(std::u16string_view s, std::size_t i, std::size_t& width) {
  char16_t c = s[i];
  if (U16_IS_LEAD(c) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
    width = 2;
    return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(c, s[i + 1]));
  }
  width = 1;
  return c;
}

// A decimal digit ends right before position `end`.
bool digitEndsAt(std::u16string_view s, std::size_t end) {
  if (end == 0) return false;
  std::size_t start = end - 1, w = 0;
  if (U16_IS_TRAIL(s[start]) && start > 0 && U16_IS_LEAD(s[start - 1])) --start;
  return isDigit(decodeAt(s, start, w));
}

bool hasDigit(std::u16string_view s) {
  for (std::size_t i = 0, w = 0; i < s.size(); i += w) {
    if (isDigit(decodeAt(s, i, w))) return true;
  }
  return false;
}

// "." or "," followed by exactly two digits and no third.
bool hasTwoDigitFraction(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'.' && s[i] != u',') continue;
    std::size_t j = i + 1, digits = 0, w = 0;
    while (j < s.size() && digits < 3 && isDigit(decodeAt(s, j, w))) {
      ++digits;
      j += w;
    }
    if (digits == 2) return true;
  }
  return false;
}

bool isCurrencySymbol(char32_t c) { return c == U'$' || c == U'€' || c == U'£' || c == U'₺'; }

// The hyphen-minus, the minus sign, the en dash and the dashes a scan's
// text recognition reads a minus as.
bool isMinus(char16_t c) {
  return c == u'-' || c == u'−' || c == u'–' || c == u'—' || c == u'‒' || c == u'‐' || c == u'‑' || c == u'－';
}

// A hyphen-minus, minus sign or en dash followed by optional white space and
// a digit, a currency symbol or code, or directly by a fraction written
// without its zero ("-.50"); or one right after the digits.
bool hasMinusSign(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (!isMinus(c)) continue;
    // Accounting's trailing minus, right after the digits ("1.234,56-").
    if (i > 0 && isDigit(s[i - 1]) && (i + 1 == s.size() || !isDigit(s[i + 1]))) return true;
    std::size_t j = i + 1, w = 0;
    while (j < s.size() && isWhiteSpace(decodeAt(s, j, w))) j += w;
    if (j < s.size()) {
      char32_t next = decodeAt(s, j, w);
      if (isDigit(next) || isCurrencySymbol(next)) return true;
      // "-GBP 1,255.01", "-C$3,546.74": the sign before a code or a
      // country's dollar that opens the amount.
      std::size_t k = j;
      while (k < s.size() && k < j + 3 && ((s[k] >= u'A' && s[k] <= u'Z') || (s[k] >= u'a' && s[k] <= u'z'))) ++k;
      if (k > j && k < s.size() && (s[k] == u'$' || s[k] == u'.' || s[k] == u' ' || isDigit(s[k]))) return true;
    }
    if (i + 2 < s.size() && (s[i + 1] == u'.' || s[i + 1] == u',') && isDigit(decodeAt(s, i + 2, w))) return true;
  }
  return false;
}

// Accounting notation: "(" before the first digit and ")" after the last.
// A parenthesis elsewhere ("118,00 (EUR)") says nothing about the sign.
bool enclosedInParentheses(std::u16string_view s) {
  std::size_t first = std::u16string_view::npos, last = 0;
  for (std::size_t i = 0, w = 0; i < s.size(); i += w) {
    if (isDigit(decodeAt(s, i, w))) {
      if (first == std::u16string_view::npos) first = i;
      last = i;
    }
  }
  if (first == std::u16string_view::npos) return false;
  bool open = s.substr(0, first).find(u'(') != std::u16string_view::npos;
  bool close = s.substr(last + 1).find(u')') != std::u16string_view::npos;
  return open && close;
}

bool isSeparator(char32_t c) { return c == U'.' || c == U','; }

// Swiss amounts group thousands with a straight or a typographic apostrophe.
bool isApostrophe(char32_t c) { return c == U'\'' || c == U'’'; }

// A space, no-break space or apostrophe between a digit and exactly three
// digits that end the digit run groups thousands.
bool isGroupingAt(const std::u32string& s, std::size_t k) {
  if (k == 0 || !isDigit(s[k - 1]) || k + 3 >= s.size()) return false;
  for (std::size_t j = k + 1; j <= k + 3; ++j) {
    if (!isDigit(s[j])) return false;
  }
  // After the filter only digits are word characters, so the word boundary
  // after the three digits is the end or a non-digit.
  return k + 4 == s.size() || !isDigit(s[k + 4]);
}

// ".50" and ",50" are fractions, not fifty: one leading separator directly
// followed by one or two digits and nothing else.
bool isLeadingFraction(const std::u32string& s) {
  if (s.size() < 2 || s.size() > 3 || !isSeparator(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), isDigit);
}

std::string asciiDigits(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    if (isDigit(c)) out.push_back(static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(c))));
  }
  return out;
}

std::size_t countOf(std::u32string_view s, char32_t c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

// A plain ASCII upper-case copy when the text is ASCII; otherwise the full
// Unicode mapping, which may turn other letters (such as the long s) into
// the ASCII capitals the codes are made of.
std::u16string upperForCodes(std::u16string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
  if (!ascii) return upperCase(text);
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

// A scan's decimal point read as a colon or semicolon ("GBP 3;63"): one
// such mark before the last two digits, with no point or comma anywhere.
std::optional<std::size_t> misreadDecimalMark(std::u16string_view s) {
  if (s.find_first_of(u".,") != std::u16string_view::npos) return std::nullopt;
  const std::size_t at = s.find_first_of(u":;");
  if (at == std::u16string_view::npos || at == 0 || s.find_first_of(u":;", at + 1) != std::u16string_view::npos ||
      !isDigit(s[at - 1]) || at + 2 >= s.size() || !isDigit(s[at + 1]) || !isDigit(s[at + 2]) ||
      (at + 3 < s.size() && isDigit(s[at + 3]))) {
    return std::nullopt;
  }
  return at;
}

}  // namespace

std::string ParsedAmount::normalized() const { return AmountParser::format(value); }

namespace AmountParser {

const Regex& regex() {
  // A rate's "%" may stand glued to the amount after it on a scan ("19 %19,97
  // EUR"): the amount is read from after the sign, never with the rate's
  // digits, and only with its cents.
  static const Regex pattern(
      uR"((?:(?<=\d\s?%)(?=\d{1,3}(?:[.,]\d{3})*[.,]\d{2}(?!\d))|(?<![\w.,/%-])(?<!\d[^\s\p{L}\d]))(?:[-−‒‐‑－(]\s*|—)?(?:(?:US|CA?|AU?|NZ)?\$|€|£|₺|S?Fr\.(?=[ \u00A0]?\d)|(?:USD|EUR|GBP|TRY|TL|CHF|CAD|AUD|NZD)(?=[ \u00A0]?\d))?\s?(?:\d{1,3}(?:(?:[.,]|[ \u00A0'’](?=\d{3}\b))\d{3})+|\d+)(?:[.,]\d{1,2})?(?!\d)(?:-(?![\w−-]))?\)?(?:\s?(?:USD|EUR|GBP|TRY|TL|CHF|CAD|AUD|NZD)\b|\s?[€₺])?\)?)");
  return pattern;
}

std::optional<std::string> detectCurrency(std::u16string_view text) {
  struct Code {
    std::u16string_view code;
    const char* iso;
  };
  static constexpr std::array<Code, 8> kCodes = {{{u"USD", "USD"},
                                                  {u"EUR", "EUR"},
                                                  {u"GBP", "GBP"},
                                                  {u"TRY", "TRY"},
                                                  {u"CHF", "CHF"},
                                                  {u"CAD", "CAD"},
                                                  {u"AUD", "AUD"},
                                                  {u"NZD", "NZD"}}};
  static const std::array<Regex, 8> kCodePatterns = {
      Regex(u"\\bUSD\\b"), Regex(u"\\bEUR\\b"), Regex(u"\\bGBP\\b"), Regex(u"\\bTRY\\b"),
      Regex(u"\\bCHF\\b"), Regex(u"\\bCAD\\b"), Regex(u"\\bAUD\\b"), Regex(u"\\bNZD\\b")};
  static const Regex kLira(u"(?<![A-Z])TL\\b");

  std::u16string upper = upperForCodes(text);
  // The substring test only spares the pattern run where it cannot match.
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (upper.find(kCodes[i].code) != std::u16string::npos && kCodePatterns[i].contains(upper)) {
      return kCodes[i].iso;
    }
  }
  if (upper.find(u"TL") != std::u16string::npos && kLira.contains(upper)) return "TRY";

  // A country's own dollar before the bare sign, which is the US dollar's.
  static constexpr std::array<Code, 12> kSymbols = {{{u"US$", "USD"},
                                                    {u"SFr.", "CHF"},
                                                    {u"Fr.", "CHF"},
                                                   {u"CA$", "CAD"},
                                                   {u"C$", "CAD"},
                                                   {u"AU$", "AUD"},
                                                   {u"A$", "AUD"},
                                                   {u"NZ$", "NZD"},
                                                   {u"$", "USD"},
                                                   {u"€", "EUR"},
                                                   {u"£", "GBP"},
                                                   {u"₺", "TRY"}}};
  for (const Code& symbol : kSymbols) {
    if (text.find(symbol.code) != std::u16string_view::npos) return symbol.iso;
  }
  return std::nullopt;
}

std::optional<std::string> detectCurrency(std::string_view utf8) { return detectCurrency(toUtf16(utf8)); }

std::optional<ParsedAmount> parse(std::u16string_view input) {
  std::u16string decimalPoint;
  if (const std::optional<std::size_t> mark = misreadDecimalMark(input)) {
    decimalPoint.assign(input);
    decimalPoint[*mark] = u'.';
    input = decimalPoint;
  }
  ParsedAmount out;
  out.currency = detectCurrency(input);
  const bool negative = hasMinusSign(input) || enclosedInParentheses(input);

  // Keep digits and what may group or separate them.
  std::u32string s;
  for (std::size_t i = 0, w = 0; i < input.size(); i += w) {
    char32_t c = decodeAt(input, i, w);
    if (isDigit(c) || c == U' ' || isApostrophe(c) || c == U',' || c == U'.' || c == 0xA0) s.push_back(c);
  }
  auto isBlank = [](char32_t c) { return c == U' ' || c == 0xA0; };
  while (!s.empty() && isBlank(s.back())) s.pop_back();
  s.erase(0, static_cast<std::size_t>(std::find_if_not(s.begin(), s.end(), isBlank) - s.begin()));

  std::u32string t;
  for (std::size_t k = 0; k < s.size(); ++k) {
    char32_t c = s[k];
    if ((isBlank(c) || isApostrophe(c)) && isGroupingAt(s, k)) continue;
    // "12'45.00" groups nothing: reading it as 1245 would invent a value.
    if (isApostrophe(c) && k > 0 && isDigit(s[k - 1]) && k + 1 < s.size() && isDigit(s[k + 1])) return std::nullopt;
    if (c == U' ') continue;
    t.push_back(c);
  }
  if (std::none_of(t.begin(), t.end(), isDigit)) return std::nullopt;

  while (!t.empty() && isSeparator(t.back())) t.pop_back();
  if (!isLeadingFraction(t)) {
    t.erase(0, static_cast<std::size_t>(std::find_if_not(t.begin(), t.end(), isSeparator) - t.begin()));
  }

  std::u32string_view v(t);
  std::u32string_view integerPart = v, fraction;
  bool hasFraction = false;
  auto splitAt = [&](std::size_t p) {
    integerPart = v.substr(0, p);
    fraction = v.substr(p + 1);
    hasFraction = true;
  };
  const std::size_t lastDot = v.rfind(U'.'), lastComma = v.rfind(U',');
  const auto npos = std::u32string_view::npos;
  if (lastDot != npos && lastComma != npos) {
    splitAt(std::max(lastDot, lastComma));
  } else if (lastComma != npos || lastDot != npos) {
    const char32_t sep = lastComma != npos ? U',' : U'.';
    const std::size_t at = lastComma != npos ? lastComma : lastDot;
    if (countOf(v, sep) == 1) {
      if (v.size() - at - 1 == 3) {
        // "1.234" or "1,234": read as grouping unless the currency's own
        // convention says otherwise, and flagged as a guess.
        const bool settled = sep == U','
                                 ? (out.currency == "USD" || out.currency == "GBP")
                                 : (out.currency == "EUR" || out.currency == "TRY");
        out.ambiguousSeparator = !settled;
      } else {
        splitAt(at);
      }
    }
  }

  const std::string integerDigits = asciiDigits(integerPart);
  const std::string fractionDigits = asciiDigits(fraction);
  if (fractionDigits.size() > 2) return std::nullopt;
  if (integerDigits.empty() && fractionDigits.empty()) return std::nullopt;
  std::string number = integerDigits.empty() ? std::string(1, '0') : integerDigits;
  if (hasFraction) {
    number.push_back('.');
    number.append(fractionDigits);
  }
  std::optional<Decimal> value = Decimal::parse(number);
  if (!value) return std::nullopt;
  out.value = negative ? value->negated() : *value;
  return out;
}

std::optional<ParsedAmount> parse(std::string_view utf8) { return parse(std::u16string_view(toUtf16(utf8))); }

std::string format(const Decimal& value) { return value.toString(2); }

std::vector<Match> findAll(std::u16string_view text) {
  std::vector<Match> out;
  // Every token has a digit; most lines of a document have none.
  if (!hasDigit(text)) return out;
  regex().forEach(text, [&](const RegexMatch& m) {
    std::size_t begin = m.range().location, end = m.range().end();
    while (end > begin && isWhiteSpace(text[end - 1])) --end;
    while (begin < end && isWhiteSpace(text[begin])) ++begin;
    // Digits after a digit and an apostrophe belong to a number that groups
    // no three digits there ("12'45.00"): never a token alone.
    if (begin >= 2 && isApostrophe(text[begin - 1]) && digitEndsAt(text, begin - 1)) return true;
    std::u16string_view token = text.substr(begin, end - begin);

    // A scan's decimal point read as a colon or semicolon after a currency
    // ("GBP 3;63", seed 6360675): the cents are the amount's own.
    std::u16string_view after = text.substr(end);
    std::size_t w = 0;
    if (after.size() >= 3 && (after.size() == 3 || !isDigit(after[3])) && detectCurrency(token) &&
        digitEndsAt(token, token.size()) && misreadDecimalMark(text.substr(begin, end - begin + 3))) {
      end += 3;
      token = text.substr(begin, end - begin);
      after = text.substr(end);
    }
    // Part of a longer number, a date, a range or a time ("12.03.2024",
    // "10-20", "12'45", "08:37"), or a percentage ("19 %"): the first digits
    // are no amount of their own.
    if (after.size() >= 2 &&
        (after[0] == u'.' || after[0] == u',' || after[0] == u'/' || after[0] == u'-' || after[0] == u':' ||
         after[0] == u';' || isApostrophe(after[0])) &&
        isDigit(decodeAt(after, 1, w))) {
      return true;
    }
    if (!after.empty() && (after[0] == u'%' || (after.size() >= 2 && isWhiteSpace(after[0]) && after[1] == u'%'))) {
      return true;
    }

    std::optional<ParsedAmount> amount = parse(token);
    if (!amount) return true;

    // A "(" without its ")" may be a credit whose closing sign a scan lost:
    // the sign is unknown, so the token is no amount to trust. A franc sign
    // may stand inside the parentheses ("(5'082.87 Fr.)"); it names no
    // currency the token could carry, but it closes the credit.
    bool halfEnclosed = token.front() == u'(' && token.find(u')') == std::u16string_view::npos;
    static const Regex francThenClose(uR"(^[ \u00A0]?S?Fr\.\))");
    if (halfEnclosed && francThenClose.contains(after)) {
      halfEnclosed = false;
      amount->value = amount->value.abs().negated();
    }
    const bool monetary = !halfEnclosed && (amount->currency.has_value() || hasTwoDigitFraction(token));
    out.push_back(Match{TextRange{begin, end - begin}, std::u16string(token), std::move(*amount), monetary});
    return true;
  });
  return out;
}

}  // namespace AmountParser
}  // namespace velbro
