// Reads every candidate of the requested fields from a document's lines,
// by the readers of Reading/ in one pass over the lines and a few passes
// over the document: a row of totals (SummaryRows), a label and its value on
// its line (SameLine) or below it (HeaderGrid), early-payment terms
// (PaymentTerms), the amounts that weigh several lines (DocumentAmounts),
// values without a label (UnlabelledValues), and the judgements that weigh
// all of a field's candidates (FieldJudgements). The customer's own numbers
// (CustomerNumbers) are found first so that each reader judges its values as
// it reads them. vendorCandidates proposes vendor names from the e-mail
// sender and the top lines of each first page.
//
// It produces candidates only (method "rules") and never decides. A
// RuleExtractor is a small value; its operations are pure functions of their
// arguments and the immutable vocabulary, and may run on many threads.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/Decimal.h"
#include "VelbroCore/DocumentText.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace velbro {

// Amounts found after the shipping and discount labels, each an absolute
// value, in line order.
using AuxAmounts = std::map<AuxField, std::vector<Decimal>>;

class RuleExtractor {
 public:
  struct Output {
    CandidateTable candidates;  // no entry for a field without candidates
    AuxAmounts auxAmounts;      // no entry for an auxiliary field without amounts
    // Amounts read as totals that tax lines and a later amount adding them
    // prove to be subtotals: never the total, whoever proposes them.
    std::vector<Decimal> provedSubtotals;
  };

  explicit RuleExtractor(DateOrder dateOrder = DateOrder::unknown) : dateOrder_(dateOrder) {}

  DateOrder dateOrder() const { return dateOrder_; }

  // Candidates of the requested fields (vendorName is not read here) and the
  // auxiliary amounts. Never fails.
  Output extract(std::span<const Line> lines, const std::set<FieldKey>& fields) const;

  // Vendor-name candidates: the e-mail sender first (the header sender, or
  // for a forwarded message the first "From:" line of the body), then at
  // most one per first page, in section order. A header sender whose name
  // appears in no non-header section carries "context_mismatch": the From
  // header is not authenticated, so it cannot verify the vendor alone.
  static std::vector<Candidate> vendorCandidates(std::span<const Line> lines,
                                                 std::span<const TextSection> sections);

  // The firm a page names as its issuer: after "issued by" and the like,
  // or first in its footer's company block with its register, tax number
  // or bank. `page` is one page's lines in order.
  static std::optional<Candidate> pageIssuer(const std::vector<const Line*>& page);

  // The IBANs that direct-debit notes name as the customer's own account,
  // never the vendor's: each with its line (an element of `lines`) and its
  // UTF-16 range in the line's text.
  struct Account {
    const Line* line;
    TextRange range;
    // The candidate's value starts inside this account.
    bool holds(const Candidate& c) const;
  };
  static std::vector<Account> customerAccounts(std::span<const Line> lines);

 private:
  DateOrder dateOrder_;
};

}  // namespace velbro
