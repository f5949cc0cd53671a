/*
 * Checks an IBAN by reducing it to upper-case letters and numbers, checking its length overall and
 * per country, then requiring a MOD 97-10 remainder of 1 over the rotated characters.
 */
#include "DocumentKit/IbanCheck.h"

#include "VelbroCore/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <array>
#include <string>
#include <utility>

namespace velbro {

namespace {

// A country missing from this table is held only to the 15 to 34 range.
constexpr std::array<std::pair<std::u16string_view, std::size_t>, 16> kLengths = {{
    {u"TR", 26}, {u"DE", 22}, {u"NL", 18}, {u"FR", 27}, {u"GB", 22}, {u"ES", 24}, {u"IT", 27}, {u"PL", 28},
    {u"BE", 16}, {u"AT", 20}, {u"CH", 21}, {u"SE", 24}, {u"DK", 18}, {u"FI", 18}, {u"IE", 22}, {u"PT", 25},
}};

// Upper case, then only the letters and numbers (any script) remain.
std::u32string compact(std::string_view text) {
  std::u16string upper = upperCase(toUtf16(text));
  std::u32string out;
  for (std::size_t i = 0; i < upper.size();) {
    UChar32 c;
    U16_NEXT(upper.data(), i, upper.size(), c);
    // Letters and numbers of any script pass here, so a non-ASCII digit is rejected only later, in
    // isValidIban's loop.
    if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0) out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

bool isAsciiLetter(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace

bool isValidIban(std::string_view text) {
  std::u32string n = compact(text);
  if (n.size() < 15 || n.size() > 34 || !isAsciiLetter(n[0]) || !isAsciiLetter(n[1])) return false;
  std::u16string country{static_cast<char16_t>(n[0]), static_cast<char16_t>(n[1])};
  for (const auto& [code, length] : kLengths) {
    if (code == country && n.size() != length) return false;
  }
  // The country code and check digits move to the end, so "DE89" followed by the account part
  // becomes the account part followed by "DE89".
  std::u32string rotated = n.substr(4) + n.substr(0, 4);
  int remainder = 0;
  for (char32_t c : rotated) {
    int value;
    if (isAsciiDigit(c)) {
      value = static_cast<int>(c - U'0');
    } else if (isAsciiLetter(c)) {
      value = static_cast<int>(c) - 55;  // "A" is 10
    } else {
      return false;
    }
    // Decimal digits are folded in one at a time so the remainder stays below 97; for example, "Z"
    // gives 35 and adds the digits 3 and 5.
    for (char digit : std::to_string(value)) remainder = (remainder * 10 + (digit - '0')) % 97;
  }
  return remainder == 1;
}

}  // namespace velbro
