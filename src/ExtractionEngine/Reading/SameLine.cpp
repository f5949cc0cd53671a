#include "ExtractionEngine/Reading/SameLine.h"

#include "ExtractionEngine/Reading/CustomerNumbers.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/Reading/LineReadings.h"
#include "ExtractionEngine/Reading/PaymentTerms.h"
#include "ExtractionEngine/Reading/SummaryRows.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"

#include <algorithm>

namespace velbro::SameLine {
namespace {

using LabelScanner::LabelHit;

// A tax label in brackets after an item's description ("Fachbücher (7 %
// MwSt.)  200,00") notes the item's rate: the amount is the item's.
bool itemRateNote(const LineScan& scan, const LabelHit& hit) {
  const std::u16string_view before = LineParts::columnPrefix(scan, hit);
  const std::size_t open = before.rfind(u'(');
  return open != std::u16string_view::npos && before.find(u')', open) == std::u16string_view::npos &&
         RuleText::letterCount(before.substr(0, open)) > 0;
}

// The rate a tax line prints in its label's column near the label and
// before the tax ("MwSt. 7 % auf 200,00", "KDV %10", "zzgl. 19 % USt").
std::optional<Decimal> printedRate(const LineScan& scan, const LabelHit& hit, std::size_t valueOffset) {
  constexpr std::size_t reach = LineParts::kRateReach;
  const std::u16string_view text = scan.line().text();
  const std::size_t start = LineParts::labelStart(scan, hit);
  const std::size_t from = std::max(scan.columnStart(start), start > reach ? start - reach : 0);
  const std::size_t to = std::min(valueOffset, scan.offsetOf(hit.labelEnd) + reach);
  if (to <= from) return std::nullopt;
  return RuleText::taxRate(text.substr(from, to - from));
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

}  // namespace

Reading read(const LabelHit& hit, const LineLabels& labels, std::size_t row, LineReadings& rows,
             const CustomerNumbers& customer) {
  const LineScan& scan = rows.scan(row);
  const Line& line = rows.line(row);
  Reading out;
  std::optional<Candidate> c = LabelValues::valueAt(hit, scan, hit.labelEnd, 0, rows.dateOrder());
  if (!c) return out;
  out.found = true;
  if (hit.field == FieldKey::dueDate &&
      (LabelValues::dateOfAmountLine(hit, labels.hits, scan.positionOf(c->location - line.location())) ||
       Vocabulary::nextInstalmentLine().contains(line.text()))) {
    return out;
  }
  if (hit.field == FieldKey::taxAmount &&
      (itemRateNote(scan, hit) || Vocabulary::withholdingLine().contains(line.text()) ||
       Vocabulary::reverseChargeLine().contains(line.text()))) {
    return out;
  }
  if (!PaymentTerms::leavesToLabel(*c, rows, row) || !SummaryRows::leavesToLabel(*c, rows, row)) return out;
  if (hit.field == FieldKey::dueDate && !rows.isTerms(row) && instalmentDate(scan, *c, rows.dateOrder())) {
    c->flags.insert(ReviewReason::contextMismatch);
  }
  c->label = toUtf8(LabelValues::dateLabel(scan, hit));
  if (!customer.vet(*c, row)) return out;
  if (hit.field == FieldKey::taxAmount) out.rate = printedRate(scan, hit, c->location - line.location());
  out.candidate = std::move(c);
  return out;
}

}  // namespace velbro::SameLine
