// The labels of one line that may announce values, and the value of a
// label's field kind in a line (its own, or a row below it): the shared
// ground of the readers of a label's value on its line (SameLine) and below
// it (HeaderGrid). Pure functions; any thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/LineScan.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/FieldSchema.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velbro {

struct LineLabels {
  // Every labelled field's hits, field by field, without the labels inside
  // another field's longer label.
  std::vector<LabelScanner::LabelHit> hits;
  // Label ends by field kind, ascending: how many labels of a kind stand
  // before a hit, without comparing every pair of a long line's hits.
  std::array<std::vector<std::size_t>, kAllFieldKinds.size()> endsByKind;

  const std::vector<std::size_t>& endsOf(FieldKind kind) const { return endsByKind[static_cast<std::size_t>(kind)]; }
};

namespace LabelValues {

LineLabels labelsOf(const LineScan& scan);

// The value of the hit's field kind in the line at or after a grapheme
// position, the n-th of its kind where that applies; label left absent.
std::optional<Candidate> valueAt(const LabelScanner::LabelHit& hit, const LineScan& scan, std::size_t after,
                                 std::size_t nth, DateOrder order);

// The label a candidate carries: a date label after a dispatch word of its
// column ("Dispatch date", "Lieferschein-Datum") is named with that word, so
// that it reads as the day the goods left rather than the invoice's date.
std::u16string dateLabel(const LineScan& scan, const LabelScanner::LabelHit& hit);

// A weak due-date label inside an amount label ("Total due", "Amount due")
// names the amount, not a date: a date read after it, or below it, is when
// the receipt was paid or printed. So is a date after an amount label of at
// least its strength on the same line. A strong due-date label ("Due date",
// "Payment due") gives its own candidate.
bool dateOfAmountLine(const LabelScanner::LabelHit& due, const std::vector<LabelScanner::LabelHit>& hits,
                      std::optional<std::size_t> datePosition);

}  // namespace LabelValues
}  // namespace velbro
