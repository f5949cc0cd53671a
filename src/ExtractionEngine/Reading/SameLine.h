// Reads a label's value on the label's own line ("Invoice date: 14.03.2025",
// "MwSt. 7 %  14,00"), and the judgements that belong to such a reading: a
// tax noted on an item, a date on an amount's line, a reading left to the
// line's terms or row of totals, the first date of a payment schedule, the
// rate a tax line prints. Works on one run's LineReadings, on that run's
// thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Reading/LabelValues.h"
#include "VelbroCore/Decimal.h"

#include <cstddef>
#include <optional>

namespace velbro {

class CustomerNumbers;
class LineReadings;

namespace SameLine {

struct Reading {
  // The line holds a value of the hit's kind after its label, taken or not;
  // without one the label may head a value below (HeaderGrid).
  bool found = false;
  std::optional<Candidate> candidate;
  // The rate the tax line of a tax candidate prints.
  std::optional<Decimal> rate;
};

Reading read(const LabelScanner::LabelHit& hit, const LineLabels& labels, std::size_t row, LineReadings& rows,
             const CustomerNumbers& customer);

}  // namespace SameLine
}  // namespace velbro
