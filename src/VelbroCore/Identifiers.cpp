#include "VelbroCore/Identifiers.h"

#include "VelbroCore/EnumText.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace velbro {

namespace {

constexpr std::array<std::string_view, 3> kResultRaw = {"valid", "invalid", "unknownFormat"};

bool isLetterOrNumber(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// One user-perceived character of a compact identifier: a letter or number
// with the combining marks that follow it.
using Characters = std::vector<std::u32string>;

Characters compact(std::u16string_view text) {
  const std::u16string upper = upperCase(text);
  Characters out;
  bool keeping = false;  // the last base character was kept
  for (std::size_t i = 0; i < upper.size();) {
    UChar32 c;
    U16_NEXT(upper.data(), i, upper.size(), c);
    if (isMark(c) && keeping) {
      out.back().push_back(static_cast<char32_t>(c));
    } else if (isLetterOrNumber(c)) {
      out.emplace_back(1, static_cast<char32_t>(c));
      keeping = true;
    } else {
      keeping = false;
    }
  }
  return out;
}

std::string toText(const Characters& chars) {
  std::u16string s;
  for (const auto& ch : chars) {
    for (char32_t c : ch) {
      if (c > 0xFFFF) {
        s.push_back(static_cast<char16_t>(U16_LEAD(c)));
        s.push_back(static_cast<char16_t>(U16_TRAIL(c)));
      } else {
        s.push_back(static_cast<char16_t>(c));
      }
    }
  }
  return toUtf8(s);
}

bool isAsciiUpperOrDigit(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'); }

// ISO 7064 MOD 97-10 over ASCII capitals (10 to 35) and digits.
int mod97(std::string_view chars, int remainder = 0) {
  for (char c : chars) {
    int v = c >= 'A' ? c - 'A' + 10 : c - '0';
    remainder = (remainder * (v >= 10 ? 100 : 10) + v) % 97;
  }
  return remainder;
}

bool isValidCompact(const Characters& n) {
  if (n.size() < 15 || n.size() > 34) return false;
  std::string ascii;
  for (const auto& ch : n) {
    if (ch.size() != 1 || !isAsciiUpperOrDigit(ch[0])) return false;
    ascii.push_back(static_cast<char>(ch[0]));
  }
  auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!letter(ascii[0]) || !letter(ascii[1])) return false;
  // A creditor reference ("RF18 5390 0754 7034") carries the same check
  // digits, but it names a payment, not an account.
  if (ascii.starts_with("RF")) return false;
  const auto& table = IBANValidator::lengths();
  auto it = table.find(ascii.substr(0, 2));
  // A country code no bank issues is a misread ("TE90 EYIR …" for "IE90 EYIR …"),
  // whatever its check digits say.
  if (it == table.end() || static_cast<std::size_t>(it->second) != ascii.size()) return false;
  return mod97(ascii.substr(0, 4), mod97(std::string_view(ascii).substr(4))) == 1;
}

// Two ASCII capitals directly before a digit: every IBAN token starts so.
bool mayHoldIBAN(std::u16string_view s) {
  auto capital = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if (!capital(s[i]) || !capital(s[i + 1])) continue;
    std::size_t j = i + 2;
    UChar32 c;
    U16_NEXT(s.data(), j, s.size(), c);
    if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) return true;
  }
  return false;
}

// Finds the tokens of the pattern
//   \b([A-Z]{2}\d{2}(?:[ ]?[A-Z0-9]{2,4}){3,8})\b
// exactly as a backtracking engine (ICU) matches it, left to right without
// overlaps, but in linear time. The engine's nested quantifiers retried the
// same positions over and over: a 6 MB line of "DE12AAAA…" words took a
// minute. Here the search from one start remembers which (position, groups
// taken) states already failed, so every state is tried once; a start spans
// at most 44 units, so the work per start is bounded.
class TokenScanner {
 public:
  explicit TokenScanner(std::u16string_view text) : s_(text) {}

  // Where a token at p ends when it is read on to `length` group characters
  // with single spaces anywhere between them and a word boundary after the
  // last: "CH44 3199 9123 0008 8901 2" ends in a group too short for a token.
  std::optional<std::size_t> endAtLength(std::size_t p, std::size_t length) const {
    std::size_t taken = 0, i = p;
    while (taken < length && i < s_.size()) {
      if (isGroupChar(s_[i])) {
        ++taken;
      } else if (s_[i] != u' ' || i == p || i + 1 >= s_.size() || !isGroupChar(s_[i + 1])) {
        break;
      }
      ++i;
    }
    if (taken < length || !isBoundary(i)) return std::nullopt;
    return i;
  }

  template <typename F>
  void forEach(F&& f) {
    std::size_t p = 0;
    while (p + 4 <= s_.size()) {
      std::size_t end = 0;
      if (matchAt(p, end)) {
        f(TextRange{p, end - p});
        p = end;
      } else {
        ++p;
      }
    }
  }

 private:
  static constexpr int kMinGroups = 3;
  static constexpr int kMaxGroups = 8;
  // Each group is an optional space and at most four characters.
  static constexpr std::size_t kMaxSpan = kMaxGroups * 5;

  static bool isCapital(char16_t c) { return c >= u'A' && c <= u'Z'; }
  static bool isGroupChar(char16_t c) { return isCapital(c) || (c >= u'0' && c <= u'9'); }

  // ICU's word characters and the characters its \b looks through.
  static bool isWordChar(UChar32 c) {
    const int type = u_charType(c);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 ||
           type == U_DECIMAL_DIGIT_NUMBER || type == U_CONNECTOR_PUNCTUATION || c == 0x200C || c == 0x200D;
  }
  static bool isTransparent(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR;
  }

  bool isBoundary(std::size_t pos) const {
    bool here = false;
    if (pos < s_.size()) {
      UChar32 c;
      U16_GET(s_.data(), 0, pos, s_.size(), c);
      if (isTransparent(c)) return false;
      here = isWordChar(c);
    }
    bool before = false;
    for (std::size_t i = pos; i > 0;) {
      UChar32 c;
      U16_PREV(s_.data(), 0, i, c);
      if (!isTransparent(c)) {
        before = isWordChar(c);
        break;
      }
    }
    return here != before;
  }

  // A decimal digit of any script at i; i moves past it.
  bool digit(std::size_t& i) const {
    if (i >= s_.size()) return false;
    UChar32 c;
    U16_NEXT(s_.data(), i, s_.size(), c);
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
  }

  bool matchAt(std::size_t p, std::size_t& end) {
    if (!isCapital(s_[p]) || !isCapital(s_[p + 1]) || !isBoundary(p)) return false;
    std::size_t q = p + 2;
    if (!digit(q) || !digit(q)) return false;
    groupsFrom_ = q;
    ++stamp_;
    return groups(q, 0, end);
  }

  // The engine's order: another group before stopping, a group with its
  // space before one without, longer groups before shorter ones.
  bool groups(std::size_t pos, int taken, std::size_t& end) {
    std::uint32_t& failed = failed_[(pos - groupsFrom_) * (kMaxGroups + 1) + static_cast<std::size_t>(taken)];
    if (failed == stamp_) return false;
    if (taken < kMaxGroups) {
      for (bool withSpace : {true, false}) {
        std::size_t at = pos;
        if (withSpace) {
          if (at >= s_.size() || s_[at] != u' ') continue;
          ++at;
        }
        std::size_t run = 0;
        while (run < 4 && at + run < s_.size() && isGroupChar(s_[at + run])) ++run;
        for (std::size_t length = run; length >= 2; --length) {
          if (groups(at + length, taken + 1, end)) return true;
        }
      }
    }
    if (taken >= kMinGroups && isBoundary(pos)) {
      end = pos;
      return true;
    }
    failed = stamp_;
    return false;
  }

  std::u16string_view s_;
  std::size_t groupsFrom_ = 0;
  std::uint32_t stamp_ = 0;
  std::array<std::uint32_t, (kMaxSpan + 1) * (kMaxGroups + 1)> failed_{};
};

// Decimal digit values of a text of numbers; no value when one of them is
// not a single decimal digit (a fraction, a numeral without a digit value).
std::optional<std::vector<int>> digitValues(const Characters& n) {
  std::vector<int> out;
  for (const auto& ch : n) {
    if (ch.size() != 1) return std::nullopt;
    int v = u_charDigitValue(static_cast<UChar32>(ch[0]));
    if (v < 0 || v > 9) return std::nullopt;
    out.push_back(v);
  }
  return out;
}

bool allNumbers(const Characters& n) {
  return std::all_of(n.begin(), n.end(), [](const std::u32string& ch) {
    return u_getIntPropertyValue(static_cast<UChar32>(ch[0]), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
  });
}

bool validCitizenNumber(const std::vector<int>& d) {
  if (d[0] == 0) return false;
  const int odd = d[0] + d[2] + d[4] + d[6] + d[8];
  const int even = d[1] + d[3] + d[5] + d[7];
  const int tenth = ((7 * odd - even) % 10 + 10) % 10;
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += d[static_cast<std::size_t>(i)];
  return d[9] == tenth && d[10] == sum % 10;
}

// Weighted sums of the schemes below, over ASCII digits.
int weighted(std::string_view digits, std::initializer_list<int> weights) {
  int sum = 0;
  auto w = weights.begin();
  for (std::size_t i = 0; i < digits.size() && w != weights.end(); ++i, ++w) sum += (digits[i] - '0') * *w;
  return sum;
}

// An Australian Business Number: eleven digits, the first less one, mod 89.
bool validABN(std::string_view d) {
  return d.size() == 11 && (weighted(d, {10, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19}) - 10) % 89 == 0;
}

// The Luhn check of a Canadian business number's nine digits.
bool validLuhn(std::string_view d) {
  int sum = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    int v = (d[d.size() - 1 - i] - '0') * (i % 2 ? 2 : 1);
    sum += v > 9 ? v - 9 : v;
  }
  return sum % 10 == 0;
}

// A United Kingdom VAT number's nine digits: the weighted seven and the two
// check digits make a multiple of 97 (or, in the newer series, with 55 added).
bool validGBDigits(std::string_view d) {
  const int sum = weighted(d, {8, 7, 6, 5, 4, 3, 2}) + (d[7] - '0') * 10 + (d[8] - '0');
  return sum % 97 == 0 || (sum + 55) % 97 == 0;
}

// Swiss business numbers (CHE and nine digits, mod 11), Irish VAT numbers
// (seven digits and a check letter) and Polish ones (ten digits, mod 11):
// valid or invalid when the text has their shape, nothing otherwise.
std::optional<bool> schemeCheck(const std::string& t) {
  static const Regex che(uR"(^CHE(\d{9})(?:MWST|TVA|IVA)?$)");
  static const Regex ie(uR"(^IE(\d{7})([A-W])[A-I]?$)");
  static const Regex pl(uR"(^PL(\d{10})$)");
  static const Regex ca(uR"(^(\d{9})RT\d{4}$)");
  const std::u16string text = toUtf16(t);
  if (auto m = che.matchPrefix(text); m && m->matched(1)) {
    const std::string d = toUtf8(m->str(text, 1));
    const int check = 11 - weighted(d, {5, 4, 3, 2, 7, 6, 5, 4}) % 11;
    return check != 10 && check % 11 == d[8] - '0';
  }
  if (auto m = ie.matchPrefix(text); m && m->matched(1)) {
    const std::string d = toUtf8(m->str(text, 1));
    return "WABCDEFGHIJKLMNOPQRSTUV"[weighted(d, {8, 7, 6, 5, 4, 3, 2}) % 23] == toUtf8(m->str(text, 2))[0];
  }
  if (auto m = pl.matchPrefix(text); m && m->matched(1)) {
    const std::string d = toUtf8(m->str(text, 1));
    return weighted(d, {6, 5, 7, 2, 3, 4, 5, 6, 7}) % 11 == d[9] - '0';
  }
  if (auto m = ca.matchPrefix(text); m && m->matched(1)) return validLuhn(toUtf8(m->str(text, 1)));
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(TaxIDValidator::Result result) { return kResultRaw[static_cast<std::size_t>(result)]; }

std::optional<TaxIDValidator::Result> taxIDResultFromRaw(std::string_view text) {
  return enumFromText<TaxIDValidator::Result>(kResultRaw, text);
}

namespace IBANValidator {

const std::map<std::string, int>& lengths() {
  // Every country that issues IBANs, with its length; the last rows are
  // countries whose banks print IBANs outside the registry.
  static const std::map<std::string, int> table = {
      {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22},
      {"BH", 22}, {"BI", 27}, {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24},
      {"DE", 22}, {"DJ", 27}, {"DK", 18}, {"DO", 28}, {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18},
      {"FK", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27},
      {"GT", 28}, {"HN", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26},
      {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20},
      {"LU", 20}, {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MN", 20},
      {"MR", 27}, {"MT", 31}, {"MU", 30}, {"NI", 28}, {"NL", 18}, {"NO", 15}, {"OM", 23}, {"PK", 24},
      {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22}, {"RU", 33}, {"SA", 24},
      {"SC", 31}, {"SD", 18}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"SO", 23}, {"ST", 25},
      {"SV", 28}, {"TL", 23}, {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20},
      {"YE", 30},
      {"AO", 25}, {"BF", 28}, {"BJ", 28}, {"CF", 27}, {"CG", 27}, {"CI", 28}, {"CM", 27}, {"CV", 25},
      {"DZ", 26}, {"GA", 27}, {"GQ", 27}, {"GW", 25}, {"IR", 26}, {"KM", 27}, {"MA", 28}, {"MG", 27},
      {"ML", 28}, {"MZ", 25}, {"NE", 28}, {"SN", 28}, {"TD", 27}, {"TG", 28},
  };
  return table;
}

std::string normalize(std::u16string_view text) { return toText(compact(text)); }
std::string normalize(std::string_view utf8) { return normalize(std::u16string_view(toUtf16(utf8))); }

bool isValid(std::u16string_view text) { return isValidCompact(compact(text)); }
bool isValid(std::string_view utf8) { return isValid(std::u16string_view(toUtf16(utf8))); }

namespace {

std::vector<Match> tokensOf(std::u16string_view text) {
  std::vector<Match> out;
  if (!mayHoldIBAN(text)) return out;
  TokenScanner scanner(text);
  std::size_t readUpTo = 0;  // a token read on past its end takes what it covered
  scanner.forEach([&](const TextRange token) {
    if (token.location < readUpTo) return;
    std::size_t end = token.end();
    while (end > token.location) {
      std::u16string_view candidate = text.substr(token.location, end - token.location);
      if (isValid(candidate)) {
        out.push_back(Match{TextRange{token.location, candidate.size()}, std::u16string(candidate)});
        return;
      }
      std::size_t space = candidate.rfind(u' ');
      if (space == std::u16string_view::npos) break;
      end = token.location + space;
    }
    // The country says how long the IBAN is, whatever its grouping.
    const auto listed = lengths().find(std::string{static_cast<char>(text[token.location]),
                                                   static_cast<char>(text[token.location + 1])});
    if (listed != lengths().end()) {
      const std::optional<std::size_t> full = scanner.endAtLength(token.location, static_cast<std::size_t>(listed->second));
      if (full && *full > token.end()) {
        std::u16string_view candidate = text.substr(token.location, *full - token.location);
        if (isValid(candidate)) {
          out.push_back(Match{TextRange{token.location, candidate.size()}, std::u16string(candidate)});
          readUpTo = *full;
          return;
        }
      }
    }
    std::u16string_view whole = text.substr(token.location, token.length);
    if (compact(whole).size() > 14) out.push_back(Match{token, std::u16string(whole)});
  });
  return out;
}

}  // namespace

std::vector<Match> findAll(std::u16string_view text, bool recognised) {
  std::vector<Match> out = tokensOf(text);
  if (!recognised) return out;
  auto capital = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
  auto digitOrO = [](char16_t c) { return c == u'O' || (c >= u'0' && c <= u'9'); };
  std::u16string read(text);
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 < read.size(); ++i) {
    if ((i > 0 && isLetterOrNumber(read[i - 1])) || !capital(read[i]) || !capital(read[i + 1]) ||
        !digitOrO(read[i + 2]) || !digitOrO(read[i + 3]) || (read[i + 2] != u'O' && read[i + 3] != u'O')) {
      continue;
    }
    std::replace(read.begin() + static_cast<std::ptrdiff_t>(i) + 2, read.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                 u'O', u'0');
    starts.push_back(i);
  }
  if (starts.empty()) return out;
  for (Match& m : tokensOf(read)) {
    if (std::find(starts.begin(), starts.end(), m.range.location) != starts.end() && isValid(m.text)) {
      out.push_back(std::move(m));
    }
  }
  std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) { return a.range.location < b.range.location; });
  return out;
}

std::optional<std::string> make(std::string_view country, std::string_view bban) {
  auto plain = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return isAsciiUpperOrDigit(static_cast<unsigned char>(c)); });
  };
  if (!plain(country) || !plain(bban)) return std::nullopt;
  const int remainder = mod97("00", mod97(country, mod97(bban)));
  const int digits = 98 - remainder;  // remainder is 0..96, so two digits
  const char check[] = {static_cast<char>('0' + digits / 10), static_cast<char>('0' + digits % 10), '\0'};
  return std::string(country) + check + std::string(bban);
}

}  // namespace IBANValidator

namespace TaxIDValidator {

std::string normalize(std::u16string_view text) { return IBANValidator::normalize(text); }
std::string normalize(std::string_view utf8) { return IBANValidator::normalize(utf8); }

int vknCheckDigit(const std::array<int, 9>& digits) {
  int sum = 0;
  for (int i = 1; i <= 9; ++i) {
    const int t = (digits[static_cast<std::size_t>(i - 1)] + 10 - i) % 10;
    if (t == 0) continue;
    const int p = (t << (10 - i)) % 9;
    sum += p == 0 ? 9 : p;
  }
  return (10 - sum % 10) % 10;
}

Result validate(std::u16string_view text) {
  const Characters n = compact(text);
  if ((n.size() == 10 || n.size() == 11) && allNumbers(n)) {
    std::optional<std::vector<int>> d = digitValues(n);
    if (!d) return Result::invalid;
    if (d->size() == 11) {
      std::string ascii;
      for (int v : *d) ascii.push_back(static_cast<char>('0' + v));
      return validCitizenNumber(*d) || validABN(ascii) ? Result::valid : Result::invalid;
    }
    std::array<int, 9> first{};
    std::copy_n(d->begin(), 9, first.begin());
    return vknCheckDigit(first) == (*d)[9] ? Result::valid : Result::invalid;
  }

  static const std::array<Regex, 8> kVatShapes = {
      Regex(uR"(^DE\d{9}$)"),         Regex(uR"(^NL\d{9}B\d{2}$)"), Regex(uR"(^GB\d{9}$)"),
      Regex(uR"(^FR[A-Z0-9]{2}\d{9}$)"), Regex(uR"(^ATU\d{8}$)"),      Regex(uR"(^BE0\d{9}$)"),
      Regex(uR"(^IT\d{11}$)"),        Regex(uR"(^ES[A-Z0-9]\d{7}[A-Z0-9]$)"),
  };
  const std::string plain = toText(n);
  if (std::optional<bool> checked = schemeCheck(plain)) return *checked ? Result::valid : Result::invalid;
  // Nine bare digits: a United Kingdom VAT number without its prefix or a
  // Canadian business number; a United States EIN has no check to fail.
  if (n.size() == 9 && allNumbers(n)) {
    std::optional<std::vector<int>> d = digitValues(n);
    if (d && (validGBDigits(plain) || validLuhn(plain))) return Result::valid;
    return Result::unknownFormat;
  }
  const std::u16string compactText = toUtf16(plain);
  for (const Regex& shape : kVatShapes) {
    if (shape.contains(compactText)) return Result::valid;
  }
  for (std::u16string_view prefix : {u"DE", u"NL", u"GB"}) {
    if (compactText.starts_with(prefix)) return Result::invalid;
  }
  return Result::unknownFormat;
}

Result validate(std::string_view utf8) { return validate(std::u16string_view(toUtf16(utf8))); }

std::optional<std::string_view> printedDomesticCountry(std::u16string_view printed) {
  // A tax office's number: the office, the district and the serial parted
  // by slashes, ten or eleven digits in all; Baden-Württemberg joins the
  // first two ("93815/08152"). A year before a serial ("2025/091367") is
  // none.
  static const Regex germanGroups(uR"(^(?:\d{2,3}/\d{3,4}/\d{4,5}|\d{5}/\d{5})$)");
  static const Regex ein(uR"(^\d{2}-\d{7}$)");
  const std::u16string text(trimWhiteSpace(printed));
  if (ein.contains(text)) return "US";
  if (!germanGroups.contains(text)) return std::nullopt;
  const auto digits = std::count_if(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  return digits == 10 || digits == 11 ? std::optional<std::string_view>("DE") : std::nullopt;
}

std::string recognisedAs(std::string compact) {
  // An Irish number's check letter after its seven digits, read as the
  // digit it looks like.
  static const Regex ie(uR"(^IE\d{8}[A-I]?$)");
  static constexpr std::string_view digits = "015678", letters = "OISGTB";
  // A Canadian program account's digits read as the letter O ("RTO001"):
  // only digits stand there.
  static const Regex ca(uR"(^\d{9}RT[0-9O]{4}$)");
  if (ca.contains(toUtf16(compact))) {
    std::replace(compact.begin() + 11, compact.end(), 'O', '0');
    return compact;
  }
  if (!ie.contains(toUtf16(compact))) return compact;
  const std::size_t at = digits.find(compact[9]);
  if (at == std::string_view::npos) return compact;
  std::string read = compact;
  read[9] = letters[at];
  return schemeCheck(read).value_or(false) ? read : compact;
}

bool checkDigitsHold(std::string_view compact) {
  const std::string t(compact);
  // A Canadian program account ("RT0001") and a Dutch number's "B01" lie
  // outside their check digits.
  if (t.starts_with("CHE") || t.starts_with("IE") || t.starts_with("PL")) return schemeCheck(t).value_or(false);
  auto digitsFrom = [&](std::size_t from, std::size_t count) -> std::optional<std::string> {
    if (t.size() != from + count) return std::nullopt;
    const std::string d = t.substr(from);
    if (!std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return d;
  };
  auto starts = [&](std::string_view prefix) { return t.starts_with(prefix); };
  if (const auto d = starts("DE") ? digitsFrom(2, 9) : std::nullopt) {
    // ISO 7064 MOD 11,10.
    int product = 10;
    for (std::size_t i = 0; i < 8; ++i) {
      int sum = ((*d)[i] - '0' + product) % 10;
      if (sum == 0) sum = 10;
      product = (2 * sum) % 11;
    }
    return (11 - product) % 10 == (*d)[8] - '0';
  }
  if (const auto d = starts("GB") ? digitsFrom(2, 9) : std::nullopt) return validGBDigits(*d);
  if (const auto d = starts("ATU") ? digitsFrom(3, 8) : std::nullopt) {
    int sum = 0;
    for (std::size_t i = 0; i < 7; ++i) {
      const int v = ((*d)[i] - '0') * (i % 2 ? 2 : 1);
      sum += v / 10 + v % 10;
    }
    return (10 - (sum + 4) % 10) % 10 == (*d)[7] - '0';
  }
  if (const auto d = starts("BE") ? digitsFrom(2, 10) : std::nullopt) {
    const long long body = std::stoll(d->substr(0, 8));
    return 97 - body % 97 == std::stoi(d->substr(8));
  }
  if (const auto d = starts("IT") ? digitsFrom(2, 11) : std::nullopt) return validLuhn(*d);
  if (const auto d = starts("FR") ? digitsFrom(2, 11) : std::nullopt) {
    const long long siren = std::stoll(d->substr(2));
    return (12 + 3 * (siren % 97)) % 97 == std::stoi(d->substr(0, 2));
  }
  return false;
}

}  // namespace TaxIDValidator
}  // namespace velbro
