// The cross-field checks of FieldDecider: rules that compare fields with
// each other once every field has its result.
#include "ExtractionEngine/FieldDecider.h"

#include "ExtractionEngine/CheckNames.h"
#include "ExtractionEngine/ReviewReasons.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Regex.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

namespace velbro {
namespace {

// Amounts add up when they differ by less than this: one cent plus slack
// for rounding of the printed tax, and exactly 0.011 does not pass.
constexpr double kArithmeticTolerance = 0.011;
// A recognised digit misread by one ("61:01" read as 61.00) would still
// pass within a cent: amounts recognised from a picture add up exactly.
constexpr double kExactTolerance = 0.0001;

FieldResult* find(FieldResults& results, FieldKey key) {
  auto it = results.find(key);
  return it == results.end() ? nullptr : &it->second;
}

bool hasValue(const FieldResult* r) { return r && r->value; }

std::optional<Decimal> decimalValue(const FieldResult* r) {
  return hasValue(r) ? Decimal::parse(*r->value) : std::nullopt;
}

bool isVerified(const FieldResult* r) { return r && r->status == FieldStatus::verified; }

bool hasCheck(const std::vector<std::string>& checks, std::string_view name) {
  return std::find(checks.begin(), checks.end(), name) != checks.end();
}

// The currency of the country of an IBAN whose check digits hold: the
// euro area's, the pound's, the franc's and the lira's.
std::optional<std::string> accountsCurrency(const FieldResult* iban) {
  if (!hasValue(iban) || iban->value->size() < 2 || !hasCheck(iban->validation.passed, CheckName::ibanMod97)) {
    return std::nullopt;
  }
  static const std::set<std::string> euro = {"AT", "BE", "CY", "DE", "EE", "ES", "FI", "FR", "GR", "HR", "IE",
                                             "IT", "LT", "LU", "LV", "MT", "NL", "PT", "SI", "SK"};
  const std::string country = iban->value->substr(0, 2);
  if (euro.contains(country)) return "EUR";
  if (country == "GB") return "GBP";
  if (country == "CH" || country == "LI") return "CHF";
  if (country == "TR") return "TRY";
  return std::nullopt;
}

// Read with the point as decimal separator whatever the process locale is:
// strtod under a decimal-comma locale stops at the point and reads 0.02 as 0.
double toDouble(const Decimal& d) {
  const std::string text = d.toString();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

const Regex& decimalComma() {
  static const Regex r(uR"(\d\.\d{3},\d{2}|\d,\d{2}(?!\d)\D*$)");
  return r;
}

const Regex& decimalPoint() {
  static const Regex r(uR"(\d,\d{3}\.\d{2})");
  return r;
}

const Regex& anyCurrencyCode() {
  static const Regex r(uR"(\b(USD|EUR|GBP|TRY|TL|CHF|CAD|AUD)\b)");
  return r;
}

// The code as a word of the text; TRY is also written TL.
bool namesCode(std::u16string_view text, const std::string& code) {
  if (code == "TRY") {
    static const Regex tr(uR"(\b(TRY|TL)\b)");
    return tr.contains(text);
  }
  // The code is a verified, known currency; escaping keeps any other text literal.
  const Regex word(u"\\b" + escapeRegexLiteral(toUtf16(code)) + u"\\b");
  return word.contains(text);
}

// Another currency's code as a word of the text ("… TL Altmışüç Kr'tur"
// where "£" was read).
bool namesAnotherCode(std::u16string_view text, const std::string& code) {
  bool another = false;
  anyCurrencyCode().forEach(text, [&](const RegexMatch& m) {
    const std::string other = toUtf8(m.view(text, 1));
    another = (other == "TL" ? "TRY" : other) != code;
    return !another;
  });
  return another;
}

}  // namespace

Decimal FieldDecider::firstAux(const AuxAmounts& aux, AuxField field) {
  auto it = aux.find(field);
  return it == aux.end() || it->second.empty() ? Decimal() : it->second.front();
}

bool FieldDecider::addsUp(const Decimal& subtotal, const Decimal& tax, const AuxAmounts& aux,
                          std::span<const Decimal> totals, bool* byDiscount, bool exact) {
  auto firstOf = [&](AuxField f) { return firstAux(aux, f); };
  const Decimal shipping = firstOf(AuxField::shipping), discount = firstOf(AuxField::discount).abs();
  const double tolerance = exact ? kExactTolerance : kArithmeticTolerance;
  // How far a sum lies from the nearest total, none when beyond tolerance.
  auto miss = [&](std::optional<Decimal> sum) -> std::optional<double> {
    std::optional<double> best;
    for (const Decimal& t : totals) {
      const std::optional<Decimal> difference = sum ? Decimal::subtract(*sum, t) : std::nullopt;
      if (!difference) continue;
      const double d = std::fabs(toDouble(*difference));
      if (d < tolerance && (!best || d < *best)) best = d;
    }
    return best;
  };
  auto matches = [&](std::optional<Decimal> sum) { return miss(sum).has_value(); };
  std::optional<Decimal> base = Decimal::add(subtotal, tax);
  auto plus = [](std::optional<Decimal> a, const Decimal& b) { return a ? Decimal::add(*a, b) : std::nullopt; };
  auto minus = [](std::optional<Decimal> a, const Decimal& b) { return a ? Decimal::subtract(*a, b) : std::nullopt; };
  // A cash rounding is never more than a unit; a larger amount under its
  // word is something else.
  const Decimal rounding = firstOf(AuxField::rounding);
  const bool rounded = !rounding.isZero() && toDouble(rounding.abs()) < 1.0 &&
                       (matches(plus(base, rounding)) || matches(plus(plus(base, shipping), rounding)));
  const bool plain = matches(base) || matches(plus(base, shipping)) || rounded;
  const bool discounted = !discount.isZero() && (matches(minus(base, discount)) ||
                                                 matches(minus(plus(base, shipping), discount)));
  // A discount and a freight that almost cancel let the sum before the
  // discount add up within a cent as well; the reading that adds up
  // exactly is the document's.
  auto closest = [&](std::initializer_list<std::optional<double>> misses) {
    std::optional<double> best;
    for (const std::optional<double>& m : misses) {
      if (m && (!best || *m < *best)) best = m;
    }
    return best;
  };
  const std::optional<double> plainMiss = closest({miss(base), miss(plus(base, shipping))});
  const std::optional<double> discountMiss =
      closest({miss(minus(base, discount)), miss(minus(plus(base, shipping), discount))});
  const bool discountCloser = discounted && !rounded && plainMiss && discountMiss && *discountMiss < *plainMiss;
  if (byDiscount) *byDiscount = (!plain && discounted) || discountCloser;
  return plain || discounted;
}

void FieldDecider::applyArithmetic(FieldResults& results, const AuxAmounts& aux,
                                   std::span<const Decimal> otherTotals) {
  FieldResult* totalResult = find(results, FieldKey::totalAmount);
  FieldResult* subtotalResult = find(results, FieldKey::subtotal);
  FieldResult* taxResult = find(results, FieldKey::taxAmount);
  std::optional<Decimal> total = decimalValue(totalResult);
  if (!total) return;
  std::optional<Decimal> subtotal = decimalValue(subtotalResult);
  if (!subtotal) return;
  const Decimal tax = decimalValue(taxResult).value_or(Decimal());
  // A tax taken off a net and total of the other sign is a deduction read
  // as the tax (a discount in a row of goods, discount and total): such a
  // sum proves nothing either way (seed 6011475).
  if (!tax.isZero() && tax.isNegative() != subtotal->isNegative() &&
      subtotal->isNegative() == total->isNegative()) {
    return;
  }
  std::vector<Decimal> totals = {*total};
  totals.insert(totals.end(), otherTotals.begin(), otherTotals.end());
  bool byDiscount = false;
  const std::array<const FieldResult*, 3> compared = {totalResult, subtotalResult, taxResult};
  const bool recognised = std::any_of(compared.begin(), compared.end(), [](const FieldResult* r) {
    return r && r->evidence && r->evidence->origin == TextOrigin::ocr;
  });
  const bool adds = addsUp(*subtotal, tax, aux, totals, &byDiscount, recognised);

  if (adds) {
    for (FieldResult* r : {totalResult, subtotalResult, taxResult}) {
      // A sum printed before the discount comes off is not the net the
      // tax is charged on: the sum speaks for the others, not for it.
      if (byDiscount && r == subtotalResult) continue;
      if (hasValue(r)) r->validation.passed.emplace_back(CheckName::arithmetic);
    }
  } else {
    // Any of the compared amounts may be the misread one (a tax read from
    // the base printed after its label), so none of them stays verified.
    for (FieldResult* r : {totalResult, subtotalResult, taxResult}) {
      if (hasValue(r)) downgrade(*r, ReviewReason::arithmeticMismatch, CheckName::arithmetic);
    }
  }
}

void FieldDecider::applyProvedSubtotals(FieldResults& results, std::span<const Decimal> provedSubtotals) {
  FieldResult* totalResult = find(results, FieldKey::totalAmount);
  std::optional<Decimal> total = decimalValue(totalResult);
  if (!total) return;
  if (std::find(provedSubtotals.begin(), provedSubtotals.end(), *total) != provedSubtotals.end()) {
    downgrade(*totalResult, ReviewReason::arithmeticMismatch, CheckName::arithmetic);
  }
}

void FieldDecider::applyTaxBelowSubtotal(FieldResults& results) {
  FieldResult* taxResult = find(results, FieldKey::taxAmount);
  FieldResult* subtotalResult = find(results, FieldKey::subtotal);
  std::optional<Decimal> tax = decimalValue(taxResult);
  std::optional<Decimal> subtotal = decimalValue(subtotalResult);
  if (!tax || !subtotal || tax->isZero()) return;
  // Only a failure is recorded: a tax below its subtotal proves nothing.
  // Either may be the misread one (the two read the other way round still
  // add up to the total), so neither stays verified.
  if (!(tax->abs() < subtotal->abs())) {
    downgrade(*taxResult, ReviewReason::validationFailed, CheckName::taxBelowSubtotal);
    downgrade(*subtotalResult, ReviewReason::validationFailed, CheckName::taxBelowSubtotal);
  }
}

void FieldDecider::applyLabelledSum(FieldResults& results, const CandidateTable& candidates,
                                   std::span<const Line> lines) {
  FieldResult* total = find(results, FieldKey::totalAmount);
  const FieldResult* subtotal = find(results, FieldKey::subtotal);
  const FieldResult* tax = find(results, FieldKey::taxAmount);
  if (!total || !total->evidence || total->method != ExtractionMethod::rules) return;
  if (total->reviewReasons != std::vector<ReviewReason>{ReviewReason::contextMismatch}) return;
  if (!total->validation.failed.empty() || !hasCheck(total->validation.passed, CheckName::arithmetic)) return;
  if (!isVerified(subtotal) || !isVerified(tax) || subtotal->method != ExtractionMethod::rules ||
      tax->method != ExtractionMethod::rules) {
    return;
  }
  const std::optional<Decimal> taxValue = decimalValue(tax), totalValue = decimalValue(total);
  if (!taxValue || taxValue->isZero() || !totalValue) return;
  // The doubt must be the weak word's alone, not one the reading recorded.
  const Evidence& ev = *total->evidence;
  auto it = candidates.find(FieldKey::totalAmount);
  if (it == candidates.end()) return;
  const bool weakWordOnly = std::any_of(it->second.begin(), it->second.end(), [&](const Candidate& c) {
    return c.sectionID == ev.section && c.location == ev.location && c.priority <= 1 && c.flags.empty();
  });
  if (!weakWordOnly) return;
  // A larger amount below it, on a line that is no payment, may be the real
  // total with charges the rules did not read.
  bool below = false;
  for (const Line& line : lines) {
    if (line.sectionID() != ev.section) continue;
    if (!below) {
      below = line.location() <= ev.location && ev.location < line.location() + line.text().size();
      continue;
    }
    if (Vocabulary::priorPaymentLine().contains(line.text()) || Vocabulary::tenderWords().any(line.text())) continue;
    for (const AmountParser::Match& a : AmountParser::findAll(line.text())) {
      if (a.looksMonetary && a.amount.value.abs() > totalValue->abs()) return;
    }
  }
  if (!below) return;
  total->reviewReasons.clear();
  total->status = FieldStatus::verified;
  // A currency read from the total's own token carried the same doubt.
  FieldResult* currency = find(results, FieldKey::currency);
  if (currency && currency->evidence && currency->evidence->section == ev.section &&
      currency->evidence->location >= ev.location && currency->evidence->location < ev.location + ev.length &&
      currency->reviewReasons == std::vector<ReviewReason>{ReviewReason::contextMismatch} &&
      currency->validation.failed.empty()) {
    currency->reviewReasons.clear();
    currency->status = FieldStatus::verified;
  }
}

void FieldDecider::applyDateOrder(FieldResults& results) {
  FieldResult* issue = find(results, FieldKey::issueDate);
  FieldResult* due = find(results, FieldKey::dueDate);
  if (!hasValue(issue) || !hasValue(due)) return;
  // Year-month-day texts sort like the dates they name.
  if (*due->value < *issue->value) {
    downgrade(*due, ReviewReason::validationFailed, CheckName::dueAfterIssue);
  } else {
    due->validation.passed.emplace_back(CheckName::dueAfterIssue);
  }
}

namespace {

// The characters of an amount's token that are no part of its number: its
// sign, as printed before or after it ("$", " €").
std::u16string signOf(std::u16string_view token) {
  std::u16string sign;
  for (const char16_t c : token) {
    if (!(c >= u'0' && c <= u'9') && c != u'.' && c != u',' && c != u'\'' && c != u' ' && c != u'-') sign.push_back(c);
  }
  return sign;
}

// The sign of the total's token read sure in the subtotal's or the tax's
// token, printed alike beside it on the page: a rule or bold print can
// garble the total's own line ("$" re-read as "X") where the same sign
// reads sure a line above.
bool signReadSureElsewhere(const FieldResult& currency, FieldResults& results,
                           const std::function<bool(const FieldResult&)>& readSure) {
  const std::u16string token = toUtf16(currency.evidence->sourceText);
  const std::u16string sign = signOf(token);
  if (sign.empty()) return false;
  const bool before = token.starts_with(sign);
  for (const FieldKey field : {FieldKey::subtotal, FieldKey::taxAmount}) {
    const FieldResult* amount = find(results, field);
    if (!amount || !amount->evidence || amount->evidence->origin != TextOrigin::ocr ||
        amount->evidence->section != currency.evidence->section) {
      continue;
    }
    const std::u16string other = toUtf16(amount->evidence->sourceText);
    if (signOf(other) != sign || other.starts_with(sign) != before) continue;
    FieldResult there = currency;
    there.evidence = amount->evidence;
    if (readSure(there)) return true;
  }
  return false;
}

}  // namespace

void FieldDecider::applyCurrencyEvidenceChecks(FieldResults& results, std::u16string_view fullText,
                                               const std::optional<std::string>& templateCurrency,
                                               const std::function<bool(const FieldResult&)>& readSure) {
  FieldResult* currency = find(results, FieldKey::currency);
  if (!isVerified(currency) || !currency->value) return;
  const std::string& code = *currency->value;

  const FieldResult* total = find(results, FieldKey::totalAmount);
  std::u16string totalText;
  if (total && total->evidence) {
    totalText = toUtf16(total->evidence->sourceText);
  } else if (total && total->rawValue) {
    totalText = toUtf16(*total->rawValue);
  }
  // Dollars and pounds are written with a decimal point; a decimal comma
  // means the currency or the amount was misread.
  if ((code == "USD" || code == "GBP") && decimalComma().contains(totalText) && !decimalPoint().contains(totalText)) {
    downgrade(*currency, ReviewReason::validationFailed, CheckName::numberFormatMatchesCurrency);
    return;
  }

  if (!currency->evidence || currency->evidence->origin != TextOrigin::ocr) return;
  // OCR confuses currency signs easily; a code in words settles them, and
  // so does the currency of the country whose account the document gives:
  // its check digits hold, so recognition did not make up that country. A
  // sign read sure in its amount's token as a number's characters are
  // (readings on other grids of pixels, sure of it) stands as printed,
  // and still needs its witness as in text (seen on two amounts, no other
  // currency; a bare "$" only where the page names its country).
  // A sign read sure may still be a sign the recognition does not know,
  // read as the look-alike it knows ("₺" as "£", seed 6313234): a text that
  // names another currency in words and never this one contests it.
  const bool named = namesCode(fullText, code);
  if (!named && namesAnotherCode(fullText, code) && !anyCurrencyCode().contains(toUtf16(currency->evidence->sourceText))) {
    downgrade(*currency, ReviewReason::lowQualityText, CheckName::ocrCurrencySymbolCorroborated);
    return;
  }
  const bool corroborated = named ||
                            anyCurrencyCode().contains(toUtf16(currency->evidence->sourceText)) ||
                            templateCurrency == code || accountsCurrency(find(results, FieldKey::iban)) == code ||
                            (readSure && (readSure(*currency) || signReadSureElsewhere(*currency, results, readSure)));
  if (corroborated) {
    currency->validation.passed.emplace_back(CheckName::ocrCurrencySymbolCorroborated);
  } else {
    downgrade(*currency, ReviewReason::lowQualityText, CheckName::ocrCurrencySymbolCorroborated);
  }
}

void FieldDecider::applyCurrencyDependency(FieldResults& results) {
  FieldResult* currency = find(results, FieldKey::currency);
  if (!isVerified(currency)) return;
  if (!isVerified(find(results, FieldKey::totalAmount))) {
    downgrade(*currency, ReviewReason::unverifiedTotal, CheckName::totalVerified);
  }
}

void FieldDecider::applyAnchorRule(FieldResults& results) {
  if (isVerified(find(results, FieldKey::totalAmount)) || isVerified(find(results, FieldKey::documentNumber))) {
    return;
  }
  for (auto& [field, result] : results) {
    if (result.status == FieldStatus::verified) {
      downgrade(result, ReviewReason::noVerifiedAnchor, CheckName::recordAnchorVerified);
    }
  }
}

}  // namespace velbro
