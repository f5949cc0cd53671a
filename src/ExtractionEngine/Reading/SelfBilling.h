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

// A paper a marketplace or platform issues in the name and for the account
// of a seller ("im Namen und für Rechnung des Verkäufers", "on behalf of the
// seller"): its letterhead, footer and bank are the issuer's; the vendor
// is the seller named under a seller's label ("Verkäufer:", "Sold by:"),
// with the numbers of that block.
bool issuedForSeller(std::span<const Line> lines);
std::optional<Candidate> sellerName(std::span<const Line> lines);

// On a self-billed paper: the supplier's tax IDs and accounts are read and
// stand first; the issuer's give way, flagged; the day the issuer says it
// pays is the due date. On a paper issued for a seller, tax IDs and
// accounts outside the seller's block give way.
void judge(std::span<const Line> lines, DateOrder order, const std::set<FieldKey>& fields, CandidateTable& candidates);

}  // namespace velbro::SelfBilling
