/*
 * Each per-line fact is worked out on first request and then cached, so a row asked about many
 * times is computed once. Scans are held by pointer so that release can free them, while the
 * yes/no tests, net dates and summaries stay cached for the rest of the run.
 */
#include "ExtractionEngine/Reading/LineReadings.h"

#include "ExtractionEngine/Reading/PaymentTerms.h"
#include "ExtractionEngine/Vocabulary.h"

namespace velbro {

// Every cache starts empty with one slot per line: -1 for the two yes/no tests, disengaged
// optionals for the rest.
LineReadings::LineReadings(std::span<const Line> lines, DateOrder order)
    : lines_(lines),
      order_(order),
      scans_(lines.size()),
      terms_(lines.size(), -1),
      itemsHeaders_(lines.size(), -1),
      netDates_(lines.size()),
      summaries_(lines.size()) {}

const LineScan& LineReadings::scan(std::size_t row) {
  if (!scans_[row]) scans_[row] = std::make_unique<LineScan>(lines_[row]);
  return *scans_[row];
}

bool LineReadings::isTerms(std::size_t row) {
  if (terms_[row] < 0) terms_[row] = PaymentTerms::isTermsLine(scan(row));
  return terms_[row] == 1;
}

bool LineReadings::isItemsHeader(std::size_t row) {
  if (itemsHeaders_[row] < 0) itemsHeaders_[row] = Vocabulary::itemsHeaderWord().contains(lines_[row].text());
  return itemsHeaders_[row] == 1;
}

// The outer optional records that the line was asked about, so a line without a net date is not
// searched again.
const std::optional<DateParser::Match>& LineReadings::netDate(std::size_t row) {
  if (!netDates_[row]) netDates_[row] = PaymentTerms::netDate(scan(row), order_);
  return *netDates_[row];
}

const SummaryRow& LineReadings::summary(std::size_t row) {
  if (!summaries_[row]) summaries_[row] = SummaryRows::rowAt(*this, row);
  return *summaries_[row];
}

}  // namespace velbro
