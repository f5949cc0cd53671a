// Values read without a label: a letter's own date line near the top of
// its first page, and the only date near the top of the body when nothing
// else names the issue date, as the issue date; and every IBAN of the document
// that no label read, except the customer's own account. Pure functions; any
// thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Lines.h"
#include "VelbroCore/Dates.h"

#include <set>
#include <span>

namespace velbro {

class CustomerNumbers;

namespace UnlabelledValues {

// The issue date, when it is requested: a letter's date line beside the
// labels' readings, the only date near the top when nothing read one.
void readIssueDate(std::span<const Line> lines, DateOrder order, const std::set<FieldKey>& fields,
                   CandidateTable& candidates);

// The IBANs, when they are requested, after those read under labels.
void readIBANs(std::span<const Line> lines, const CustomerNumbers& customer, const std::set<FieldKey>& fields,
               CandidateTable& candidates);

}  // namespace UnlabelledValues
}  // namespace velbro
