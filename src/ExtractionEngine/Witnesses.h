// A value read from a document's text is verified only when a second
// witness supports it. The reading that found it (a label, a template's
// place, a located model proposal) is the first witness; the second is
// independent evidence that the same value is the field's:
//
//  - "arithmetic" (recorded by the cross-field checks): subtotal + tax (with
//    shipping and discount) add up to the total; without a tax value it
//    counts only where the document offers no tax at all;
//  - "tax_matches_rate": the tax is the rate printed beside it of the
//    subtotal or, when the tax is included, of the total;
//  - "terms_match_dates": the due date lies the printed payment terms' days
//    after the issue date;
//  - "confirmed_elsewhere": another reading of the field agrees, under other
//    words or in another part of the document (a layout that repeats itself
//    repeats its misreadings, so one label read twice in one part is one
//    witness); a document number that stands in the file name, alone in the
//    message's subject or after a payment-reference word; a vendor name that
//    stands again outside the customer's block or as the message's sender;
//  - "uncontested": the document shows no other value of the kind: one
//    valid IBAN, one valid tax ID, no dates but the issue and due dates, one
//    currency seen in several places.
//
// A template's value counts as witnessed: the vendor's own layout, matched
// by its anchors, placed it. A verified value with no second witness fails
// "second_witness" and needs review with "uncorroborated". Runs after the
// arithmetic and currency evidence checks and before the checks that read
// the total's and document number's statuses. Pure; any thread.
#pragma once

#include <span>
#include <string_view>

#include "DocumentKit/LoadedDocument.h"
#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/RuleExtractor.h"
#include "VelbroCore/Dates.h"

namespace velbro::Witnesses {

struct Context {
  // Every candidate of templates, rules and the vendor heuristics.
  const CandidateTable& candidates;
  std::span<const Line> lines;
  // The document's file name (a supplier's own name for it often carries
  // the document number).
  std::string_view fileName;
  DateOrder dateOrder = DateOrder::unknown;
  // For a second reading of scanned lines; none when there is no document.
  const LoadedDocument* document = nullptr;
  // The summary's discounts and freight, which may stand between the
  // subtotal and the base its tax is charged on.
  const AuxAmounts* aux = nullptr;
};

// A document number, a date, a tax ID or an amount whose only doubt is its
// recognised line's confidence (a stamp, a smudge or a garbled label in the
// line's other column) is taken as read where its own characters are read
// sure, or in two places (no amount: its second print may be another
// field's), or, a tax ID, where its check digits hold and a second reading
// of its line gives them again: the line's confidence speaks of its other
// words too. An amount still needs its sum.
// Never on a page whose lines are largely read without confidence. Runs
// before every other check, which then weigh it as any verified value.
void settlePoorLines(FieldResults& results, const Context& context);

// A till's scanned total read with a minus (a speck before or after its
// figures, "BALANCE  - 49.40", "BAR  27,83-") that the tender right below
// pays unsigned, the card charged it or the cash handed over less the change
// given back comes to it, is the amount paid: a refund's tender is signed
// as its total is. Only the sign changes; the amount still needs its
// witness. Runs before the sums are checked.
void settleScannedSign(FieldResults& results, const Context& context);

// Records the second witnesses of every verified field and downgrades those
// that have none.
void apply(FieldResults& results, const Context& context);

// Whether a scanned value printed once is read sure of every character: its
// line, read again alone at two other resolutions, gives the characters of
// its evidence both times, each character read with confidence and no
// other weighed for it (the module's README, "Scans."). It witnesses the
// characters, never the reading.
bool readSure(const FieldResult& r, const Context& context);

}  // namespace velbro::Witnesses
