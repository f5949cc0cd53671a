// A self-billed paper: the customer writes the supplier's invoice ("Self-
// billed invoice", "Recipient created tax invoice", a "Gutschrift im
// Gutschriftverfahren"). Its letterhead, footer, bank account and tax
// number are the issuer's, that is the customer's; the vendor is the
// supplier it addresses and pays, named in a supplier's block ("Supplier",
// "Leistender:") with its numbers under the supplier's or the reader's words
// ("Supplier VAT Reg No", "Ihre USt-IdNr.", "to your account:").
// Pure functions over one run's lines; any thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Lines.h"
#include "VelbroCore/Dates.h"

#include <optional>
#include <set>
#include <span>

namespace velbro::SelfBilling {

bool selfBilled(std::span<const Line> lines);

// The supplier's name from its block: after a supplier's label on its line,
// or below a supplier's heading.
std::optional<Candidate> supplierName(std::span<const Line> lines);

// On a self-billed paper: the supplier's tax IDs and accounts are read and
// stand first; the issuer's give way, flagged; the day the issuer says it
// pays is the due date.
void judge(std::span<const Line> lines, DateOrder order, const std::set<FieldKey>& fields, CandidateTable& candidates);

}  // namespace velbro::SelfBilling
