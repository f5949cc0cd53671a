#include "ExtractionEngine/Reading/DocumentAmounts.h"

#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Amounts.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace velbro::DocumentAmounts {
namespace {

// How many lines with text below a total are looked at for its tax and the
// amount that adds it.
constexpr std::size_t kLaterTotalReach = 4;

// The line a candidate stands on, found within its own section's rows.
class SectionRows {
 public:
  explicit SectionRows(std::span<const Line> lines) : lines_(lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto [entry, added] = rows_.try_emplace(lines[i].sectionID(), i, i + 1);
      if (!added) entry->second.second = i + 1;
    }
  }

  std::optional<std::size_t> rowOf(const Candidate& c) const {
    auto s = rows_.find(c.sectionID);
    if (s == rows_.end()) return std::nullopt;
    const auto first = lines_.begin() + static_cast<std::ptrdiff_t>(s->second.first);
    const auto last = lines_.begin() + static_cast<std::ptrdiff_t>(s->second.second);
    auto after = std::upper_bound(first, last, c.location,
                                  [](std::size_t location, const Line& l) { return location < l.location(); });
    if (after == first) return std::nullopt;
    return static_cast<std::size_t>(after - lines_.begin()) - 1;
  }

 private:
  std::span<const Line> lines_;
  std::map<std::string, std::pair<std::size_t, std::size_t>> rows_;
};

// The value the decision would take of a field: its first strongest reading.
std::optional<Decimal> strongest(const CandidateTable& candidates, FieldKey field) {
  auto f = candidates.find(field);
  if (f == candidates.end() || f->second.empty()) return std::nullopt;
  const Candidate* best = &f->second.front();
  for (const Candidate& c : f->second) {
    if (c.priority > best->priority) best = &c;
  }
  return Decimal::parse(best->normalized);
}

// A reckoned amount written in the decimal separator of the printed one it stands for.
std::string writtenAs(const std::string& printed, const Decimal& value) {
  std::string raw = AmountParser::format(value);
  const std::size_t separator = printed.find_last_of(".,");
  if (separator != std::string::npos && printed[separator] == ',') std::replace(raw.begin(), raw.end(), '.', ',');
  return raw;
}

}  // namespace

void collectAux(const LineScan& scan, AuxAmounts& aux) {
  for (std::size_t i = 0; i < Vocabulary::aux().size(); ++i) {
    const auto& [field, rule] = Vocabulary::aux()[i];
    if (!scan.mayMatchAux(i)) continue;
    std::optional<RegexMatch> m = rule.regex.search(scan.line().text());
    if (!m) continue;
    for (const auto& amount : scan.amounts()) {
      if (amount.range.location < m->range().end() || !amount.looksMonetary) continue;
      // A rounding keeps its sign: it moves the gross either way.
      aux[field].push_back(field == AuxField::rounding ? amount.amount.value : amount.amount.value.abs());
      break;
    }
  }
}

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
  summed.raw = writtenAs(first.raw, sum);
  if (last.sectionID == first.sectionID && last.location > first.location) {
    summed.length = last.location + last.length - first.location;
  }
  summed.priority = priority;
  for (const RatedTax& r : rated) {
    const Candidate& c = taxes[r.index];
    summed.flags.insert(c.flags.begin(), c.flags.end());
    if (c.currencyInToken != first.currencyInToken) summed.currencyInToken.reset();
  }
  const std::optional<Decimal> subtotal = strongest(candidates, FieldKey::subtotal),
                              total = strongest(candidates, FieldKey::totalAmount);
  const bool adds = subtotal && total && FieldDecider::addsUp(*subtotal, sum, aux, std::span(&*total, 1));
  if (!adds) summed.flags.insert(ReviewReason::contextMismatch);
  dropRated();
  taxes.push_back(std::move(summed));
}

void subtotalsBeforeTax(std::span<const Line> lines, CandidateTable& candidates, bool wantSubtotal,
                        std::vector<Decimal>& provedSubtotals) {
  const bool listed = candidates.contains(FieldKey::totalAmount);
  std::vector<Candidate>& totals = candidates[FieldKey::totalAmount];
  const SectionRows sectionRows(lines);
  auto rowOf = [&](const Candidate& c) { return sectionRows.rowOf(c); };
  std::vector<Candidate> later;
  // Whether an amount below `net`, past tax lines, adds them to it: that
  // amount is then a total to review, read with the given priority.
  auto addsBelow = [&](const Candidate& net, int priority) {
    const std::optional<std::size_t> row = rowOf(net);
    const std::optional<Decimal> value = Decimal::parse(net.normalized);
    if (!row || !value) return false;
    Decimal taxes;
    bool taxed = false;
    std::size_t seen = 0;
    for (std::size_t j = *row + 1; j < lines.size() && seen < kLaterTotalReach; ++j) {
      if (lines[j].sectionID() != net.sectionID) break;
      if (RuleText::trimHorizontal(lines[j].text()).empty()) continue;
      // A total before a withholding is the gross: what follows is less.
      if (Vocabulary::withholdingLine().contains(lines[j].text())) break;
      ++seen;
      const LineScan scan(lines[j]);
      const LineParts::LineAmounts found = LineParts::monetaryAmounts(scan, 0, true);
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
      if (!adds) return false;
      provedSubtotals.push_back(*value);
      const AmountParser::Match& a = *found.amounts.back();
      Candidate c = RuleText::candidateAt(FieldKey::totalAmount, lines[j], a.range, toUtf8(a.text),
                                          AmountParser::format(a.amount.value), priority);
      c.currencyInToken = a.amount.currency;
      c.flags.insert(ReviewReason::contextMismatch);
      later.push_back(std::move(c));
      return true;
    }
    return false;
  };
  std::vector<std::size_t> demoted;
  for (std::size_t k = 0; k < totals.size(); ++k) {
    if (addsBelow(totals[k], totals[k].priority)) demoted.push_back(k);
  }
  // A net read under a total's label that a word after it qualifies
  // ("Toplam Tutar (KDV Hariç)") is no total, but the amount adding the
  // taxes below it is one to review, as below a "total" the taxes prove a net.
  if (auto subtotals = candidates.find(FieldKey::subtotal); subtotals != candidates.end()) {
    for (Candidate& net : subtotals->second) {
      const std::optional<std::size_t> row = rowOf(net);
      if (!row) continue;
      const std::optional<int> priority = LabelScanner::netTotalPriority(LineScan(lines[*row]));
      // Proved, the net ranks as the total's label it stands under.
      if (priority && addsBelow(net, *priority)) net.priority = std::max(net.priority, *priority);
    }
  }
  if (later.empty()) {
    if (!listed) candidates.erase(FieldKey::totalAmount);
    return;
  }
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

void subtotalFromTaxBase(std::span<const Line> lines, CandidateTable& candidates, const AuxAmounts& aux) {
  if (auto s = candidates.find(FieldKey::subtotal); s != candidates.end() && !s->second.empty()) return;
  const bool adjusted = std::any_of(aux.begin(), aux.end(), [](const auto& entry) {
    return std::any_of(entry.second.begin(), entry.second.end(), [](const Decimal& d) { return !d.isZero(); });
  });
  auto taxes = candidates.find(FieldKey::taxAmount);
  auto totals = candidates.find(FieldKey::totalAmount);
  if (adjusted || taxes == candidates.end() || taxes->second.empty() || totals == candidates.end()) return;
  const SectionRows rows(lines);
  std::optional<std::size_t> taxRow;
  for (const Candidate& t : taxes->second) {
    const std::optional<std::size_t> row = rows.rowOf(t);
    if (!row || !t.flags.empty() || (taxRow && *taxRow != *row)) return;
    taxRow = row;
  }
  // The total the decision would take: the first of the strongest.
  const Candidate* total = nullptr;
  for (const Candidate& c : totals->second) {
    if (!total || c.priority > total->priority) total = &c;
  }
  const std::optional<std::size_t> totalRow = total ? rows.rowOf(*total) : std::nullopt;
  if (!totalRow || *totalRow <= *taxRow || lines[*totalRow].sectionID() != lines[*taxRow].sectionID()) return;
  for (std::size_t j = *taxRow + 1; j < *totalRow; ++j) {
    if (!LineParts::monetaryAmounts(LineScan(lines[j]), 0, false).amounts.empty()) return;
  }
  // A recognised line's base and tax may share one misreading: printed text only.
  if (lines[*taxRow].origin() == TextOrigin::ocr) return;
  const LineScan scan(lines[*taxRow]);
  const LineParts::LineAmounts found = LineParts::monetaryAmounts(scan, 0, true);
  if (found.bases.size() != 1 || found.amounts.empty()) return;
  const AmountParser::Match& a = *found.bases.front();
  if (a.amount.value.isZero()) return;
  // A lone amount right above the tax line that is not its base may be a
  // charge no word names as freight ("Taşıma  1420,43"): the base is then
  // more than the goods' net.
  if (const Line* above = LineParts::previousNonEmpty(lines, *taxRow)) {
    const LineParts::LineAmounts shown = LineParts::monetaryAmounts(LineScan(*above), 0, false);
    if (shown.amounts.size() == 1 && shown.amounts.front()->amount.value.abs() != a.amount.value.abs()) return;
  }
  Candidate c = RuleText::candidateAt(FieldKey::subtotal, lines[*taxRow], a.range, toUtf8(a.text),
                                      AmountParser::format(a.amount.value), 1);
  c.currencyInToken = a.amount.currency;
  if (a.amount.ambiguousSeparator) c.flags.insert(ReviewReason::ambiguousNumberFormat);
  candidates[FieldKey::subtotal].push_back(std::move(c));
}

void grossBeforeWithholding(std::span<const Line> lines, CandidateTable& candidates, const AuxAmounts& aux) {
  auto totals = candidates.find(FieldKey::totalAmount);
  if (totals == candidates.end() || totals->second.empty()) return;
  // Every total read is the one amount left to pay.
  const std::string left = totals->second.front().normalized;
  if (std::any_of(totals->second.begin(), totals->second.end(),
                  [&](const Candidate& c) { return c.normalized != left; })) {
    return;
  }
  const Candidate& pay = totals->second.back();
  const SectionRows rows(lines);
  const std::optional<std::size_t> payRow = rows.rowOf(pay);
  const std::optional<Decimal> paid = Decimal::parse(left);
  if (!payRow || !paid || paid->isNegative() || paid->isZero()) return;
  // One withholding line with its amount, above the amount to pay on its page.
  std::optional<std::size_t> heldRow;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (!Vocabulary::withholdingLine().contains(lines[j].text())) continue;
    if (heldRow || lines[j].sectionID() != pay.sectionID || j >= *payRow) return;
    heldRow = j;
  }
  if (!heldRow) return;
  const LineParts::LineAmounts held = LineParts::monetaryAmounts(LineScan(lines[*heldRow]), 0, false);
  if (held.amounts.size() != 1) return;
  const AmountParser::Match& withheld = *held.amounts.front();
  const std::optional<Decimal> gross = Decimal::add(*paid, withheld.amount.value.abs());
  const std::optional<Decimal> subtotal = strongest(candidates, FieldKey::subtotal);
  const std::optional<Decimal> tax = strongest(candidates, FieldKey::taxAmount);
  if (!gross || !subtotal || !tax || subtotal->isNegative() || tax->isNegative() || tax->isZero()) return;
  if (!FieldDecider::addsUp(*subtotal, *tax, aux, std::span(&*gross, 1), nullptr, true)) return;
  // The gross stands for the withholding and the amount left together.
  Candidate c = pay;
  c.normalized = AmountParser::format(*gross);
  c.raw = writtenAs(pay.raw, *gross);
  c.label.reset();
  const std::size_t from = lines[*heldRow].location() + withheld.range.location;
  c.length = pay.location + pay.length - from;
  c.location = from;
  totals->second = {std::move(c)};
}

void cardChargeAsTotal(std::span<const Line> lines, CandidateTable& candidates) {
  if (auto t = candidates.find(FieldKey::totalAmount); t != candidates.end() && !t->second.empty()) return;
  const auto& [given, change, card] = Vocabulary::tenderWords();
  std::optional<Candidate> charge;
  for (const Line& line : lines) {
    const std::u16string& text = line.text();
    if (!given.contains(text) && !change.contains(text) && !card.contains(text)) continue;
    const LineScan scan(line);
    const LineParts::LineAmounts found = LineParts::monetaryAmounts(scan, 0, false);
    if (found.amounts.empty()) continue;
    // Cash beside the card, or a second card, pays part each: neither is the whole.
    if (!card.contains(text) || given.contains(text) || change.contains(text) || found.amounts.size() != 1) return;
    const AmountParser::Match& a = *found.amounts.front();
    if (a.amount.value.isNegative() || a.amount.value.isZero()) return;
    const std::string value = AmountParser::format(a.amount.value);
    if (charge && charge->normalized != value) return;
    if (charge) continue;
    charge = RuleText::candidateAt(FieldKey::totalAmount, line, a.range, toUtf8(a.text), value, 1);
    charge->currencyInToken = a.amount.currency;
  }
  if (charge) candidates[FieldKey::totalAmount].push_back(std::move(*charge));
}

}  // namespace velbro::DocumentAmounts
