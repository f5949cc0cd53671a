// Amount readings that weigh several lines of the document at once: the
// amounts after shipping and discount labels (for the sum check), a "total"
// that tax lines and an amount adding them below prove to be the subtotal,
// and one tax per rate printed without their sum. The last two run once all
// lines are read and replace the candidates they read anew. Pure functions;
// any thread.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/RuleExtractor.h"
#include "VelbroCore/Decimal.h"

#include <cstddef>
#include <span>
#include <vector>

namespace velbro::DocumentAmounts {

// The amount after each shipping or discount label of the line.
void collectAux(const LineScan& scan, AuxAmounts& aux);

// A "total" with tax lines below it and then an amount equal to it plus
// their taxes ("Summe 1.900,00 / 19 % MwSt. 361,00 / Rechnungsbetrag
// 2.261,00") is the subtotal, whatever word the later amount carries: it is
// read as the subtotal, its value kept in `provedSubtotals`, and the later
// amount, unless some label already reads it as a total, is a total to
// review. So is such an amount below a net read under a total's label that a
// word after it qualifies ("Toplam Tutar (KDV Hariç)", "Rechnungsbetrag
// netto"). Each looks at a few lines below it, so the work stays linear.
void subtotalsBeforeTax(std::span<const Line> lines, CandidateTable& candidates, bool wantSubtotal,
                        std::vector<Decimal>& provedSubtotals);

// A tax candidate read from a line that prints its rate.
struct RatedTax {
  std::size_t index;  // in the tax list
  Decimal rate;
};

// One tax line per rate and no line of their sum ("MwSt. 7 %  14,00",
// "MwSt. 19 %  95,00"): the tax is the sum of the rates' taxes. It is kept
// for review unless some subtotal and total read beside it add up with it.
void sumTaxesPerRate(CandidateTable& candidates, const std::vector<RatedTax>& rated, const AuxAmounts& aux);

// A paper that prints no net but the base its one tax is reckoned on ("19 %
// USt. auf 2638,00  501,22 EUR") prints its net there. Read from printed
// text only, under no label of its own, and only when no other subtotal is
// read, no freight, discount or rounding comes between the net and the
// total, no amount stands between the tax line and the total below it, and
// no lone amount other than the base stands right above the tax line: the
// sum check alone then speaks for it.
void subtotalFromTaxBase(std::span<const Line> lines, CandidateTable& candidates, const AuxAmounts& aux);

// Tax the customer withholds ("KDV Tevkifatı (5/10)  -42.009,10 ₺") leaves
// less to pay than the paper's gross. Where every total read is the amount
// left ("Tahsil Edilecek Tutar") and the paper prints no gross, the gross is
// that amount and the one withholding line's together, taken only where it
// is the net and its tax (with the freight or less the discount) to the
// cent: three printed amounts then agree on it.
void grossBeforeWithholding(std::span<const Line> lines, CandidateTable& candidates, const AuxAmounts& aux);

// A till whose total recognition lost with its label ("—_  37.37 CHF" over
// ". BAR -", a speck's garble) still prints what the card was charged
// ("EC-Karte  37.37 CHF"): where no total is read at all and the card is the
// one tender with an amount, charged one amount on each of its lines, that
// amount is the total, under no label; its sums or a second print must
// still witness it.
void cardChargeAsTotal(std::span<const Line> lines, CandidateTable& candidates);

}  // namespace velbro::DocumentAmounts
