/*
 * Turns a field's raw text into the canonical string used to compare extracted values: the text is
 * trimmed, empty text gives no value, and the field key picks the conversion. Vendor names are
 * lowered with punctuation and extra blanks dropped, dates and amounts go through DateParser and
 * AmountParser into ISO dates and formatted values, and IBANs and tax numbers are compacted. The
 * UTF-8 overloads convert to UTF-16 and delegate.
 */
#include "VelbroCore/Normalization.h"

#include "VelbroCore/Amounts.h"
#include "VelbroCore/Identifiers.h"

namespace velbro::ValueNormalizer {

namespace {

std::string documentNumber(std::u16string_view text) {
  // For example, "# No. 12 34" upper-cases to "# NO. 12 34", loses "# ", then "NO.", then the
  // remaining spaces, and gives "1234"; text holding only such a prefix gives an empty string
  // rather than no value.
  std::u16string s = upperCase(text);
  std::size_t b = 0;
  while (b < s.size() && (s[b] == u'#' || s[b] == u':' || s[b] == u' ')) ++b;
  s.erase(0, b);
  if (s.starts_with(u"NO.")) s.erase(0, 3);
  const std::size_t first = s.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return {};
  s = s.substr(first, s.find_last_not_of(u" \t") - first + 1);
  std::erase(s, u' ');
  return toUtf8(s);
}

std::optional<std::string> currency(std::u16string_view text) {
  // The text arrives trimmed, so "eur" matches EUR; anything that is neither a known code nor "TL"
  // goes to detectCurrency with the original text.
  const std::string upper = toUtf8(upperCase(text));
  if (knownCurrencies().contains(upper)) return upper;
  if (upper == "TL") return "TRY";
  return AmountParser::detectCurrency(text);
}

}  // namespace

const std::set<std::string>& knownCurrencies() {
  // Australian, Canadian and New Zealand dollars come from a bare "$" on a
  // document of their country.
  static const std::set<std::string> codes = {"USD", "EUR", "GBP", "TRY", "CHF", "AUD", "CAD", "NZD"};
  return codes;
}

std::string comparableText(std::u16string_view text) {
  // U+0130 becomes a plain i first, because its Unicode lower case is an i followed by a combining
  // dot, which would not compare equal to a plain i.
  std::u16string dotless(text);
  for (char16_t& c : dotless) {
    if (c == u'İ') c = u'i';
  }
  const std::u16string lower = lowerCase(dotless);
  std::u16string out;
  bool pendingSpace = false;
  for (char16_t c : lower) {
    if (c == u'.' || c == u',') continue;
    if (isWhiteSpace(c)) {
      // A run of blanks becomes one space, written only before a later character, so leading and
      // trailing blanks vanish: "  ACME, Inc. " gives "acme inc".
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(u' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return toUtf8(out);
}

std::string comparableText(std::string_view utf8) { return comparableText(std::u16string_view(toUtf16(utf8))); }

std::optional<std::string> normalize(std::u16string_view raw, FieldKey field, DateOrder order) {
  const std::u16string_view text = trimWhiteSpace(raw);
  if (text.empty()) return std::nullopt;
  switch (field) {
    case FieldKey::vendorName: return comparableText(text);
    case FieldKey::documentNumber: return documentNumber(text);
    case FieldKey::issueDate:
    case FieldKey::dueDate: {
      std::optional<ParsedDate> date = DateParser::parse(text, order);
      if (!date) return std::nullopt;
      return date->iso();
    }
    case FieldKey::subtotal:
    case FieldKey::taxAmount:
    case FieldKey::totalAmount: {
      std::optional<ParsedAmount> amount = AmountParser::parse(text);
      if (!amount) return std::nullopt;
      return AmountParser::format(amount->value);
    }
    case FieldKey::currency: return currency(text);
    case FieldKey::iban: return IBANValidator::normalize(text);
    case FieldKey::taxID: return TaxIDValidator::normalize(text);
  }
  // Reached only for a key value outside the listed cases.
  return std::nullopt;
}

std::optional<std::string> normalize(std::string_view utf8, FieldKey field, DateOrder order) {
  return normalize(std::u16string_view(toUtf16(utf8)), field, order);
}

}  // namespace velbro::ValueNormalizer
