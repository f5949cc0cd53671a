#include "ExtractionEngine/RuleExtractor.h"

#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/RuleText.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Normalization.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <set>

namespace velbro {
namespace {

using LabelScanner::LabelHit;

// The nine fields with label rules, in the order their hits are read.
constexpr std::array<FieldKey, 9> kLabelledFields = {
    FieldKey::documentNumber, FieldKey::issueDate, FieldKey::dueDate,  FieldKey::subtotal, FieldKey::taxAmount,
    FieldKey::totalAmount,    FieldKey::currency,  FieldKey::iban,     FieldKey::taxID,
};

// The fallback looks for the issue date this far into the body.
constexpr std::size_t kFallbackLines = 8;

// A net date read from early-payment terms: weaker than a due-date label.
constexpr int kTermsPriority = 2;

// Not through makeRegex: these must not widen "i". A number printed in
// groups ("DE 412 635 758", "ATU 6970 0326", "CHE-818.748.473", "ABN 95 903
// 187 878") is read whole; a Canadian number keeps its program account.
const Regex& taxIDRegex() {
  static const Regex r(
      uR"(([A-Z]{2,3}[ ]?[0-9A-Z]{8,12}|\d{10,11}|(?<![A-Za-z0-9])(?:[A-Z]{2,3}[ \-]?)?\d(?:[ .\-/]?\d){7,13}(?:[ ]?RT\d{4})?(?![A-Za-z0-9])))");
  return r;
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
  std::optional<std::string> normalized = ValueNormalizer::normalize(token, hit.field, DateOrder::unknown);
  if (!normalized) return std::nullopt;
  // A token that reads as a date is a date, not a document number.
  if (DateParser::parse(token, DateOrder::unknown)) return std::nullopt;
  return RuleText::candidateAt(hit.field, line, range, toUtf8(token), std::move(*normalized), hit.priority);
}

// A tax line may print the base the tax is reckoned on before the tax:
// "VAT 20% on £1,550.00  £310.00", "KDV (%20) Matrah 84.000,00  16.800,00".
// An amount right after a base word, or right before "üzerinden", is that
// base; so is one after a base word and a currency ("von CHF 4'544.00").
const Regex& baseWordBefore() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:on|of|auf|von|über|base|basis|matrah(?:ı)?)\s*:?\s*(?:(?:[a-z]{3}|tl|fr\.)(?![\p{L}])\s*|[€$£₺]\s*)?$)");
  return r;
}

const Regex& baseWordAfter() {
  static const Regex r = makeRegex(uR"(^\s*(?:[a-z]{3}|tl|[€$£₺])?\s*(?:üzerinden|tutarı\s*üzerinden)(?![\p{L}]))");
  return r;
}

bool isTaxBase(std::u16string_view text, std::size_t previousEnd, const AmountParser::Match& amount) {
  const std::size_t start = amount.range.location;
  return baseWordBefore().contains(text.substr(previousEnd, start - previousEnd)) ||
         baseWordAfter().contains(text.substr(amount.range.end()));
}

// The monetary amounts of a line from a UTF-16 offset on, without the tax
// bases of a tax label's line; the largest base seen, when there is one.
struct LineAmounts {
  std::vector<const AmountParser::Match*> amounts;
  std::optional<Decimal> base;
};

LineAmounts monetaryAmounts(const LineScan& scan, std::size_t from, bool taxLine) {
  LineAmounts out;
  const std::u16string& text = scan.line().text();
  std::size_t previousEnd = from;
  for (const AmountParser::Match& a : scan.amounts()) {
    if (a.range.location < from) continue;
    if (!a.looksMonetary) continue;
    if (taxLine && isTaxBase(text, previousEnd, a)) {
      const Decimal value = a.amount.value.abs();
      if (!out.base || *out.base < value) out.base = value;
    } else {
      out.amounts.push_back(&a);
    }
    previousEnd = a.range.end();
  }
  return out;
}

std::size_t labelStart(const LineScan& scan, const LabelHit& hit) {
  const std::size_t end = scan.offsetOf(hit.labelEnd);
  return end >= hit.label.size() ? end - hit.label.size() : 0;
}

// How far around a label or a date the words that qualify it are looked for.
constexpr std::size_t kRateReach = 40;

// The words before a label in its column, near it.
std::u16string_view columnPrefix(const LineScan& scan, const LabelHit& hit) {
  const std::size_t start = labelStart(scan, hit);
  const std::size_t from = std::max(scan.columnStart(start), start > kRateReach ? start - kRateReach : 0);
  return std::u16string_view(scan.line().text()).substr(from, start - from);
}

// A date label after a dispatch word of its column ("Dispatch date",
// "Lieferschein-Datum") is named with that word, so that it reads as the
// day the goods left rather than the invoice's date.
std::u16string dateLabel(const LineScan& scan, const LabelHit& hit) {
  static const Regex dispatch = makeRegex(uR"(dispatch|despatch|versand|liefer|sevk|irsaliye)");
  if (hit.field != FieldKey::issueDate) return hit.label;
  const std::u16string_view prefix = columnPrefix(scan, hit);
  std::optional<RegexMatch> m = dispatch.search(prefix);
  if (!m) return hit.label;
  return std::u16string(prefix.substr(m->range().location)) + hit.label;
}

// A tax label in brackets after an item's description ("Fachbücher (7 %
// MwSt.)  200,00") notes the item's rate: the amount is the item's.
bool itemRateNote(const LineScan& scan, const LabelHit& hit) {
  const std::u16string_view before = columnPrefix(scan, hit);
  const std::size_t open = before.rfind(u'(');
  return open != std::u16string_view::npos && before.find(u')', open) == std::u16string_view::npos &&
         RuleText::letterCount(before.substr(0, open)) > 0;
}

// The rate a tax line prints in its label's column near the label and
// before the tax ("MwSt. 7 % auf 200,00", "KDV %10", "zzgl. 19 % USt").
std::optional<Decimal> printedRate(const LineScan& scan, const LabelHit& hit, std::size_t valueOffset) {
  const std::u16string_view text = scan.line().text();
  const std::size_t start = labelStart(scan, hit);
  const std::size_t from = std::max(scan.columnStart(start), start > kRateReach ? start - kRateReach : 0);
  const std::size_t to = std::min(valueOffset, scan.offsetOf(hit.labelEnd) + kRateReach);
  if (to <= from) return std::nullopt;
  return RuleText::taxRate(text.substr(from, to - from));
}

// A tax candidate read from a line that prints its rate.
struct RatedTax {
  std::size_t index;  // in the tax list
  Decimal rate;
};

// One tax line per rate and no line of their sum ("MwSt. 7 %  14,00",
// "MwSt. 19 %  95,00"): the tax is the sum of the rates' taxes. It is kept
// for review unless some subtotal and total read beside it add up with it.
void sumTaxesPerRate(CandidateTable& candidates, const std::vector<RatedTax>& rated, const AuxAmounts& aux) {
  if (rated.size() < 2) return;
  auto it = candidates.find(FieldKey::taxAmount);
  if (it == candidates.end()) return;
  std::vector<Candidate>& taxes = it->second;
  std::vector<bool> isRated(taxes.size());
  int priority = taxes[rated.front().index].priority;
  Decimal sum;
  std::set<Decimal> rates;
  for (std::size_t i = 0; i < rated.size(); ++i) {
    // A rate printed twice (an item's line and the summary) leaves no clear sum.
    if (!rates.insert(rated[i].rate).second) return;
    const Candidate& c = taxes[rated[i].index];
    std::optional<Decimal> value = Decimal::parse(c.normalized);
    std::optional<Decimal> added = value ? Decimal::add(sum, *value) : std::nullopt;
    if (!added) return;
    sum = *added;
    isRated[rated[i].index] = true;
    priority = std::min(priority, c.priority);
  }
  auto dropRated = [&] {
    std::vector<Candidate> kept;
    for (std::size_t i = 0; i < taxes.size(); ++i) {
      if (!isRated[i]) kept.push_back(std::move(taxes[i]));
    }
    taxes = std::move(kept);
  };
  // A tax line without a rate as strong: the document's own sum, or a reading to leave alone.
  for (std::size_t i = 0; i < taxes.size(); ++i) {
    if (isRated[i] || taxes[i].priority < priority) continue;
    std::optional<Decimal> value = Decimal::parse(taxes[i].normalized);
    if (value && *value == sum) dropRated();
    return;
  }
  const Candidate& first = taxes[rated.front().index];
  const Candidate& last = taxes[rated.back().index];
  Candidate summed = first;
  summed.normalized = AmountParser::format(sum);
  // Written in the document's own decimal separator.
  summed.raw = summed.normalized;
  const std::size_t separator = first.raw.find_last_of(".,");
  if (separator != std::string::npos && first.raw[separator] == ',') {
    std::replace(summed.raw.begin(), summed.raw.end(), '.', ',');
  }
  if (last.sectionID == first.sectionID && last.location > first.location) {
    summed.length = last.location + last.length - first.location;
  }
  summed.priority = priority;
  for (const RatedTax& r : rated) {
    const Candidate& c = taxes[r.index];
    summed.flags.insert(c.flags.begin(), c.flags.end());
    if (c.currencyInToken != first.currencyInToken) summed.currencyInToken.reset();
  }
  // The subtotal and total the decision would take: the first of the strongest.
  auto decided = [&](FieldKey field) -> std::optional<Decimal> {
    auto f = candidates.find(field);
    if (f == candidates.end() || f->second.empty()) return std::nullopt;
    const Candidate* best = &f->second.front();
    for (const Candidate& c : f->second) {
      if (c.priority > best->priority) best = &c;
    }
    return Decimal::parse(best->normalized);
  };
  const std::optional<Decimal> subtotal = decided(FieldKey::subtotal), total = decided(FieldKey::totalAmount);
  const bool adds = subtotal && total && FieldDecider::addsUp(*subtotal, sum, aux, std::span(&*total, 1));
  if (!adds) summed.flags.insert(ReviewReason::contextMismatch);
  dropRated();
  taxes.push_back(std::move(summed));
}

// How many lines with text below a total are looked at for its tax and the
// amount that adds it.
constexpr std::size_t kLaterTotalReach = 4;

// A "total" with tax lines below it and then an amount equal to it plus
// their taxes ("Summe 1.900,00 / 19 % MwSt. 361,00 / Rechnungsbetrag
// 2.261,00") is the subtotal, whatever word the later amount carries: it is
// read as the subtotal, its value kept in `provedSubtotals`, and the later
// amount, unless some label already reads it as a total, is a total to
// review. Each total looks at a few lines below it, so the work stays linear.
void subtotalsBeforeTax(std::span<const Line> lines, CandidateTable& candidates, bool wantSubtotal,
                        std::vector<Decimal>& provedSubtotals) {
  auto it = candidates.find(FieldKey::totalAmount);
  if (it == candidates.end()) return;
  std::vector<Candidate>& totals = it->second;
  // The rows of each section, for finding a candidate's line.
  std::map<std::string, std::pair<std::size_t, std::size_t>> sectionRows;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto [entry, added] = sectionRows.try_emplace(lines[i].sectionID(), i, i + 1);
    if (!added) entry->second.second = i + 1;
  }
  auto rowOf = [&](const Candidate& c) -> std::optional<std::size_t> {
    auto s = sectionRows.find(c.sectionID);
    if (s == sectionRows.end()) return std::nullopt;
    const auto first = lines.begin() + static_cast<std::ptrdiff_t>(s->second.first);
    const auto last = lines.begin() + static_cast<std::ptrdiff_t>(s->second.second);
    auto after = std::upper_bound(first, last, c.location,
                                  [](std::size_t location, const Line& l) { return location < l.location(); });
    if (after == first) return std::nullopt;
    return static_cast<std::size_t>(after - lines.begin()) - 1;
  };
  std::vector<Candidate> later;
  std::vector<std::size_t> demoted;
  for (std::size_t k = 0; k < totals.size(); ++k) {
    const Candidate& total = totals[k];
    const std::optional<std::size_t> row = rowOf(total);
    const std::optional<Decimal> value = Decimal::parse(total.normalized);
    if (!row || !value) continue;
    Decimal taxes;
    bool taxed = false;
    std::size_t seen = 0;
    for (std::size_t j = *row + 1; j < lines.size() && seen < kLaterTotalReach; ++j) {
      if (lines[j].sectionID() != total.sectionID) break;
      if (RuleText::trimHorizontal(lines[j].text()).empty()) continue;
      ++seen;
      const LineScan scan(lines[j]);
      const LineAmounts found = monetaryAmounts(scan, 0, true);
      if (found.amounts.empty()) continue;
      const Decimal amount = found.amounts.back()->amount.value;
      // The adding amount may name its tax too ("Total incl. VAT").
      const bool adds = taxed && FieldDecider::addsUp(*value, taxes, {}, std::span(&amount, 1));
      if (!adds && Vocabulary::taxWord().contains(lines[j].text())) {
        std::optional<Decimal> sum = Decimal::add(taxes, amount);
        if (!sum) break;
        taxes = *sum;
        taxed = !taxes.isZero();
        continue;
      }
      if (adds) {
        provedSubtotals.push_back(*value);
        demoted.push_back(k);
        const AmountParser::Match& a = *found.amounts.back();
        Candidate c = RuleText::candidateAt(FieldKey::totalAmount, lines[j], a.range, toUtf8(a.text),
                                            AmountParser::format(a.amount.value), total.priority);
        c.currencyInToken = a.amount.currency;
        c.flags.insert(ReviewReason::contextMismatch);
        later.push_back(std::move(c));
      }
      break;
    }
  }
  if (demoted.empty()) return;
  std::vector<Candidate> kept;
  std::size_t next = 0;
  for (std::size_t k = 0; k < totals.size(); ++k) {
    if (next < demoted.size() && demoted[next] == k) {
      ++next;
      if (!wantSubtotal) continue;
      Candidate subtotal = std::move(totals[k]);
      subtotal.field = FieldKey::subtotal;
      candidates[FieldKey::subtotal].push_back(std::move(subtotal));
      continue;
    }
    kept.push_back(std::move(totals[k]));
  }
  // A later amount a label already reads as a total is taken as that label reads it.
  std::set<std::pair<std::string, std::size_t>> places;
  for (const Candidate& c : kept) places.emplace(c.sectionID, c.location);
  for (Candidate& c : later) {
    if (places.emplace(c.sectionID, c.location).second) kept.push_back(std::move(c));
  }
  totals = std::move(kept);
}

// Of a line of early-payment terms, the date the net amount is due: the
// first date right after a net word ("netto bis 28.03.2025", "net amount
// by 30/03/2025") or right before one ("28.03.2025 netto").
std::optional<DateParser::Match> netDate(const LineScan& scan, DateOrder order) {
  static const Regex netBefore = makeRegex(
      uR"((?<![\p{L}])(?:netto|net|rein|ohne\s*abzug)\s*(?:amount|betrag|tutar|vade)?\s*(?:bis|by|until|on|am|zum|due|fällig)?\s*(?:zum|am|on)?\s*[:,]?\s*$)");
  // Not a net word that opens the next date's clause ("14.03.2025, netto bis 28.03.2025").
  static const Regex netAfter =
      makeRegex(uR"(^\s*,?\s*(?:netto|net|rein|ohne\s*abzug)(?![\p{L}])(?![\s\p{L}:]*\d))");
  const std::u16string_view text = scan.line().text();
  std::size_t previousEnd = 0;
  for (const DateParser::Match& d : scan.dates(order)) {
    const std::size_t from = std::max(previousEnd, d.range.location > kRateReach ? d.range.location - kRateReach : 0);
    if (netBefore.contains(text.substr(from, d.range.location - from)) ||
        netAfter.contains(text.substr(d.range.end(), kRateReach))) {
      return d;
    }
    previousEnd = d.range.end();
  }
  return std::nullopt;
}

// A row of totals: amounts only, opened by a totals word or standing under a
// row of summary column headers ("Summe  5.928,00  1.185,60  7.113,60" under
// "Netto  USt  Brutto"). Its amounts are read by their headers or, without
// headers, as subtotal, tax and total when the first two add up to the
// third; a label's reading of such a row (the first amount after "Summe")
// is never taken, and where the row's fields are not plain it needs review.
struct SummaryRow {
  struct Value {
    FieldKey field;
    const AmountParser::Match* amount;
    std::u16string_view label;
  };
  bool isRow = false;
  std::vector<Value> values;  // empty when the row's fields are not plain
  int priority = 0;
  bool detached = false;
};

// Summary column headers give each amount below its field; the first two of
// a bare row of three that add up to the third are subtotal and tax.
constexpr int kHeadedSummaryPriority = 3;
constexpr int kBareSummaryPriority = 2;

// The header row above a line: the nearest line with text, at most two up
// and in the same section.
const Line* previousNonEmpty(std::span<const Line> lines, std::size_t index) {
  for (std::size_t k = 1; k <= 2 && k <= index; ++k) {
    const Line& l = lines[index - k];
    if (l.sectionID() != lines[index].sectionID()) return nullptr;
    if (!RuleText::isBlank(l.text())) return &l;
  }
  return nullptr;
}

// Two rows of as many columns, each of amounts only.
bool amountRowLike(const std::vector<std::u16string_view>& row, const std::vector<std::u16string_view>& other) {
  static const Regex amountCell(uR"(^[-−(]?\s*(?:[A-Z]{3}\s?|[$€£₺]\s?)?[\d.,' ’]+\)?(?:\s?(?:[A-Z]{3}|[€₺]))?$)");
  if (row.size() != other.size() || row.size() < 2) return false;
  return std::all_of(row.begin(), row.end(), [](std::u16string_view c) { return amountCell.matchesWhole(c); });
}

SummaryRow summaryRow(const LineScan& scan, const Line* above) {
  SummaryRow row;
  const auto& cols = scan.columns();
  if (cols.size() < 2) return row;
  // Cheap tests before the amounts are read: after its first column a row
  // of totals holds only columns that open like an amount, and a first
  // column that does not is its totals word.
  auto opensAmount = [](std::u16string_view c) {
    const char16_t ch = c.front();
    static const Regex codeFirst(uR"(^(?:USD|EUR|GBP|TRY|CHF)[ \u00A0]?\d)");
    return (ch >= u'0' && ch <= u'9') || std::u16string_view(u"-−($€£₺").find(ch) != std::u16string_view::npos ||
           c.starts_with(u"US$") || (ch >= u'A' && ch <= u'Z' && codeFirst.contains(c));
  };
  if (!std::all_of(cols.begin() + 1, cols.end(), opensAmount)) return row;
  if (opensAmount(cols.front())) {
    if (!above || RuleText::columns(above->text()).size() != cols.size()) return row;
  } else if (!Vocabulary::totalsRowWord().contains(cols.front())) {
    return row;
  }
  const std::u16string_view text = scan.line().text();
  const auto& amounts = scan.amounts();
  std::vector<const AmountParser::Match*> found;
  std::u16string_view word;
  auto next = amounts.begin();
  for (std::size_t k = 0; k < cols.size(); ++k) {
    const std::size_t at = static_cast<std::size_t>(cols[k].data() - text.data());
    while (next != amounts.end() && next->range.location < at) ++next;
    if (next != amounts.end() && next->range.location == at && next->range.length == cols[k].size() &&
        next->looksMonetary) {
      found.push_back(&*next);
    } else if (k == 0 && Vocabulary::totalsRowWord().contains(cols[k])) {
      word = cols[k];
    } else {
      return row;
    }
  }
  if (found.size() < 2) return row;

  if (above) {
    const std::vector<std::u16string_view> headers = RuleText::columns(above->text());
    if (headers.size() == found.size()) {
      std::set<FieldKey> seen;
      std::vector<SummaryRow::Value> values;
      for (std::size_t k = 0; k < headers.size(); ++k) {
        std::optional<RegexMatch> m = Vocabulary::summaryColumn().search(headers[k]);
        if (!m) break;
        const FieldKey field = m->matched(1) ? FieldKey::subtotal
                               : m->matched(2) ? FieldKey::taxAmount
                                               : FieldKey::totalAmount;
        if (!seen.insert(field).second) break;
        values.push_back(SummaryRow::Value{field, found[k], headers[k]});
      }
      if (values.size() == headers.size()) {
        row.isRow = true;
        row.values = std::move(values);
        row.priority = kHeadedSummaryPriority;
        row.detached = true;
        return row;
      }
    }
  }
  if (word.empty()) return row;
  row.isRow = true;
  // Under headers of its own that name other columns ("Paid  Balance
  // Amount"), a row's amounts are not read by their sum alone; nor is a
  // tax as large as its net amount.
  if (above && RuleText::columns(above->text()).size() == found.size()) return row;
  if (found.size() == 3 && found[1]->amount.value.abs() < found[0]->amount.value.abs()) {
    const Decimal total = found[2]->amount.value;
    if (FieldDecider::addsUp(found[0]->amount.value, found[1]->amount.value, {}, std::span(&total, 1))) {
      row.values = {{FieldKey::subtotal, found[0], word},
                    {FieldKey::taxAmount, found[1], word},
                    {FieldKey::totalAmount, found[2], word}};
      row.priority = kBareSummaryPriority;
    }
  }
  return row;
}

// Labels over values in a header table ("Kundennr.  Rechnungsnr.  Datum"
// over a row of as many columns): the column of a label's start.
std::optional<std::size_t> columnOf(const std::vector<std::u16string_view>& cols, std::u16string_view text,
                                    std::size_t offset) {
  const char16_t* at = text.data() + offset;
  auto after = std::upper_bound(cols.begin(), cols.end(), at,
                                [](const char16_t* p, std::u16string_view c) { return p < c.data(); });
  if (after == cols.begin()) return std::nullopt;
  const auto k = static_cast<std::size_t>(std::prev(after) - cols.begin());
  return at < cols[k].data() + cols[k].size() ? std::optional<std::size_t>(k) : std::nullopt;
}

// The next line holding text, at most two lines down and in the same section.
const Line* nextNonEmpty(std::span<const Line> lines, std::size_t index, const Line& line) {
  for (std::size_t j = index + 1; j <= index + 2 && j < lines.size(); ++j) {
    if (lines[j].sectionID() != line.sectionID()) return nullptr;
    if (!RuleText::isBlank(lines[j].text())) return &lines[j];
  }
  return nullptr;
}


// The lines that hold a customer heading in any column, and the lines with
// text right below one in the same section (a blank line ends them): a tax
// ID there is the customer's, not the vendor's.
std::vector<bool> customerRows(std::span<const Line> lines) {
  std::vector<bool> rows(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!RuleText::customerHeading(lines[i].text(), false)) continue;
    rows[i] = true;
    for (std::size_t j = i + 1; j <= i + RuleText::kCustomerBlockLines && j < lines.size(); ++j) {
      if (lines[j].sectionID() != lines[i].sectionID() || RuleText::isBlank(lines[j].text())) break;
      rows[j] = true;
    }
  }
  return rows;
}

// The amounts (monetary) or dates of a line; 0 for the other kinds.
std::size_t valuesOfKind(const LineScan& scan, FieldKind kind, DateOrder order) {
  if (kind == FieldKind::amount) {
    const auto& amounts = scan.amounts();
    return static_cast<std::size_t>(
        std::count_if(amounts.begin(), amounts.end(), [](const AmountParser::Match& a) { return a.looksMonetary; }));
  }
  return kind == FieldKind::date ? scan.dates(order).size() : 0;
}

void collectAuxAmounts(const LineScan& scan, AuxAmounts& aux) {
  for (std::size_t i = 0; i < Vocabulary::aux().size(); ++i) {
    const auto& [field, rule] = Vocabulary::aux()[i];
    if (!scan.mayMatchAux(i)) continue;
    std::optional<RegexMatch> m = rule.regex.search(scan.line().text());
    if (!m) continue;
    for (const auto& amount : scan.amounts()) {
      if (amount.range.location < m->range().end() || !amount.looksMonetary) continue;
      aux[field].push_back(amount.amount.value.abs());
      break;
    }
  }
}

// The only date near the top of the body, when there is exactly one.
std::optional<Candidate> issueDateFallback(std::span<const Line> lines, DateOrder order) {
  auto body = std::find_if(lines.begin(), lines.end(),
                           [](const Line& l) { return !l.sectionID().starts_with("header:"); });
  if (body == lines.end()) return std::nullopt;
  std::vector<std::pair<const Line*, DateParser::Match>> dates;
  std::size_t taken = 0;
  for (auto it = body; it != lines.end() && taken < kFallbackLines; ++it) {
    if (it->sectionID() != body->sectionID() || RuleText::isBlank(it->text())) continue;
    ++taken;
    for (auto& d : DateParser::findAll(it->text(), order)) dates.emplace_back(&*it, std::move(d));
  }
  if (dates.empty()) return std::nullopt;
  const std::string iso = dates.front().second.date.iso();
  if (std::any_of(dates.begin(), dates.end(), [&](const auto& d) { return d.second.date.iso() != iso; })) {
    return std::nullopt;
  }
  const auto& [line, first] = dates.front();
  Candidate c = RuleText::candidateAt(FieldKey::issueDate, *line, first.range, toUtf8(first.text), iso, 0);
  c.flags.insert(ReviewReason::contextMismatch);
  if (first.date.ambiguous) c.flags.insert(ReviewReason::ambiguousDate);
  return c;
}

void addUnlabelledIBANs(std::span<const Line> lines, std::vector<Candidate>& ibans) {
  for (const Line& line : lines) {
    for (const auto& m : IBANValidator::findAll(line.text())) {
      const std::size_t location = line.location() + m.range.location;
      bool known = std::any_of(ibans.begin(), ibans.end(), [&](const Candidate& c) {
        return c.sectionID == line.sectionID() && c.location == location;
      });
      if (known) continue;
      ibans.push_back(RuleText::candidateAt(FieldKey::iban, line, TextRange{m.range.location, m.text.size()},
                                            toUtf8(m.text), IBANValidator::normalize(m.text), 2));
    }
  }
}

// The text between a note's words and the account after them keeps both in
// one column when no column gap parts them, or when the gap follows a label
// ("Lastschrift von:     DE…", "Ihre IBAN     DE…").
bool accountFollowsNote(std::u16string_view between) {
  const std::size_t gap = between.find(u"  ");
  if (gap == std::u16string_view::npos) return true;
  const std::u16string_view label = RuleText::trimHorizontal(between.substr(0, gap));
  std::u16string rest;
  for (char16_t c : between.substr(gap)) {
    if (!RuleText::isHorizontalSpace(c) && c != u':') rest.push_back(c);
  }
  return (label.empty() || label.ends_with(u':')) && (rest.empty() || upperCase(rest) == u"IBAN");
}

// Once part of the bill is paid, "amount due" and its kin give what is left,
// not the document's total.
void flagBalancesAfterPayments(std::span<const Line> lines, std::vector<Candidate>& totals) {
  const bool paid = std::any_of(lines.begin(), lines.end(), [](const Line& line) {
    return Vocabulary::priorPaymentLine().contains(line.text());
  });
  if (!paid) return;
  for (Candidate& c : totals) {
    if (c.label && Vocabulary::balanceLabel().contains(toUtf16(*c.label))) {
      c.flags.insert(ReviewReason::contextMismatch);
    }
  }
}

// A payment is never the total of a document that prints a total beside it
// ("Total 3,240.00 / Amount paid 1,000.00"); alone, as on a till receipt, it
// may be. After a withholding ("Tevkifat") the amount left to pay is less
// than the total: the gross total wins, and without one the amount to pay
// needs review.
void dropPaymentsAndNetAmounts(std::span<const Line> lines, std::vector<Candidate>& totals) {
  static const Regex payment = makeRegex(uR"((?<![\p{L}])(?:paid|payment|anzahlung|bezahlt|gezahlt|ödenen|ödeme))");
  static const Regex withholding = makeRegex(uR"(tevkifat|stopaj|withholding|withheld|einbehalt|quellensteuer)");
  auto labelled = [](const Candidate& c, const Regex& r) { return c.label && r.contains(toUtf16(*c.label)); };
  const bool gross = std::any_of(totals.begin(), totals.end(), [&](const Candidate& c) {
    return c.label && !labelled(c, payment) && !labelled(c, Vocabulary::balanceLabel());
  });
  if (gross) std::erase_if(totals, [&](const Candidate& c) { return labelled(c, payment); });
  const bool withheld =
      std::any_of(lines.begin(), lines.end(), [&](const Line& line) { return withholding.contains(line.text()); });
  if (!withheld) return;
  if (gross) {
    std::erase_if(totals, [&](const Candidate& c) { return labelled(c, Vocabulary::balanceLabel()); });
  } else {
    for (Candidate& c : totals) {
      if (labelled(c, Vocabulary::balanceLabel())) c.flags.insert(ReviewReason::contextMismatch);
    }
  }
}

// An order date is the issue date of an order confirmation; on an invoice
// that prints another date it is the day the customer ordered, wherever and
// however large it is printed.
void flagOrderDates(std::vector<Candidate>& dates) {
  auto isOrderDate = [](const Candidate& c) {
    return c.label && Vocabulary::orderDateLabel().contains(toUtf16(*c.label));
  };
  for (Candidate& c : dates) {
    if (!isOrderDate(c)) continue;
    const bool otherDate = std::any_of(dates.begin(), dates.end(), [&](const Candidate& d) {
      return !isOrderDate(d) && d.normalized != c.normalized;
    });
    if (!otherDate) continue;
    c.flags.insert(ReviewReason::contextMismatch);
    // Below every other date, so the invoice date printed beside it decides.
    c.priority = 0;
  }
}

// A due date followed on its line by another date with no label between
// ("Due 24/03/2025 and 17/04/2025") is the first of a payment schedule, not
// the one date the document is due.
bool instalmentDate(const LineScan& scan, const Candidate& due, DateOrder order) {
  const std::size_t end = due.location + due.length - scan.line().location();
  const auto& dates = scan.dates(order);
  auto next = std::partition_point(dates.begin(), dates.end(),
                                   [&](const DateParser::Match& d) { return d.range.location < end; });
  if (next == dates.end()) return false;
  const auto& starts = scan.labelStarts();
  auto label = std::upper_bound(starts.begin(), starts.end(), scan.positionOf(end));
  return label == starts.end() || *label >= scan.positionOf(next->range.location);
}

// A credit note that prints its own number or date beside an invoice's
// ("Invoice No  Credit No", "Fatura No / İade No") names the invoice it
// credits: that number and date are not the document's own, so they yield
// to its own and, alone, stay for review.
void flagCreditedInvoice(CandidateTable& candidates) {
  auto labelled = [](const Candidate& c, const Regex& r) { return c.label && r.contains(toUtf16(*c.label)); };
  std::array<std::vector<Candidate>*, 2> lists{};
  bool credit = false;
  for (std::size_t k = 0; k < lists.size(); ++k) {
    auto it = candidates.find(k == 0 ? FieldKey::documentNumber : FieldKey::issueDate);
    if (it == candidates.end()) continue;
    lists[k] = &it->second;
    credit = credit || std::any_of(it->second.begin(), it->second.end(),
                                   [&](const Candidate& c) { return labelled(c, Vocabulary::creditNoteLabel()); });
  }
  if (!credit) return;
  for (std::vector<Candidate>* list : lists) {
    if (!list) continue;
    for (Candidate& c : *list) {
      if (labelled(c, Vocabulary::creditNoteLabel()) || !labelled(c, Vocabulary::invoiceLabel())) continue;
      c.flags.insert(ReviewReason::contextMismatch);
      c.priority = 0;
    }
  }
}

// A weak due-date label inside an amount label ("Total due", "Amount due")
// names the amount, not a date: a date read after it, or below it, is when
// the receipt was paid or printed. So is a date after an amount label of at
// least its strength on the same line. A strong due-date label ("Due date",
// "Payment due") gives its own candidate.
bool dateOfAmountLine(const LabelHit& due, const std::vector<LabelHit>& hits, std::optional<std::size_t> datePosition) {
  if (due.priority >= 3) return false;
  return std::any_of(hits.begin(), hits.end(), [&](const LabelHit& h) {
    if (kindOf(h.field) != FieldKind::amount || h.priority < due.priority) return false;
    return h.labelEnd == due.labelEnd || (datePosition && h.labelEnd <= *datePosition);
  });
}

// A label inside another field's longer label ("KDV" in "KDV Matrahı",
// "VAT" in "VAT Reg No") is part of it, not a label of its own: it would
// read a value, or shift the count of a header row's labels.
void dropLabelsInsideLonger(std::vector<LabelHit>& hits, const LineScan& scan) {
  auto range = [&](const LabelHit& h) {
    const std::size_t end = scan.offsetOf(h.labelEnd);
    return std::pair(labelStart(scan, h), end);
  };
  std::vector<bool> inside(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const auto [start, end] = range(hits[i]);
    for (std::size_t j = 0; j < hits.size() && !inside[i]; ++j) {
      if (hits[j].field == hits[i].field) continue;
      const auto [outerStart, outerEnd] = range(hits[j]);
      inside[i] = outerStart <= start && end <= outerEnd && outerEnd - outerStart > end - start;
    }
  }
  std::size_t k = 0;
  std::erase_if(hits, [&](const LabelHit&) { return inside[k++]; });
}

}  // namespace

bool RuleExtractor::Account::holds(const Candidate& c) const {
  const std::size_t begin = line->location() + range.location;
  return c.sectionID == line->sectionID() && c.location >= begin && c.location < begin + range.length;
}

// An IBAN on a direct-debit note is the account the money is taken from.
// The note's words name the first IBAN after them on the line or, with none
// after, the last one before them in the same column ("IBAN … numaralı
// hesabınızdan", "… wird abgebucht"); a note that ends with a colon and
// holds no IBAN names the first one on the line below.
std::vector<RuleExtractor::Account> RuleExtractor::customerAccounts(std::span<const Line> lines) {
  std::vector<Account> customer;
  const Regex& note = Vocabulary::customerAccountLine();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    // The note's words are sought only where they could name an account.
    const bool endsWithColon = RuleText::trimHorizontal(line.text()).ends_with(u':');
    const std::vector<IBANValidator::Match> accounts = IBANValidator::findAll(line.text());
    if ((accounts.empty() && !endsWithColon) || !note.contains(line.text())) continue;
    if (accounts.empty()) {
      const Line* below = nextNonEmpty(lines, i, line);
      if (!below) continue;
      const std::vector<IBANValidator::Match> next = IBANValidator::findAll(below->text());
      if (!next.empty()) customer.push_back(Account{below, next.front().range});
      continue;
    }
    const std::u16string_view text = line.text();
    note.forEach(text, [&](const RegexMatch& m) {
      const TextRange words = m.range();
      auto after = std::find_if(accounts.begin(), accounts.end(),
                                [&](const IBANValidator::Match& a) { return a.range.location >= words.end(); });
      if (after != accounts.end() &&
          accountFollowsNote(text.substr(words.end(), after->range.location - words.end()))) {
        customer.push_back(Account{&line, after->range});
      } else if (after != accounts.begin()) {
        const TextRange before = std::prev(after)->range;
        if (before.end() <= words.location &&
            text.substr(before.end(), words.location - before.end()).find(u"  ") == std::u16string_view::npos) {
          customer.push_back(Account{&line, before});
        }
      }
      return true;
    });
  }
  return customer;
}

RuleExtractor::Output RuleExtractor::extract(std::span<const Line> lines, const std::set<FieldKey>& fields) const {
  Output out;
  // Scans of the lines a label may read from: this one and the two below.
  std::vector<std::unique_ptr<LineScan>> scans(lines.size());
  auto scanOf = [&](std::size_t j) -> const LineScan& {
    if (!scans[j]) scans[j] = std::make_unique<LineScan>(lines[j]);
    return *scans[j];
  };

  const std::vector<bool> customer = fields.contains(FieldKey::taxID) ? customerRows(lines) : std::vector<bool>();
  // A tax ID read from the customer's block may be the customer's.
  auto vouch = [&](Candidate& c, std::size_t row) {
    if (c.field == FieldKey::taxID && customer[row]) c.flags.insert(ReviewReason::contextMismatch);
  };
  // Lines of early-payment terms, found on first asking.
  std::vector<signed char> terms(lines.size(), -1);
  auto isTerms = [&](std::size_t row) {
    if (terms[row] < 0) {
      terms[row] = scanOf(row).mayBeEarlyPaymentTerms() && Vocabulary::earlyPaymentLine().contains(lines[row].text());
    }
    return terms[row] == 1;
  };
  std::vector<std::optional<std::optional<DateParser::Match>>> netDates(lines.size());
  auto netDateOf = [&](std::size_t row) -> const std::optional<DateParser::Match>& {
    if (!netDates[row]) netDates[row] = netDate(scanOf(row), dateOrder_);
    return *netDates[row];
  };
  // On such a line an amount is a discount or a discounted amount, and only
  // the net date is due.
  auto outsideTerms = [&](const Candidate& c, std::size_t row) {
    if (kindOf(c.field) != FieldKind::amount && c.field != FieldKey::dueDate) return true;
    if (!isTerms(row)) return true;
    if (c.field != FieldKey::dueDate) return false;
    const std::optional<DateParser::Match>& net = netDateOf(row);
    return net && lines[row].location() + net->range.location == c.location;
  };
  std::vector<RatedTax> rated;
  // Rows of totals, found on first asking.
  std::vector<std::optional<SummaryRow>> summaries(lines.size());
  auto summaryOf = [&](std::size_t row) -> const SummaryRow& {
    if (!summaries[row]) {
      summaries[row] = summaryRow(scanOf(row), previousNonEmpty(lines, row));
      // Under its headers, a row with another like it below is one line of
      // a table by rate ("Net  VAT  Gross" over a row per rate), not the
      // document's totals: its amounts are left to the labels.
      if (summaries[row]->detached) {
        const Line* below = nextNonEmpty(lines, row, lines[row]);
        if (below && amountRowLike(RuleText::columns(below->text()), RuleText::columns(lines[row].text()))) {
          *summaries[row] = SummaryRow{};
        }
      }
    }
    return *summaries[row];
  };
  // A label's amount in a row of totals: left to the row's own reading.
  auto outsideSummary = [&](Candidate& c, std::size_t row) {
    if (kindOf(c.field) != FieldKind::amount) return true;
    const SummaryRow& summary = summaryOf(row);
    if (!summary.isRow) return true;
    if (!summary.values.empty()) return false;
    c.flags.insert(ReviewReason::contextMismatch);
    return true;
  };

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineScan& scan = scanOf(i);
    for (const SummaryRow::Value& v : summaryOf(i).values) {
      if (!fields.contains(v.field)) continue;
      const SummaryRow& summary = summaryOf(i);
      Candidate c = RuleText::candidateAt(v.field, lines[i], v.amount->range, toUtf8(v.amount->text),
                                          AmountParser::format(v.amount->amount.value), summary.priority);
      c.currencyInToken = v.amount->amount.currency;
      if (v.amount->amount.ambiguousSeparator) c.flags.insert(ReviewReason::ambiguousNumberFormat);
      c.label = toUtf8(v.label);
      c.detached = summary.detached;
      out.candidates[v.field].push_back(std::move(c));
    }
    std::vector<LabelHit> hits;
    for (FieldKey field : kLabelledFields) {
      std::vector<LabelHit> found = LabelScanner::labels(field, scan);
      hits.insert(hits.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    dropLabelsInsideLonger(hits, scan);
    // Label ends by field kind, ascending: how many labels of a kind stand
    // before a hit, without comparing every pair of a long line's hits.
    std::array<std::vector<std::size_t>, kAllFieldKinds.size()> endsByKind;
    for (const LabelHit& h : hits) endsByKind[static_cast<std::size_t>(kindOf(h.field))].push_back(h.labelEnd);
    for (auto& ends : endsByKind) std::sort(ends.begin(), ends.end());
    for (const LabelHit& hit : hits) {
      if (!fields.contains(hit.field)) continue;
      if (std::optional<Candidate> c = value(hit, scan, hit.labelEnd, 0)) {
        if (hit.field == FieldKey::dueDate &&
            dateOfAmountLine(hit, hits, scan.positionOf(c->location - lines[i].location()))) {
          continue;
        }
        if (hit.field == FieldKey::taxAmount && itemRateNote(scan, hit)) continue;
        if (!outsideTerms(*c, i) || !outsideSummary(*c, i)) continue;
        if (hit.field == FieldKey::dueDate && !isTerms(i) && instalmentDate(scan, *c, dateOrder_)) {
          c->flags.insert(ReviewReason::contextMismatch);
        }
        c->label = toUtf8(dateLabel(scan, hit));
        vouch(*c, i);
        std::vector<Candidate>& list = out.candidates[hit.field];
        if (hit.field == FieldKey::taxAmount) {
          if (std::optional<Decimal> rate = printedRate(scan, hit, c->location - lines[i].location())) {
            rated.push_back(RatedTax{list.size(), *rate});
          }
        }
        list.push_back(std::move(*c));
        continue;
      }
      // A header row over a value row: the n-th label of a kind reads the
      // n-th value of that kind below.
      const auto& ends = endsByKind[static_cast<std::size_t>(kindOf(hit.field))];
      const auto nth = static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), hit.labelEnd) - ends.begin());
      if (hit.field == FieldKey::dueDate && dateOfAmountLine(hit, hits, std::nullopt)) continue;
      // A tax line that printed only its base has no tax to read below.
      if (hit.field == FieldKey::taxAmount && monetaryAmounts(scan, scan.offsetOf(hit.labelEnd), true).base) continue;
      // An amount's word heading a column of an items table ("Description
      // Qty  Unit price  Total") names each item's amount, never the document's.
      if (kindOf(hit.field) == FieldKind::amount && Vocabulary::itemsHeaderWord().contains(lines[i].text())) continue;
      const Line* below = nextNonEmpty(lines, i, lines[i]);
      if (!below) continue;
      const std::size_t j = static_cast<std::size_t>(below - lines.data());
      // Under a tax header, a row that prints a rate is an item's row of a
      // table with a rate column: its amounts are the item's, not the tax.
      if (hit.field == FieldKey::taxAmount && RuleText::taxRate(lines[j].text())) continue;
      // In a header table of as many columns as the row below, a number or
      // date label reads its own column.
      std::optional<Candidate> c;
      bool ownColumn = false;
      if (kindOf(hit.field) == FieldKind::identifier || kindOf(hit.field) == FieldKind::date) {
        const auto& labelColumns = scan.columns();
        const auto& valueColumns = scanOf(j).columns();
        const std::optional<std::size_t> k =
            labelColumns.size() >= 2 && labelColumns.size() == valueColumns.size()
                ? columnOf(labelColumns, lines[i].text(), labelStart(scan, hit))
                : std::nullopt;
        if (k) {
          const std::u16string_view column = valueColumns[*k];
          const std::size_t start = static_cast<std::size_t>(column.data() - lines[j].text().data());
          c = value(hit, scanOf(j), scanOf(j).positionOf(start), 0);
          ownColumn = c && c->location + c->length <= lines[j].location() + start + column.size();
          if (!ownColumn) c.reset();
        }
      }
      if (!ownColumn) c = value(hit, scanOf(j), 0, nth);
      if (c) {
        // A value behind a label of its own line below ("Due date: 13 April
        // 2024" under a "Date:" whose value was cut off) is that label's.
        const auto& ownLabels = scanOf(j).labelStarts();
        if (!ownLabels.empty() && ownLabels.front() < scanOf(j).positionOf(c->location - lines[j].location())) {
          continue;
        }
        if (!outsideTerms(*c, j) || !outsideSummary(*c, j)) continue;
        c->label = toUtf8(dateLabel(scan, hit));
        c->detached = true;
        vouch(*c, j);
        // More values below than labels above: an unlabelled column (a unit
        // price beside "Tax" and "Total") shifts the n-th value off its label.
        if (!ownColumn && valuesOfKind(scanOf(j), kindOf(hit.field), dateOrder_) > ends.size()) {
          c->flags.insert(ReviewReason::contextMismatch);
        }
        out.candidates[hit.field].push_back(std::move(*c));
      }
    }
    // Terms without a due-date label still name the net date.
    if (fields.contains(FieldKey::dueDate) && isTerms(i)) {
      if (const std::optional<DateParser::Match>& net = netDateOf(i)) {
        Candidate c = RuleText::candidateAt(FieldKey::dueDate, lines[i], net->range, toUtf8(net->text),
                                            net->date.iso(), kTermsPriority);
        if (net->date.ambiguous) c.flags.insert(ReviewReason::ambiguousDate);
        if (std::optional<RegexMatch> m = Vocabulary::earlyPaymentLine().search(lines[i].text())) {
          c.label = toUtf8(m->view(lines[i].text()));
        }
        out.candidates[FieldKey::dueDate].push_back(std::move(c));
      }
    }
    collectAuxAmounts(scan, out.auxAmounts);
    scans[i].reset();
  }
  if (fields.contains(FieldKey::totalAmount)) {
    subtotalsBeforeTax(lines, out.candidates, fields.contains(FieldKey::subtotal), out.provedSubtotals);
  }
  sumTaxesPerRate(out.candidates, rated, out.auxAmounts);

  if (fields.contains(FieldKey::issueDate) && !out.candidates.contains(FieldKey::issueDate)) {
    if (std::optional<Candidate> c = issueDateFallback(lines, dateOrder_)) {
      out.candidates[FieldKey::issueDate].push_back(std::move(*c));
    }
  }
  if (auto it = out.candidates.find(FieldKey::issueDate); it != out.candidates.end()) {
    flagOrderDates(it->second);
  }
  flagCreditedInvoice(out.candidates);
  if (auto it = out.candidates.find(FieldKey::totalAmount); it != out.candidates.end()) {
    flagBalancesAfterPayments(lines, it->second);
    dropPaymentsAndNetAmounts(lines, it->second);
    if (it->second.empty()) out.candidates.erase(it);
  }
  if (fields.contains(FieldKey::iban)) {
    std::vector<Candidate>& ibans = out.candidates[FieldKey::iban];
    addUnlabelledIBANs(lines, ibans);
    // The customer's account is never the vendor's, whatever other accounts the page prints.
    const std::vector<Account> debited = customerAccounts(lines);
    std::erase_if(ibans, [&](const Candidate& c) {
      return std::any_of(debited.begin(), debited.end(), [&](const Account& a) { return a.holds(c); });
    });
    if (ibans.empty()) out.candidates.erase(FieldKey::iban);
  }
  return out;
}

std::optional<Candidate> RuleExtractor::value(const LabelHit& hit, const LineScan& scan, std::size_t after,
                                              std::size_t nth) const {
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
        return identifierCandidate(hit, m->str(rest, 1), line, range);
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
      const auto& dates = scan.dates(dateOrder_);
      auto first = std::partition_point(dates.begin(), dates.end(),
                                        [&](const DateParser::Match& d) { return d.range.location < from; });
      if (static_cast<std::size_t>(dates.end() - first) <= nth) return std::nullopt;
      const DateParser::Match& d = first[static_cast<std::ptrdiff_t>(nth)];
      Candidate c = at(d.range, toUtf8(d.text), d.date.iso());
      if (d.date.ambiguous) c.flags.insert(ReviewReason::ambiguousDate);
      return c;
    }

    case FieldKind::amount: {
      const LineAmounts found = monetaryAmounts(scan, from, hit.field == FieldKey::taxAmount);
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
      return at(TextRange{location, token.size()}, toUtf8(token), *code);
    }

    case FieldKind::iban: {
      std::vector<IBANValidator::Match> found = IBANValidator::findAll(rest);
      if (found.empty()) return std::nullopt;
      const std::u16string& token = found.front().text;
      const std::size_t location = text.find(token, from);
      if (location == std::u16string::npos) return std::nullopt;
      return at(TextRange{location, token.size()}, toUtf8(token), IBANValidator::normalize(token));
    }

    case FieldKind::taxID: {
      // The number stands in the label's own column: past the next column
      // gap lie other columns' numbers ("Tax ID: 27-2493611    Account:
      // 9254355315").
      const std::size_t opened = rest.find_first_not_of(u" \t:#.");
      const std::size_t gap = opened == std::u16string_view::npos ? rest.size() : rest.find(u"  ", opened);
      std::optional<RegexMatch> m = taxIDRegex().search(rest.substr(0, std::min(gap, rest.size())));
      if (!m || !m->matched(1)) return std::nullopt;
      const std::u16string token = m->str(rest, 1);
      const std::size_t location = text.find(token, from);
      if (location == std::u16string::npos) return std::nullopt;
      const std::u16string_view trimmed = RuleText::trimHorizontal(token);
      return at(TextRange{location, token.size()}, toUtf8(trimmed), TaxIDValidator::normalize(trimmed));
    }
  }
  return std::nullopt;
}

}  // namespace velbro
