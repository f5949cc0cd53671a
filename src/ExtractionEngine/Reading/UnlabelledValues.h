// Values read without a label: the only date near the top of the body as
// the issue date, when no label names one, and every IBAN of the document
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

// The issue date, when it is requested and no label read one.
void readIssueDate(std::span<const Line> lines, DateOrder order, const std::set<FieldKey>& fields,
                   CandidateTable& candidates);

// The IBANs, when they are requested, after those read under labels.
void readIBANs(std::span<const Line> lines, const CustomerNumbers& customer, const std::set<FieldKey>& fields,
               CandidateTable& candidates);

}  // namespace UnlabelledValues
}  // namespace velbro
