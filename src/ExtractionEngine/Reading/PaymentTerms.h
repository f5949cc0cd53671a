// Reads early-payment terms ("2 % Skonto bis 14.03.2025, netto bis
// 28.03.2025"): on such a line an amount is a discount or a discounted
// amount and only the net date is due, named by a due-date label or by the
// terms alone (then weaker than a label). The readers work on one run's
// LineReadings, on that run's thread; the line tests are pure.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/LineScan.h"
#include "VelbroCore/Dates.h"

#include <cstddef>
#include <optional>
#include <set>

namespace velbro {

class LineReadings;

namespace PaymentTerms {

// A line of early-payment terms.
bool isTermsLine(const LineScan& scan);

// Of a line of early-payment terms, the date the net amount is due: the
// first date right after a net word ("netto bis 28.03.2025", "net amount
// by 30/03/2025") or right before one ("28.03.2025 netto").
std::optional<DateParser::Match> netDate(const LineScan& scan, DateOrder order);

// Whether a label's candidate read from the line may stand: on a terms line
// no amount does, and a due date only where it is the net date.
bool leavesToLabel(const Candidate& c, LineReadings& rows, std::size_t row);

// The net date of a terms line as the due date, when it is requested.
void read(LineReadings& rows, std::size_t row, const std::set<FieldKey>& fields, CandidateTable& candidates);

}  // namespace PaymentTerms
}  // namespace velbro
