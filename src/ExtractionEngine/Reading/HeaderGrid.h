// Reads a label's value from the row below it, when the label's own line
// holds none: a header row over a value row, where the n-th label of a kind
// reads the n-th value of that kind below, or in a header table of as many
// columns as the row below, a number or date label reads its own column.
// Works on one run's LineReadings, on that run's thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Reading/LabelValues.h"

#include <cstddef>
#include <optional>

namespace velbro {

class CustomerNumbers;
class LineReadings;

namespace HeaderGrid {

std::optional<Candidate> read(const LabelScanner::LabelHit& hit, const LineLabels& labels, std::size_t row,
                              LineReadings& rows, const CustomerNumbers& customer);

}  // namespace HeaderGrid
}  // namespace velbro
