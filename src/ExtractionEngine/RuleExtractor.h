// Reads field values from a document's lines by their labels: a value of the
// field's kind right after the label on the same line, or else from the next
// non-empty line of the same section (the n-th value there when the label
// row holds several labels of that kind: a header row over a value row).
// Two fallbacks add unlabelled values: the only date near the top of the
// body as issue date, and every IBAN the IBAN finder reports. Along the way
// it collects the amounts after shipping and discount labels for the
// arithmetic check. A row of totals is read by the summary headers above it
// (or, bare, as subtotal, tax and total when they add up), the taxes of
// several rates printed without their sum are summed, and of early-payment
// terms only the net date is due. A "total" with tax lines and then an
// amount adding them below it is read as the subtotal. vendorCandidates
// proposes vendor names from the e-mail sender and the top lines of each
// first page.
//
// It produces candidates only (method "rules") and never decides. A
// RuleExtractor is a small value; its operations are pure functions of their
// arguments and the immutable vocabulary, and may run on many threads.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/LabelScanner.h"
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
  // The value of the hit's field kind in the line at or after a grapheme
  // position, the n-th of its kind where that applies; label left absent.
  std::optional<Candidate> value(const LabelScanner::LabelHit& hit, const LineScan& scan, std::size_t after,
                                 std::size_t nth) const;

  DateOrder dateOrder_;
};

}  // namespace velbro
