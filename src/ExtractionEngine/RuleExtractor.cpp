/*
 * Runs the readers over a document's lines. Summary rows, labels with their values, payment terms
 * and auxiliary amounts are read line by line. Whole-document passes then derive amounts and read
 * an unlabelled issue date. Once quoted earlier messages are dropped, the candidates are judged
 * and unlabelled IBANs are read. readLabels notes where each tax with a printed rate lands in its
 * field's list, so sumTaxesPerRate can sum it.
 */
#include "ExtractionEngine/RuleExtractor.h"

#include "ExtractionEngine/Reading/CustomerNumbers.h"
#include "ExtractionEngine/Reading/DocumentAmounts.h"
#include "ExtractionEngine/Reading/EarlierMessages.h"
#include "ExtractionEngine/Reading/FieldJudgements.h"
#include "ExtractionEngine/Reading/HeaderGrid.h"
#include "ExtractionEngine/Reading/LabelValues.h"
#include "ExtractionEngine/Reading/LineReadings.h"
#include "ExtractionEngine/Reading/PaymentTerms.h"
#include "ExtractionEngine/Reading/SameLine.h"
#include "ExtractionEngine/Reading/SelfBilling.h"
#include "ExtractionEngine/Reading/SummaryRows.h"
#include "ExtractionEngine/Reading/UnlabelledValues.h"

namespace velbro {
namespace {

// Each label of the line reads its value on the line or, with none there,
// below it; the taxes that print their rate are noted for their sum.
void readLabels(LineReadings& rows, std::size_t row, const std::set<FieldKey>& fields,
                const CustomerNumbers& customer, CandidateTable& candidates,
                std::vector<DocumentAmounts::RatedTax>& rated) {
  const LineLabels labels = LabelValues::labelsOf(rows.scan(row));
  for (const LabelScanner::LabelHit& hit : labels.hits) {
    if (!fields.contains(hit.field)) continue;
    // A reading that finds nothing on the line hands the label to HeaderGrid, which looks below
    // it.
    SameLine::Reading own = SameLine::read(hit, labels, row, rows, customer);
    if (!own.found) {
      if (std::optional<Candidate> c = HeaderGrid::read(hit, labels, row, rows, customer)) {
        candidates[hit.field].push_back(std::move(*c));
      }
      continue;
    }
    // Found but without a candidate: the line answered the label, so nothing is read below it
    // either.
    if (!own.candidate) continue;
    std::vector<Candidate>& list = candidates[hit.field];
    // The index is taken before the push, so it is the new candidate's own position: with two
    // candidates already listed, the rated tax records index 2.
    if (own.rate) rated.push_back(DocumentAmounts::RatedTax{list.size(), *own.rate});
    list.push_back(std::move(*own.candidate));
  }
}

}  // namespace

RuleExtractor::Output RuleExtractor::extract(std::span<const Line> lines, const std::set<FieldKey>& fields) const {
  Output out;
  LineReadings rows(lines, dateOrder_);
  const CustomerNumbers customer(lines, fields);
  std::vector<DocumentAmounts::RatedTax> rated;
  // Line by line, so that each field's candidates stand in the order of the document.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SummaryRows::read(rows, i, fields, out.candidates, out.auxAmounts);
    readLabels(rows, i, fields, customer, out.candidates, rated);
    PaymentTerms::read(rows, i, fields, out.candidates);
    DocumentAmounts::collectAux(rows.scan(i), out.auxAmounts);
    // Released only after every per-line reader has used this line's scan.
    rows.release(i);
  }
  if (fields.contains(FieldKey::totalAmount)) {
    DocumentAmounts::subtotalsBeforeTax(lines, out.candidates, fields.contains(FieldKey::subtotal),
                                        out.provedSubtotals);
  }
  // Needs the rated positions that readLabels gathered over every line.
  DocumentAmounts::sumTaxesPerRate(out.candidates, rated, out.auxAmounts);
  DocumentAmounts::grossBeforeWithholding(lines, out.candidates, out.auxAmounts);
  if (fields.contains(FieldKey::subtotal)) DocumentAmounts::subtotalFromTaxBase(lines, out.candidates, out.auxAmounts);
  SummaryRows::readTableByRate(lines, fields, out.candidates);
  UnlabelledValues::readIssueDate(lines, dateOrder_, fields, out.candidates);
  // What earlier messages quoted in the body said is no part of the judgements.
  const std::vector<Line> newest = EarlierMessages::drop(lines, out.candidates);
  // If dropping leaves no lines, judge all of them rather than an empty span.
  const std::span<const Line> judged = newest.empty() ? lines : std::span<const Line>(newest);
  FieldJudgements::apply(judged, out.candidates);
  if (fields.contains(FieldKey::totalAmount)) DocumentAmounts::cardChargeAsTotal(judged, out.candidates);
  UnlabelledValues::readIBANs(judged, customer, fields, out.candidates);
  // Unlike the judgements above, this judges on all lines, quoted messages included.
  SelfBilling::judge(lines, dateOrder_, fields, out.candidates);
  return out;
}

}  // namespace velbro
