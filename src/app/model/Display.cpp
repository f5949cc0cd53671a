/*
 * Turns field keys, review reasons, check names, evidence places and canonical values into the
 * words and formats the windows show for a given ICU locale name. Dates and amounts go through ICU
 * formatters kept per locale and per thread, created on first use and reused afterwards. Wording
 * that depends on the region, such as the tax name, comes from the locale's country code alone.
 * Canonical values are only read here, never changed, and the formatting paths fall back to plain
 * text when ICU fails.
 */
#include "app/model/Display.h"

#include "VelbroCore/Dates.h"
#include "VelbroCore/Decimal.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>

namespace velbro {
namespace {

icu::Locale localeOf(std::string_view name) { return icu::Locale(std::string(name).c_str()); }

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Making an ICU formatter costs far more than formatting with it, and lists
// format a date and an amount per row; one of each is kept per locale and
// thread (a date format may not be shared between threads).
const icu::DateFormat* dateFormatOf(std::string_view localeName) {
  // The map owns each formatter; a failed creation stays cached as null, so date() gives no value
  // for that locale on every later call of this thread.
  thread_local std::unordered_map<std::string, std::unique_ptr<icu::DateFormat>> formats;
  auto [at, made] = formats.try_emplace(std::string(localeName));
  if (made) {
    at->second.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, localeOf(localeName)));
    // Noon in UTC shown in UTC: the calendar day can never shift.
    if (at->second) at->second->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
  }
  return at->second.get();
}

const icu::number::LocalizedNumberFormatter& amountFormatOf(std::string_view localeName) {
  // Fixed two fraction digits: an amount with fewer or more digits is always shown with exactly
  // two.
  thread_local std::unordered_map<std::string, icu::number::LocalizedNumberFormatter> formats;
  // Find first, then emplace, so the formatter is built only on a miss; the returned reference
  // stays valid because an unordered_map never moves its elements on rehash.
  auto at = formats.find(std::string(localeName));
  if (at == formats.end()) {
    at = formats
             .emplace(std::string(localeName), icu::number::NumberFormatter::withLocale(localeOf(localeName))
                                                    .precision(icu::number::Precision::fixedFraction(2)))
             .first;
  }
  return at->second;
}

}  // namespace

std::string currentLocaleName() {
  // ICU reads the C and POSIX locales as en_US_POSIX; a machine left at C
  // has chosen no region, so it must not get US dates and tax names.
  const std::string name = icu::Locale::getDefault().getName();
  return name == "en_US_POSIX" ? "en" : name;
}

std::string regionOf(std::string_view localeName) { return localeOf(localeName).getCountry(); }

std::string decimalSeparatorOf(std::string_view localeName) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(localeOf(localeName), status);
  // If ICU cannot build the symbols for the locale, the plain full stop is assumed.
  if (U_FAILURE(status)) return ".";
  return utf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

std::string regionalTaxName(std::string_view localeName) {
  const std::string region = regionOf(localeName);
  // A locale without a region gets the neutral word, not a guess from its language.
  if (region.empty()) return "Tax";
  if (region == "US") return "Sales tax";
  // These regions name the tax GST; any region not matched above or below falls through to VAT.
  for (const char* gst : {"AU", "NZ", "CA", "IN", "SG", "MY"}) {
    if (region == gst) return "GST";
  }
  if (region == "JP") return "Consumption tax";
  return "VAT";
}

std::string fieldTitle(FieldKey key, std::string_view localeName) {
  switch (key) {
    case FieldKey::vendorName: return "Vendor";
    case FieldKey::documentNumber: return "Document number";
    case FieldKey::issueDate: return "Date";
    case FieldKey::dueDate: return "Due date";
    case FieldKey::subtotal: return "Subtotal";
    // Only the tax amount's title depends on the locale.
    case FieldKey::taxAmount: return regionalTaxName(localeName);
    case FieldKey::totalAmount: return "Total";
    case FieldKey::currency: return "Currency";
    case FieldKey::iban: return "IBAN";
    case FieldKey::taxID: return "Tax ID";
  }
  // Reached only for a key value outside the listed enumerators; the title is then empty.
  return {};
}

std::string_view explanation(ReviewReason reason) {
  switch (reason) {
    case ReviewReason::noSourceEvidence: return "The AI proposed this value, but it does not appear in the document.";
    case ReviewReason::contextMismatch: return "The value is not next to a label that fits this field.";
    case ReviewReason::validationFailed: return "A format or checksum check failed.";
    case ReviewReason::conflictingCandidates: return "The document contains another, equally strong value.";
    case ReviewReason::ambiguousDate: return "Day and month could be swapped.";
    case ReviewReason::ambiguousNumberFormat: return "Thousands and decimal separators are ambiguous.";
    case ReviewReason::arithmeticMismatch: return "Subtotal + tax does not equal the total.";
    case ReviewReason::unparseableValue: return "The value could not be read.";
    case ReviewReason::aiChunkDisagreement: return "Different parts of the document gave different values.";
    case ReviewReason::lowQualityText: return "The scan is hard to read here, or the OCR result is not corroborated.";
    case ReviewReason::unverifiedTotal: return "The total is not verified.";
    case ReviewReason::noVerifiedAnchor: return "Neither the total nor the document number is verified.";
    case ReviewReason::uncorroborated: return "Nothing else in the document confirms this value.";
  }
  return {};
}

namespace {

std::string capitalised(std::string text) {
  // Only an ASCII lower-case first byte is raised, so a text starting with a non-ASCII letter
  // keeps its case.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace

// Linear search of a fixed table; iban_mod97 and iban_checksum both read "IBAN checksum".
std::string checkName(std::string_view stored) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"identifier_shape", "identifier shape"},
      {"date_valid", "valid date"},
      {"date_unambiguous", "unambiguous date"},
      {"amount_format", "amount format"},
      {"number_separator_unambiguous", "unambiguous separators"},
      {"iso4217", "currency code"},
      {"iban_mod97", "IBAN checksum"},
      {"iban_checksum", "IBAN checksum"},
      {"tax_id_checksum_or_format", "tax ID checksum or format"},
      {"tax_id_known_format", "known tax ID format"},
      {"tax_id_checksum", "tax ID checksum"},
      {"ocr_quality", "scan quality"},
      {"arithmetic", "subtotal + tax = total"},
      {"due_after_issue", "due date after the date"},
      {"number_format_matches_currency", "number format fits the currency"},
      {"ocr_currency_symbol_corroborated", "currency sign confirmed in the text"},
      {"total_verified", "total verified"},
      {"record_anchor_verified", "total or document number verified"},
      {"date_order_from_document", "date order of the document"},
      {"ai_agrees", "on-device AI agrees"},
      {"ai_disagrees", "on-device AI disagrees"},
      {"e_invoice_ubl", "e-invoice data (UBL)"},
      {"e_invoice_cii", "e-invoice data (CII)"},
      {"tax_below_subtotal", "tax below the subtotal"},
      {"second_witness", "confirmed a second way"},
      {"confirmed_elsewhere", "confirmed elsewhere in the document"},
      {"uncontested", "no other value of its kind"},
      {"terms_match_dates", "payment terms fit the dates"},
      {"tax_matches_rate", "tax fits its rate"},
      {"row_adds_up", "net + tax = gross on one row"},
      {"payment_adds_up", "cash given less change = total"},
      {"title_matches_label", "label fits the document's title"},
      {"ocr_read_twice", "scan read alike in two places"},
      {"ocr_read_sure", "scan read sure of every character"},
      {"total_unambiguous", "one total stated"},
      {"paper_to_book", "a paper to book (not a reminder, statement or delivery note)"},
  };
  for (const auto& [name, words] : kWords) {
    // The first matching row wins; the words are capitalised on each call.
    if (name == stored) return capitalised(std::string(words));
  }
  // An unknown name such as "foo_bar" becomes "Foo bar".
  std::string out(stored);
  std::replace(out.begin(), out.end(), '_', ' ');
  return capitalised(std::move(out));
}

namespace {

// One part of a section id, between its "#"s.
std::string placePart(std::string_view part) {
  // The number after "page:" is copied as text, not parsed, so "page:3" reads "page 3".
  if (part.starts_with("page:")) return "page " + std::string(part.substr(5));
  if (part == "header:from") return "from";
  if (part == "header:subject") return "subject";
  // Tested before the general body prefix, which would otherwise match it too.
  if (part.starts_with("body:text/html")) return "body (HTML)";
  if (part.starts_with("body:")) return "body";
  if (part.starts_with("attachment:")) return "attachment " + std::string(part.substr(11));
  if (part.starts_with("xml:")) return "e-invoice " + std::string(part.substr(4));
  // A part of no known kind is shown as stored.
  return std::string(part);
}

}  // namespace

// Each name goes through checkName, so {"date_valid", "ocr_quality"} reads "Valid date, Scan
// quality"; an empty list gives an empty string.
std::string checkNames(const std::vector<std::string>& stored) {
  std::string out;
  for (const std::string& name : stored) {
    // The separator goes before every name but the first.
    if (!out.empty()) out += ", ";
    out += checkName(name);
  }
  return out;
}

std::string place(std::string_view section, std::optional<int> page) {
  std::vector<std::string> parts;
  bool pageSaid = false;
  std::size_t start = 0;
  // Loops while start <= size so the part after the last "#", even an empty one, is read; an empty
  // section gives one empty part, which is dropped.
  while (start <= section.size()) {
    std::size_t end = section.find('#', start);
    if (end == std::string_view::npos) end = section.size();
    // For "a#b" the parts are "a" and "b"; a leading or doubled "#" yields empty parts that the
    // test below drops.
    const std::string_view part = section.substr(start, end - start);
    // An attachment's own "#2" numbering of a second body is not a place.
    if (!part.empty() && !(part.find_first_not_of("0123456789") == std::string_view::npos)) {
      // A page named in the section itself takes precedence over the separate page number, which
      // is then not added.
      pageSaid = pageSaid || part.starts_with("page:");
      parts.push_back(placePart(part));
    }
    start = end + 1;
  }
  // Section "attachment:a.pdf" with page 2 gives "Attachment a.pdf, page 2"; "page:1" with page 1
  // gives only "Page 1".
  if (page && !pageSaid) parts.push_back("page " + std::to_string(*page));
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  // Only the first letter of the whole joined text is capitalised; later parts stay lower case.
  return capitalised(std::move(out));
}

namespace Display {

std::optional<std::string> date(std::string_view canonical, std::string_view localeName) {
  // Exactly yyyy-MM-dd with a real calendar day; the date parser of the
  // engine would also accept other shapes, so the shape is checked first.
  if (canonical.size() != 10 || canonical[4] != '-' || canonical[7] != '-') return std::nullopt;
  // Positions 4 and 7 are the dashes checked above; every other position must be an ASCII digit.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (canonical[i] < '0' || canonical[i] > '9') return std::nullopt;
  }
  // Reads n digits starting at position at as a decimal number; it relies on the digit check above
  // having passed.
  auto number = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (canonical[i] - '0');
    return v;
  };
  // Month and day are two digits each, so values up to 99 reach ymd.ok(), which rejects month 13
  // or a 30th of February.
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return std::nullopt;

  const icu::DateFormat* format = dateFormatOf(localeName);
  // No formatter could be made for this locale.
  if (!format) return std::nullopt;
  const auto days = std::chrono::sys_days(ymd).time_since_epoch().count();
  // UDate counts milliseconds since the epoch: days times 86400 seconds, plus 43200 seconds to
  // reach noon, times 1000.
  const UDate at = (static_cast<double>(days) * 86400.0 + 43200.0) * 1000.0;
  icu::UnicodeString out;
  format->format(at, out);
  return utf8(out);
}

std::string value(std::string_view canonical, FieldKey key, std::string_view localeName) {
  switch (key) {
    case FieldKey::subtotal:
    case FieldKey::taxAmount:
    case FieldKey::totalAmount: {
      const auto number = Decimal::parse(canonical);
      if (!number) return "\u2014";
      // Rounded exactly first, then handed to ICU as decimal text, so no
      // amount ever passes through binary floating point.
      const std::string exact = number->toString(2);
      UErrorCode status = U_ZERO_ERROR;
      auto formatted = amountFormatOf(localeName).formatDecimal(
          icu::StringPiece(exact.data(), static_cast<int32_t>(exact.size())), status);
      // If ICU fails, the exactly rounded text is shown without locale separators.
      if (U_FAILURE(status)) return exact;
      auto text = formatted.toString(status);
      return U_FAILURE(status) ? exact : utf8(text);
    }
    case FieldKey::issueDate:
    case FieldKey::dueDate: {
      auto shown = date(canonical, localeName);
      return shown ? *shown : std::string(canonical);
    }
    case FieldKey::iban: {
      std::string out;
      // Groups of four from the start, the last possibly shorter: ten characters give groups of 4,
      // 4 and 2, joined by single spaces.
      for (std::size_t i = 0; i < canonical.size(); i += 4) {
        if (i > 0) out += ' ';
        out += canonical.substr(i, 4);
      }
      return out;
    }
    default: return std::string(canonical);
  }
}

}  // namespace Display
}  // namespace velbro
