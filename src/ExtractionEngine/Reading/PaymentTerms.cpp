/*
 * Recognises early-payment lines, finds their net date, and decides which label candidates may
 * stand on them. netDate looks for a net word within kRateReach characters before each date, or
 * right after it, and takes the first date that fits. leavesToLabel and read use the facts cached
 * in LineReadings instead of scanning the line again.
 */
#include "ExtractionEngine/Reading/PaymentTerms.h"

#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/Reading/LineReadings.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"

#include <algorithm>

namespace velbro::PaymentTerms {
namespace {

// A net date read from early-payment terms: weaker than a due-date label.
constexpr int kTermsPriority = 2;

}  // namespace

bool isTermsLine(const LineScan& scan) {
  return scan.mayBeEarlyPaymentTerms() && Vocabulary::earlyPaymentLine().contains(scan.line().text());
}

std::optional<DateParser::Match> netDate(const LineScan& scan, DateOrder order) {
  static const Regex netBefore = makeRegex(
      uR"((?<![\p{L}])(?:netto|net|rein|ohne\s*abzug)\s*(?:amount|betrag|tutar|vade)?\s*(?:bis|by|until|on|am|zum|due|fällig)?\s*(?:zum|am|on)?\s*[:,]?\s*$)");
  // Not a net word that opens the next date's clause ("14.03.2025, netto bis 28.03.2025").
  static const Regex netAfter =
      makeRegex(uR"(^\s*,?\s*(?:netto|net|rein|ohne\s*abzug)(?![\p{L}])(?![\s\p{L}:]*\d))");
  const std::u16string_view text = scan.line().text();
  std::size_t previousEnd = 0;
  for (const DateParser::Match& d : scan.dates(order)) {
    const std::size_t reach = LineParts::kRateReach;
    // The window before a date starts no earlier than the previous date's end, so a net word from
    // an earlier date's clause is not counted twice: a date at offset 60 after one ending at 30
    // looks at 30..60, not at 20..60.
    const std::size_t from = std::max(previousEnd, d.range.location > reach ? d.range.location - reach : 0);
    if (netBefore.contains(text.substr(from, d.range.location - from)) ||
        netAfter.contains(text.substr(d.range.end(), reach))) {
      return d;
    }
    previousEnd = d.range.end();
  }
  return std::nullopt;
}

bool leavesToLabel(const Candidate& c, LineReadings& rows, std::size_t row) {
  // Only amounts and due dates are judged here; candidates of other fields stand whatever the line
  // holds.
  if (kindOf(c.field) != FieldKind::amount && c.field != FieldKey::dueDate) return true;
  if (!rows.isTerms(row)) return true;
  if (c.field != FieldKey::dueDate) return false;
  const std::optional<DateParser::Match>& net = rows.netDate(row);
  // A due date stands only when its document position, the line's start plus the net date's offset
  // in the line, equals the candidate's location.
  return net && rows.line(row).location() + net->range.location == c.location;
}

void read(LineReadings& rows, std::size_t row, const std::set<FieldKey>& fields, CandidateTable& candidates) {
  // Terms without a due-date label still name the net date.
  if (!fields.contains(FieldKey::dueDate) || !rows.isTerms(row)) return;
  const std::optional<DateParser::Match>& net = rows.netDate(row);
  if (!net) return;
  const Line& line = rows.line(row);
  Candidate c = RuleText::candidateAt(FieldKey::dueDate, line, net->range, toUtf8(net->text), net->date.iso(),
                                      kTermsPriority);
  if (net->date.ambiguous) c.flags.insert(ReviewReason::ambiguousDate);
  // When the terms pattern is found, its matched words become the candidate's label.
  if (std::optional<RegexMatch> m = Vocabulary::earlyPaymentLine().search(line.text())) {
    c.label = toUtf8(m->view(line.text()));
  }
  candidates[FieldKey::dueDate].push_back(std::move(c));
}

}  // namespace velbro::PaymentTerms
