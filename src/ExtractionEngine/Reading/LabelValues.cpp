#include "ExtractionEngine/Reading/LabelValues.h"

#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Normalization.h"

#include <algorithm>
#include <iterator>

namespace velbro::LabelValues {
namespace {

using LabelScanner::LabelHit;

// The nine fields with label rules, in the order their hits are read.
constexpr std::array<FieldKey, 9> kLabelledFields = {
    FieldKey::documentNumber, FieldKey::issueDate, FieldKey::dueDate,  FieldKey::subtotal, FieldKey::taxAmount,
    FieldKey::totalAmount,    FieldKey::currency,  FieldKey::iban,     FieldKey::taxID,
};

// Not through makeRegex: these must not widen "i". A number printed in
// groups ("DE 412 635 758", "ATU 6970 0326", "CHE-818.748.473", "ABN 95 903
// 187 878") is read whole; a Canadian number keeps its program account.
const Regex& taxIDRegex() {
  static const Regex r(
      uR"(([A-Z]{2,3}[ ]?[0-9A-Z]{8,12}|\d{10,11}|(?<![A-Za-z0-9])(?:[A-Z]{2,3}[ \-]?)?\d(?:[ .\-/]?\d){7,13}(?:[ ]?RT\d{4})?(?![A-Za-z0-9])))");
  return r;
}

// After a paper's bare name only a number of papers: three digits at least,
// and no amount ("Invoice   £1,234.56" on a statement's row).
bool fitsBarePaperName(std::u16string_view token) {
  static const Regex amount(uR"(^[$€£₺]|^-?\d{1,3}(?:[.,' ]\d{3})+(?:[.,]\d{2})?$|^-?\d+[.,]\d{2}$)");
  return std::count_if(token.begin(), token.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }) >= 3 &&
         !amount.contains(token);
}

// A number printed in groups ("RE 2025 0042", "25 0417"): the groups after
// its first, each parted by one space and holding a digit, when they fill
// the rest of its column or run up to a dot or bar that parts the line's
// fields ("Inv. No. SL 001525 · Issue date ..."); after a short series
// ("F", "RE") also up to a small word that goes on to the date ("Rechnung
// Nr. F 022459 vom 15. August 2023"), where a longer first word may be a
// paper's name ("Gutschrift GS-2025-044 vom ..."). Their length, or 0.
std::size_t groupsAfter(std::u16string_view rest, std::u16string_view first) {
  static const Regex groups(uR"(^(?: [A-Za-z0-9\-/_.]*[0-9][A-Za-z0-9\-/_.]*)+(?=  |\s*$| [·|•] ))");
  static const Regex beforeDate(uR"(^(?: [A-Za-z0-9\-/_.]*[0-9][A-Za-z0-9\-/_.]*)+(?= (?:)" +
                                std::u16string(RuleText::kDatingWords) + uR"() ))");
  std::optional<RegexMatch> m = groups.matchPrefix(rest);
  if (!m && first.size() <= 3) m = beforeDate.matchPrefix(rest);
  return m ? m->range().length : 0;
}

const Regex& currencyValueRegex() {
  static const Regex r(uR"(^[\s:]*([A-Z]{3}|TL|[$€£₺]))");
  return r;
}

std::optional<Candidate> identifierCandidate(const LabelHit& hit, std::u16string token, const Line& line,
                                             TextRange range) {
  while (!token.empty() && std::u16string_view(u",.:;)").find(token.back()) != std::u16string_view::npos) {
    token.pop_back();
    --range.length;
  }
  const std::size_t characters = GraphemeIndex(token).count();
  if (characters < 3 || characters > 30 || !RuleText::hasNumeric(token)) return std::nullopt;
  if (hit.field == FieldKey::documentNumber && hit.priority == kBarePaperNamePriority && !fitsBarePaperName(token))
    return std::nullopt;
  std::optional<std::string> normalized = ValueNormalizer::normalize(token, hit.field, DateOrder::unknown);
  if (!normalized) return std::nullopt;
  // A token that reads as a date is a date, not a document number.
  if (DateParser::parse(token, DateOrder::unknown)) return std::nullopt;
  // Nor is a British or Canadian postcode, its two halves apart ("HU5 6PD",
  // "K1A 0B1"): an address column's, past the gap after a label whose
  // value stands below it.
  static const Regex postcode(uR"(^(?:[A-Z]{1,2}\d[A-Z\d]?\s+\d[A-Z]{2}|[A-Z]\d[A-Z]\s+\d[A-Z]\d)$)");
  if (postcode.contains(token)) return std::nullopt;
  return RuleText::candidateAt(hit.field, line, range, toUtf8(token), std::move(*normalized), hit.priority);
}

// A label inside another field's longer label ("KDV" in "KDV Matrahı",
// "VAT" in "VAT Reg No") is part of it, not a label of its own: it would
// read a value, or shift the count of a header row's labels. A longer label
// around another starts before it and ends with it or after, or starts with
// it and ends after it: each field's labels by start, with the furthest end
// so far, answer that for a line of thousands of labels without comparing
// every pair.
void dropLabelsInsideLonger(std::vector<LabelHit>& hits, const LineScan& scan) {
  struct Span {
    std::size_t start;
    std::size_t end;
  };
  std::vector<Span> spans;
  spans.reserve(hits.size());
  for (const LabelHit& h : hits) spans.push_back(Span{LineParts::labelStart(scan, h), scan.offsetOf(h.labelEnd)});
  std::array<std::vector<Span>, kAllFieldKeys.size()> byField;
  for (std::size_t i = 0; i < hits.size(); ++i) byField[static_cast<std::size_t>(hits[i].field)].push_back(spans[i]);
  for (std::vector<Span>& field : byField) {
    std::sort(field.begin(), field.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    for (std::size_t k = 1; k < field.size(); ++k) field[k].end = std::max(field[k].end, field[k - 1].end);
  }
  auto inside = [&](const Span& span, FieldKey own) {
    for (std::size_t f = 0; f < byField.size(); ++f) {
      const std::vector<Span>& field = byField[f];
      if (f == static_cast<std::size_t>(own) || field.empty()) continue;
      auto byStart = [](const Span& s, std::size_t start) { return s.start < start; };
      const auto before = std::lower_bound(field.begin(), field.end(), span.start, byStart);
      if (before != field.begin() && std::prev(before)->end >= span.end) return true;
      const auto upTo = std::partition_point(field.begin(), field.end(),
                                             [&](const Span& s) { return s.start <= span.start; });
      if (upTo != field.begin() && std::prev(upTo)->end > span.end) return true;
    }
    return false;
  };
  std::size_t k = 0;
  std::erase_if(hits, [&](const LabelHit& h) { return inside(spans[k++], h.field); });
}

}  // namespace

LineLabels labelsOf(const LineScan& scan) {
  LineLabels out;
  for (FieldKey field : kLabelledFields) {
    std::vector<LabelHit> found = LabelScanner::labels(field, scan);
    out.hits.insert(out.hits.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  dropLabelsInsideLonger(out.hits, scan);
  for (const LabelHit& h : out.hits) out.endsByKind[static_cast<std::size_t>(kindOf(h.field))].push_back(h.labelEnd);
  for (auto& ends : out.endsByKind) std::sort(ends.begin(), ends.end());
  return out;
}

std::u16string dateLabel(const LineScan& scan, const LabelHit& hit) {
  static const Regex dispatch = makeRegex(uR"(dispatch|despatch|versand|liefer|sevk|irsaliye)");
  if (hit.field != FieldKey::issueDate) return hit.label;
  const std::u16string_view prefix = LineParts::columnPrefix(scan, hit);
  std::optional<RegexMatch> m = dispatch.search(prefix);
  if (!m) return hit.label;
  return std::u16string(prefix.substr(m->range().location)) + hit.label;
}

bool dateOfAmountLine(const LabelHit& due, const std::vector<LabelHit>& hits, std::optional<std::size_t> datePosition) {
  if (due.priority >= 3) return false;
  return std::any_of(hits.begin(), hits.end(), [&](const LabelHit& h) {
    if (kindOf(h.field) != FieldKind::amount || h.priority < due.priority) return false;
    return h.labelEnd == due.labelEnd || (datePosition && h.labelEnd <= *datePosition);
  });
}

std::optional<Candidate> valueAt(const LabelHit& hit, const LineScan& scan, std::size_t after, std::size_t nth,
                                 DateOrder order) {
  const Line& line = scan.line();
  const std::u16string& text = line.text();
  const std::size_t from = scan.offsetOf(after);
  const std::u16string_view rest = std::u16string_view(text).substr(from);
  auto at = [&](TextRange range, std::string raw, std::string normalized) {
    return RuleText::candidateAt(hit.field, line, range, std::move(raw), std::move(normalized), hit.priority);
  };

  switch (kindOf(hit.field)) {
    case FieldKind::text:
      return std::nullopt;

    case FieldKind::identifier: {
      if (nth == 0) {
        std::optional<RegexMatch> m = RuleText::identifierAfterLabel().matchPrefix(rest);
        if (!m || !m->matched(1)) return std::nullopt;
        TextRange range{from + m->groups[1]->location, m->groups[1]->length};
        range.length += groupsAfter(std::u16string_view(text).substr(range.end()),
                                    std::u16string_view(text).substr(range.location, range.length));
        return identifierCandidate(hit, text.substr(range.location, range.length), line, range);
      }
      // Rows below their labels are read from their start: their columns are cut once per line.
      std::vector<std::u16string_view> cut;
      const std::vector<std::u16string_view>& pieces = from == 0 ? scan.columns() : (cut = RuleText::columns(rest));
      if (pieces.size() < nth + 1) return std::nullopt;
      // The piece's own place: the same text may also stand in an earlier column.
      const std::size_t location = from + static_cast<std::size_t>(pieces[nth].data() - rest.data());
      return identifierCandidate(hit, std::u16string(pieces[nth]), line, TextRange{location, pieces[nth].size()});
    }

    case FieldKind::date: {
      const auto& dates = scan.dates(order);
      auto first = std::partition_point(dates.begin(), dates.end(),
                                        [&](const DateParser::Match& d) { return d.range.location < from; });
      if (static_cast<std::size_t>(dates.end() - first) <= nth) return std::nullopt;
      const DateParser::Match& d = first[static_cast<std::ptrdiff_t>(nth)];
      Candidate c = at(d.range, toUtf8(d.text), d.date.iso());
      if (d.date.ambiguous) c.flags.insert(ReviewReason::ambiguousDate);
      return c;
    }

    case FieldKind::amount: {
      const LineParts::LineAmounts found =
          LineParts::monetaryAmounts(scan, from, hit.field == FieldKey::taxAmount);
      if (found.amounts.size() <= nth) return std::nullopt;
      const AmountParser::Match& a = *found.amounts[nth];
      Candidate c = at(a.range, toUtf8(a.text), AmountParser::format(a.amount.value));
      c.currencyInToken = a.amount.currency;
      if (a.amount.ambiguousSeparator) c.flags.insert(ReviewReason::ambiguousNumberFormat);
      // A tax as large as the base it is reckoned on is a misreading.
      if (found.base && !(a.amount.value.abs() < *found.base)) c.flags.insert(ReviewReason::contextMismatch);
      return c;
    }

    case FieldKind::currency: {
      std::optional<RegexMatch> m = currencyValueRegex().matchPrefix(rest);
      if (!m || !m->matched(1)) return std::nullopt;
      const std::u16string token = m->str(rest, 1);
      std::optional<std::string> code = ValueNormalizer::normalize(token, FieldKey::currency, DateOrder::unknown);
      if (!code || !ValueNormalizer::knownCurrencies().contains(*code)) return std::nullopt;
      const std::size_t location = text.find(token, from);
      if (location == std::u16string::npos) return std::nullopt;
      // A note converting the amounts ("amounts in EUR at 1.1588", "Gegenwert
      // in EUR, Kurs 1,0061") names the currency they are converted into,
      // not the paper's own.
      auto conversion = [](std::u16string_view cell) { return RuleText::exchangeRate().contains(cell); };
      const std::size_t tokenEnd = location + token.size();
      const std::size_t gap = text.find(u"  ", tokenEnd);
      const std::u16string_view cellRest = std::u16string_view(text).substr(
          tokenEnd, gap == std::u16string::npos ? std::u16string::npos : gap - tokenEnd);
      if (conversion(LineParts::columnPrefix(scan, hit)) || conversion(cellRest)) return std::nullopt;
      return at(TextRange{location, token.size()}, toUtf8(token), *code);
    }

    case FieldKind::iban: {
      std::vector<IBANValidator::Match> found = IBANValidator::findAll(rest, line.origin() == TextOrigin::ocr);
      if (found.empty()) return std::nullopt;
      const std::u16string& token = found.front().text;
      return at(TextRange{from + found.front().range.location, token.size()}, toUtf8(token),
                IBANValidator::normalize(token));
    }

    case FieldKind::taxID: {
      // The number stands in the label's own column: past the next column
      // gap lie other columns' numbers ("Tax ID: 27-2493611    Account:
      // 9254355315").
      const std::size_t opened = rest.find_first_not_of(u" \t:#.");
      const std::size_t gap = opened == std::u16string_view::npos ? rest.size() : rest.find(u"  ", opened);
      std::optional<RegexMatch> m = taxIDRegex().search(rest.substr(0, std::min(gap, rest.size())));
      if (!m || !m->matched(1)) return std::nullopt;
      std::u16string token = m->str(rest, 1);
      // Recognition reads a program account's 0 as the letter O ("81234
      // 5676 RTO001"); the account stays part of the number.
      if (line.origin() == TextOrigin::ocr) {
        static const Regex account(uR"(^[ ]?RT[0-9O]{4}(?![A-Za-z0-9]))");
        const std::u16string_view next = rest.substr(m->range().end(), std::min(gap, rest.size()) - m->range().end());
        const std::optional<RegexMatch> a = account.matchPrefix(next);
        if (a && TaxIDValidator::normalize(std::u16string_view(token)).size() == 9) token += a->str(next, 0);
      }
      const std::size_t location = text.find(token, from);
      if (location == std::u16string::npos) return std::nullopt;
      const std::u16string_view trimmed = RuleText::trimHorizontal(token);
      std::string compact = TaxIDValidator::normalize(trimmed);
      if (line.origin() == TextOrigin::ocr) compact = TaxIDValidator::recognisedAs(std::move(compact));
      // A Turkish tax number has ten digits, a citizen's eleven: fewer under
      // their label is one cut short (a till slip's edge cut off its last
      // digit, seed 2906212), whatever other country's check it happens to pass.
      static const Regex turkishLabel = makeRegex(uR"(vergi|vkn|tckn|v\.\s*d\.)");
      const bool shortOfTurkish = turkishLabel.contains(hit.label) && compact.size() < 10 &&
                                  std::all_of(compact.begin(), compact.end(), [](char d) { return d >= '0' && d <= '9'; });
      Candidate c = at(TextRange{location, token.size()}, toUtf8(trimmed), std::move(compact));
      if (shortOfTurkish) c.flags.insert(ReviewReason::contextMismatch);
      return c;
    }
  }
  return std::nullopt;
}

}  // namespace velbro::LabelValues
