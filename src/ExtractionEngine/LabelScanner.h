// Finds, in one line, the labels of one field that announce a value: the
// matches of the field's label rules that survive a veto by the words
// around them, best first, one label per place.
//
// The context of a label reaches back at most 25 characters and never over
// an amount or a date standing before it, and forward to the first digit or
// currency sign, 12 characters, or the next label, whichever comes first.
// A total's label that a word after it makes the net ("Rechnungsbetrag
// netto") is none, though that word opens a label of its own.
// Positions count grapheme clusters of the line's text.
//
// Pure functions over the immutable vocabulary; any thread. A LabelHit is a
// small value that refers to its line.
#pragma once

#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/Lines.h"
#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Regex.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velbro {

namespace LabelScanner {

struct LabelHit {
  FieldKey field = FieldKey::vendorName;
  int priority = 0;
  std::u16string label;  // as printed in the line
  std::size_t labelEnd = 0;  // grapheme position just after the label
  // The line the label stands in, not a copy: a long line may hold
  // thousands of labels. It must outlive the hit.
  const Line* line = nullptr;

  friend bool operator==(const LabelHit&, const LabelHit&) = default;
};

// "incl|inkl|dahil|including" anywhere, also inside longer words: a total
// that includes the tax is still a total.
const Regex& overrideIncl();

// A line that says no more than that the tax is included, and how much:
// "Includes GST of A$2.91", "inkl. 20% MwSt. 3,26", "darin enthalten 7% USt.
// 1,01", "KDV dahil %10 4,50". Its one amount is the tax, not a price or a
// total with the tax in it ("Preis inkl. MwSt. 12,00", "Total incl. VAT"
// carry a word of their own), nor a base after "of". Its rate or a sum must
// still witness it.
bool includedTaxLine(std::u16string_view line);

// A line saying what tax the total includes ("Total includes GST $2.79"):
// its amount is the tax, not the total.
bool totalIncludesTax(std::u16string_view line);

// The priority of the best total's label in the line that a word after it
// makes the net ("Rechnungsbetrag netto"), if one does: 0 for one its own
// window vetoes ("Total net", "Total excl. VAT").
std::optional<int> netTotalPriority(const LineScan& scan);

// The field's hits in the line, highest priority first, ties in rule order
// and then left to right. None for a field without rules (vendorName).
std::vector<LabelHit> labels(FieldKey field, const Line& line);
// Hits point into their line, so a temporary line would leave them dangling.
std::vector<LabelHit> labels(FieldKey field, const Line&& line) = delete;
// The same, reusing the line's cached tokens and rule matches.
std::vector<LabelHit> labels(FieldKey field, const LineScan& scan);

}  // namespace LabelScanner

}  // namespace velbro
