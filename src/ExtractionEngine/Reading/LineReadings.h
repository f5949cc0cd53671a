// What the readers of candidates learn about one document's lines, each
// piece made on first asking and then shared: a line's scan (its amounts,
// dates, labels and columns), whether it holds early-payment terms and
// their net date, and whether it is a row of totals. A label reads from its
// own line and the two below, so a scan is kept from its first use until
// its line has been read and released.
//
// One LineReadings belongs to one extraction run and one thread; it borrows
// the lines, which must outlive it.
#pragma once

#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/Reading/SummaryRows.h"
#include "VelbroCore/Dates.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velbro {

class LineReadings {
 public:
  LineReadings(std::span<const Line> lines, DateOrder order);
  LineReadings(const LineReadings&) = delete;
  LineReadings& operator=(const LineReadings&) = delete;

  std::span<const Line> lines() const { return lines_; }
  const Line& line(std::size_t row) const { return lines_[row]; }
  DateOrder dateOrder() const { return order_; }

  const LineScan& scan(std::size_t row);
  // Frees a read line's scan; the facts below stay.
  void release(std::size_t row) { scans_[row].reset(); }

  // A line of early-payment terms (PaymentTerms::isTermsLine).
  bool isTerms(std::size_t row);
  // The date a terms line names for the net amount (PaymentTerms::netDate).
  const std::optional<DateParser::Match>& netDate(std::size_t row);
  // The row of totals the line is, if any (SummaryRows::rowAt). Its amounts
  // point into the line's scan: read them before the line is released.
  const SummaryRow& summary(std::size_t row);
  // The line heads an items table ("Description  Qty  Unit price  Total"):
  // asked by each amount label of a long line, so searched once.
  bool isItemsHeader(std::size_t row);

 private:
  std::span<const Line> lines_;
  DateOrder order_;
  std::vector<std::unique_ptr<LineScan>> scans_;
  std::vector<signed char> terms_;  // -1 until asked
  std::vector<signed char> itemsHeaders_;  // -1 until asked
  std::vector<std::optional<std::optional<DateParser::Match>>> netDates_;
  std::vector<std::optional<SummaryRow>> summaries_;
};

}  // namespace velbro
