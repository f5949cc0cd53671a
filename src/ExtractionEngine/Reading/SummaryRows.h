// Reads a row of totals: amounts only, opened by a totals word or standing
// under a row of summary column headers ("Summe  5.928,00  1.185,60
// 7.113,60" under "Netto  USt  Brutto"). Its amounts are read by the names
// of their columns (headers above, or a legend below: "(goods, delivery,
// amount payable)"), a shipping column as the shipping charge, or, with no
// names, as subtotal, tax and total when the first two add up to the third;
// a label's reading of such a row (the first amount after "Summe") is never
// taken, and where the row's fields are not plain it needs review. Works on one run's LineReadings, on that run's thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/RuleExtractor.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/FieldSchema.h"

#include <cstddef>
#include <set>
#include <string_view>
#include <vector>

namespace velbro {

class LineReadings;

struct SummaryRow {
  struct Value {
    FieldKey field;
    const AmountParser::Match* amount;
    std::u16string_view label;
  };
  bool isRow = false;
  std::vector<Value> values;  // empty when the row's fields are not plain
  std::vector<const AmountParser::Match*> shipping;  // columns named as a shipping charge
  int priority = 0;
  bool detached = false;
};

namespace SummaryRows {

// The row of totals the line is; not a row when it is none. Cached by
// LineReadings::summary, which is what readers ask.
SummaryRow rowAt(LineReadings& rows, std::size_t row);

// The requested fields' candidates of the line's row of totals, and its
// shipping charge.
void read(LineReadings& rows, std::size_t row, const std::set<FieldKey>& fields, CandidateTable& candidates,
          AuxAmounts& aux);

// Whether a label's candidate read from the line is its own: not an amount
// in a row of totals, which is left to the row's reading. An amount of a row
// whose fields are not plain stays the label's, for review.
bool leavesToLabel(Candidate& c, LineReadings& rows, std::size_t row);

}  // namespace SummaryRows
}  // namespace velbro
