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
#include <span>
#include <string_view>
#include <vector>

namespace velbro {

class Line;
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

// A till's table by rate below its total ("MwSt  Netto  Steuer  Brutto"
// over "A 20 %  2,50  0,50  3,00" and "B 10 %  6,10  0,61  6,71"): each row
// adds up and its tax is its rate of its net, and the gross cells add up to
// a total read apart from it. Where no label outside the table read a tax
// or a net, its tax and net cells add up to the document's tax and subtotal.
void readTableByRate(std::span<const Line> lines, const std::set<FieldKey>& fields, CandidateTable& candidates);

// Whether a label's candidate read from the line is its own: not an amount
// in a row of totals, which is left to the row's reading. An amount of a row
// whose fields are not plain stays the label's, for review.
bool leavesToLabel(Candidate& c, LineReadings& rows, std::size_t row);

// Whether the line's monetary amounts at `a` and `b` are a net and a tax
// and the one at `sum` their gross, by the words that name them: each
// amount's own words on the line ("Net 29,92  VAT 5,98  Gross 35,90"),
// the headers above the row (over the rows of a table by rate too), or a
// legend below it. Amounts that only add up may be goods, freight and
// their total.
bool namesNetTaxGross(std::span<const Line> lines, std::size_t row, const std::vector<AmountParser::Match>& amounts,
                      std::size_t a, std::size_t b, std::size_t sum);

}  // namespace SummaryRows
}  // namespace velbro
