/*
 * Reads only the line around the clicked offset and tries IBAN, date, monetary-amount and
 * identifier matchers on it in that order. The first token whose range holds the offset wins.
 * Ranges come back relative to the line, so make adds the line's start to turn them into offsets
 * in the whole text.
 */
#include "ExtractionEngine/SourcePicker.h"

#include "ExtractionEngine/RuleText.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <algorithm>

namespace velbro::SourcePicker {
namespace {

bool endsLine(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029'; }

// A line starts at 0 and after every terminator, but not between the CR and
// LF of one CR LF.
bool startsLine(std::u16string_view text, std::size_t i) {
  if (i == 0) return true;
  if (!endsLine(text[i - 1])) return false;
  return !(text[i - 1] == u'\r' && i < text.size() && text[i] == u'\n');
}

// [start, end) of the line holding position p, its terminator included.
TextRange lineAround(std::u16string_view text, std::size_t p) {
  std::size_t start = p;
  while (!startsLine(text, start)) --start;
  std::size_t end = start;
  while (end < text.size() && !endsLine(text[end])) ++end;
  // The terminator joins the range, a CR LF as two units: in "ab\r\ncd", p = 1 gives start 0 and
  // end 4.
  if (end < text.size()) end += (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1;
  return TextRange{start, end - start};
}

// Both ends count, so in a line "Nr AB12", with the token at 3 and length 4, every r from 3 to 7
// holds it, including a click right after it.
bool holds(TextRange token, std::size_t r) { return token.location <= r && r <= token.end(); }

Pick make(std::u16string_view token, std::size_t base, TextRange range, FieldKind kind, std::vector<FieldKey> fields) {
  return Pick{toUtf8(token), base + range.location, range.length, kind, std::move(fields)};
}

}  // namespace

std::optional<Pick> pick(std::u16string_view text, std::int64_t offset) {
  // An offset equal to the text's size is allowed: it is a click after the last character.
  if (offset < 0 || static_cast<std::uint64_t>(offset) > text.size()) return std::nullopt;
  const std::size_t o = static_cast<std::size_t>(offset);
  if (text.empty()) return std::nullopt;
  // The clamp keeps an offset of text.size() inside the text, so it finds the last line's range.
  const TextRange lineRange = lineAround(text, std::min(o, text.size() - 1));
  const std::u16string_view line = text.substr(lineRange.location, lineRange.length);
  const std::size_t b = lineRange.location;
  // The unclamped offset: a click just after the last character picks in
  // the last line.
  const std::size_t r = o - b;

  // Each loop returns on its first hit, so an earlier kind outranks a later one whose token also
  // holds r.
  for (const IBANValidator::Match& m : IBANValidator::findAll(line))
    if (holds(m.range, r)) return make(m.text, b, m.range, FieldKind::iban, {FieldKey::iban});
  for (const DateParser::Match& m : DateParser::findAll(line, DateOrder::unknown))
    if (holds(m.range, r))
      return make(m.text, b, m.range, FieldKind::date, {FieldKey::issueDate, FieldKey::dueDate});
  for (const AmountParser::Match& m : AmountParser::findAll(line))
    if (m.looksMonetary && holds(m.range, r))
      return make(m.text, b, m.range, FieldKind::amount,
                  {FieldKey::totalAmount, FieldKey::subtotal, FieldKey::taxAmount});

  static const Regex identifier(u"[A-Za-z0-9][A-Za-z0-9\\-/_.]*[A-Za-z0-9]");
  std::optional<RegexMatch> found;
  // Matches come left to right: returning false stops the scan at the first match holding r, or at
  // one starting past r.
  identifier.forEach(line, [&](const RegexMatch& m) {
    if (m.range().location > r) return false;
    if (holds(m.range(), r)) {
      found = m;
      return false;
    }
    return true;
  });
  if (!found) return std::nullopt;
  const std::u16string_view token = found->view(line);
  // The token is ASCII, so its UTF-16 length is its character count.
  if (!RuleText::hasNumeric(token) || token.size() <= 2) return std::nullopt;
  std::vector<FieldKey> fields = {FieldKey::documentNumber, FieldKey::taxID};
  // A token that validates as a tax ID moves taxID ahead of documentNumber.
  if (TaxIDValidator::validate(token) == TaxIDValidator::Result::valid) std::swap(fields[0], fields[1]);
  return make(token, b, found->range(), FieldKind::identifier, std::move(fields));
}

}  // namespace velbro::SourcePicker
