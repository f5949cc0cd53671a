// Judgements over every candidate a field was given, which wait for the
// field's last reading because each candidate is weighed against the
// others: an order date beside another date, a credited invoice's number and
// date beside a credit note's own, a balance once part of the bill is paid,
// and a payment or the amount left after a withholding beside the gross
// total. They lower priorities, flag or drop candidates of their field; they
// never add one. Pure functions; any thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Lines.h"

#include <span>

namespace velbro::FieldJudgements {

// The issue dates, then the document numbers and issue dates of a credit
// note, then the totals (an empty list of totals is removed).
void apply(std::span<const Line> lines, CandidateTable& candidates);

}  // namespace velbro::FieldJudgements
