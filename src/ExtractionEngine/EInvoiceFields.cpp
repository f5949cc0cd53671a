/*
 * Builds the field results of a document carrying a structured e-invoice, using only the
 * e-invoice's values. normalize() applies a strict, per-field reading of one raw text. results()
 * walks every field key: an absent value becomes a missing result, and a present one starts
 * verified with method eInvoice. Evidence is added when the source has a range for the field, and
 * alternatives are added in normalised form. A value that normalises passes the syntax check, plus
 * the IBAN or tax-ID checks where they apply. A value that does not normalise is kept raw and
 * downgraded.
 */
#include "ExtractionEngine/EInvoiceFields.h"

#include "ExtractionEngine/CheckNames.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/Decimal.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

namespace velbro::EInvoiceFields {
namespace {

// The XML schema decimal form: no grouping, comma, currency or spaces, so a
// value is never read under a guessed number format.
const Regex& plainDecimal() {
  // "1234.50" and "-3" match, while "1,234.50", "1." and ".5" do not.
  static const Regex regex(R"(^[+-]?\d+(\.\d+)?$)");
  return regex;
}

const Regex& currencyCode() {
  // Three ASCII letters in any case; normalize() upper-cases the match.
  static const Regex regex("^[A-Za-z]{3}$");
  return regex;
}

// Collapses each run of white space into one space and drops white space at both ends, so "ACME \n
// GmbH" gives "ACME GmbH". Text that is only white space gives no value.
std::optional<std::string> collapsedWords(std::u16string_view text) {
  std::u16string out;
  std::u16string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out.push_back(u' ');
    out += word;
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    char32_t c = text[i++];
    // A surrogate pair is decoded only to test the full code point for white space; the word keeps
    // the original UTF-16 units. A lone surrogate is tested as it stands.
    if (c >= 0xD800 && c < 0xDC00 && i < text.size() && text[i] >= 0xDC00 && text[i] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    if (isWhiteSpace(c)) {
      flush();
    } else {
      word.append(text.substr(start, i - start));
    }
  }
  flush();
  if (out.empty()) return std::nullopt;
  return toUtf8(out);
}

std::optional<std::string> amount(std::u16string_view text) {
  // The pattern is checked first, so Decimal::parse only ever sees plain decimal text; the result
  // is AmountParser's canonical form.
  if (!plainDecimal().matchesWhole(text)) return std::nullopt;
  const auto value = Decimal::parse(toUtf8(text));
  if (!value) return std::nullopt;
  return AmountParser::format(*value);
}

}  // namespace

std::optional<std::string> normalize(std::string_view raw, FieldKey field) {
  const std::u16string wide = toUtf16(raw);
  // Every field's reader below sees the trimmed text.
  const std::u16string_view text = trimWhiteSpace(wide);
  switch (field) {
    case FieldKey::vendorName:
      return collapsedWords(text);
    case FieldKey::documentNumber:
    case FieldKey::taxID:
      // No document date order is supplied here, since an e-invoice value stands apart from any
      // printed text.
      return ValueNormalizer::normalize(text, field, DateOrder::unknown);
    case FieldKey::issueDate:
    case FieldKey::dueDate:
      if (const auto date = DateParser::parse(text, DateOrder::unknown)) return date->iso();
      return std::nullopt;
    case FieldKey::subtotal:
    case FieldKey::taxAmount:
    case FieldKey::totalAmount:
      return amount(text);
    case FieldKey::currency:
      if (!currencyCode().matchesWhole(text)) return std::nullopt;
      return toUtf8(upperCase(text));
    case FieldKey::iban:
      if (!IBANValidator::isValid(text)) return std::nullopt;
      return IBANValidator::normalize(text);
  }
  // Reached only for a FieldKey value that no case above names.
  return std::nullopt;
}

FieldResults results(const EInvoiceSource& source) {
  const EInvoice& invoice = source.invoice;
  // The check name is "e_invoice_" followed by the syntax's raw value, the form of the e-invoice
  // names in CheckNames.
  const std::string syntaxCheck = "e_invoice_" + std::string(rawValue(invoice.syntax));
  FieldResults out;
  for (const FieldKey field : kAllFieldKeys) {
    const auto found = invoice.values.find(field);
    // Every field key gets an entry; a field the invoice does not state becomes a missing result.
    if (found == invoice.values.end()) {
      out.emplace(field, FieldResult::missing(field));
      continue;
    }
    const EInvoice::Value& v = found->second;
    // Starts as verified; only a downgrade below lowers it.
    FieldResult result{.field = field, .status = FieldStatus::verified, .rawValue = v.raw,
                       .method = ExtractionMethod::eInvoice};
    // Evidence is attached only when the source located the value in its structured section;
    // otherwise the result has none.
    if (const auto range = source.ranges.find(field); range != source.ranges.end()) {
      result.evidence = Evidence{.sourceText = v.raw, .section = source.sectionID,
                                 .location = range->second.location, .length = range->second.length,
                                 .label = v.path, .origin = TextOrigin::structured};
    }
    if (const auto others = invoice.alternatives.find(field); others != invoice.alternatives.end()) {
      for (const EInvoice::Value& other : others->second) {
        // An alternative that does not normalise is dropped without any flag.
        if (auto n = normalize(other.raw, field)) result.alternatives.push_back(std::move(*n));
      }
    }
    if (auto n = normalize(v.raw, field)) {
      result.value = std::move(*n);
      result.validation.passed.push_back(syntaxCheck);
      // normalize() already required IBANValidator::isValid, so a normalised IBAN has passed its
      // checksum.
      if (field == FieldKey::iban) result.validation.passed.emplace_back(CheckName::ibanChecksum);
      if (field == FieldKey::taxID) {
        // A number under the fiscal code scheme is a national tax number
        // ("FC", a German Steuernummer): ten or eleven digits are no Turkish
        // number, so their check digits are none to test.
        const bool fiscalCode = v.attribute == "FC";
        // A fiscal-code number skips the validator and is treated as an unknown format, so it
        // records neither a pass nor a failure.
        switch (fiscalCode ? TaxIDValidator::Result::unknownFormat : TaxIDValidator::validate(*result.value)) {
          case TaxIDValidator::Result::valid:
            result.validation.passed.emplace_back(CheckName::taxIDChecksum);
            break;
          case TaxIDValidator::Result::invalid:
            FieldDecider::downgrade(result, ReviewReason::validationFailed, CheckName::taxIDChecksum);
            break;
          // An unknown format leaves the result verified, with only the syntax check recorded.
          case TaxIDValidator::Result::unknownFormat:
            break;
        }
      }
    } else {
      // Kept as printed so the reviewer sees what the e-invoice states.
      result.value = v.raw;
      // The syntax check itself is named as the failing check.
      FieldDecider::downgrade(result, ReviewReason::unparseableValue, syntaxCheck);
    }
    out.emplace(field, std::move(result));
  }
  return out;
}

}  // namespace velbro::EInvoiceFields
