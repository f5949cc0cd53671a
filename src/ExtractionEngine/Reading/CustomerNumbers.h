// The numbers a document prints of its customer, which are never the
// vendor's: a tax ID in the customer's block (read, but flagged) and the
// account a direct debit takes the money from (never read as the IBAN).
// Found once per document, before its values are read, so that each reader
// judges its own values when it reads them.
//
// A plain value of one extraction run; it borrows the lines.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/RuleExtractor.h"

#include <cstddef>
#include <set>
#include <span>
#include <vector>

namespace velbro {

class CustomerNumbers {
 public:
  // Only the fields requested are looked for.
  CustomerNumbers(std::span<const Line> lines, const std::set<FieldKey>& fields);

  // Whether a candidate read from a row may stand: not one of the customer's
  // accounts. A tax ID read from the customer's block is flagged.
  bool vet(Candidate& c, std::size_t row) const;

  // The candidate's value starts inside one of the customer's accounts.
  bool debited(const Candidate& c) const;

 private:
  std::vector<bool> customerRows_;  // empty unless tax IDs are read
  std::vector<RuleExtractor::Account> debited_;
};

}  // namespace velbro
