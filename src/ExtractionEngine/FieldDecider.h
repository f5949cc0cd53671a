// Turns the candidates of one field into its FieldResult: only candidates
// of the highest priority compete, the first in document order is chosen
// (a flag-free candidate with the same value is preferred), the field's
// named checks run on it, the doubts become review reasons, the other values
// seen become alternatives and the place it was read becomes evidence. The
// currency is decided last because it falls back on the decided total.
//
// The static cross-field checks run once every field has its result: the
// amounts must add up, the due date must not precede the issue date, a
// verified currency must fit the number format and, for OCR text, be
// corroborated, a verified currency needs a verified total, and without a
// verified total or document number nothing stays verified.
//
// A decider lives for one extraction of one document. It shares the loaded
// document (read only, for OCR confidence and rectangles) and is used by the
// one task that runs that extraction. The static operations are pure
// functions of their arguments.
#pragma once

#include "DocumentKit/LoadedDocument.h"
#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/RuleExtractor.h"
#include "VelbroCore/Regex.h"
#include "VelbroCore/Results.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

// One result per field that has one; a field without an entry is absent.
using FieldResults = std::map<FieldKey, FieldResult>;

class FieldDecider {
 public:
  // An OCR line below this confidence is unreliable; a section where this
  // share of lines or more is unreliable taints every value read from it.
  static constexpr double kLowConfidence = 0.5;
  static constexpr double kLowLineShareLimit = 0.3;

  explicit FieldDecider(std::shared_ptr<const LoadedDocument> document);

  // The field's result; missing for no candidates. Never fails.
  FieldResult decide(FieldKey field, std::span<const Candidate> candidates) const;

  // The currency: a label candidate, else the currency inside the total's
  // token, else (with a decided total) a template currency seen on a
  // monetary amount, else the currency most amounts show, else where they
  // show none the currency the total's own label names (labelCurrency), else
  // the one currency the columns' headings name (columnCurrency),
  // else on a scan the lira a recognised line names in words
  // (liraWords). totalCandidate is the candidate the decided total was
  // taken from.
  // "Türk Lirası", also with its marks lost to recognition.
  static const Regex& liraWords();

  // The signs, codes and words that name each currency on a page, one list
  // for every check that a page names no other. A bare "$" counts as the US
  // dollar's here: it names some dollar, so it contests any other currency.
  struct CurrencyWords {
    std::string_view code;  // empty: a currency no reading yields
    Regex words;
  };
  static const std::vector<CurrencyWords>& currencyWords();
  static bool namesAnotherCurrency(std::u16string_view text, std::string_view own);
  // The currency a column's heading names for the amounts below it
  // ("Amount (GBP)", "Betrag EUR", "Tutar (TL)"), on a line holding no
  // amount; nullopt for none or for a currency no reading yields.
  struct ColumnCurrency {
    std::string code;
    TextRange range;  // the currency's token in the line
  };
  static std::optional<ColumnCurrency> columnCurrency(const Line& line);
  // The currency an amount's own label names before it, as a heading would
  // ("Total GBP   1,404.00", "Gesamtbetrag EUR   1.404,00"); amountAt is
  // where the amount stands in the line.
  static std::optional<ColumnCurrency> labelCurrency(const Line& line, std::size_t amountAt);
  // The countries a document plainly names outside its customer's block: as
  // the last part of an address, by its postal form, by a tax number only that
  // country issues, or by its web domain. A word in passing ("we ship to
  // Canada") names no country. The United States count on slighter signs.
  struct DollarCountries {
    bool australia = false, canada = false, newZealand = false, unitedStates = false;
  };
  static DollarCountries namedCountries(std::span<const Line> lines);

  FieldResult decideCurrency(std::span<const Candidate> labelCandidates, const std::optional<FieldResult>& total,
                             const std::optional<Candidate>& totalCandidate,
                             const std::optional<std::string>& templateCurrency, std::span<const Line> lines) const;

  // Position of each section id in the document (the later one for a
  // repeated id); unknown ids count as the first section.
  const std::map<std::string, std::size_t>& sectionOrder() const { return sectionOrder_; }

  // The comparison key: the comparable text for the vendor name, the
  // canonical value for every other field.
  static std::string key(const Candidate& candidate);
  static std::optional<std::string> keyValue(FieldKey field, const std::optional<std::string>& value);

  // Whether recognised text of this quality is too poor to verify from: its
  // line read without confidence, or its whole section largely so.
  static bool poorLine(const OCRQuality& q) { return q.line < kLowConfidence; }
  static bool poorSection(const OCRQuality& q) { return q.lowLineShare >= kLowLineShareLimit; }

  // Marks a failed check: status needsReview, the name appended to failed,
  // the reason merged into the sorted reasons.
  static void downgrade(FieldResult& result, ReviewReason reason, std::string_view check);

  // The first amount of an auxiliary field of the summary, zero when none.
  static Decimal firstAux(const AuxAmounts& aux, AuxField field);

  // Whether subtotal + tax, plus the first shipping amount or less the first
  // discount (printed with or without its minus) or both, equals one of the
  // totals (less than 0.011 apart; to the cent when `exact`). byDiscount,
  // when given, tells whether only taking the discount off made it add up,
  // or made it add up more closely.
  static bool addsUp(const Decimal& subtotal, const Decimal& tax, const AuxAmounts& aux,
                     std::span<const Decimal> totals, bool* byDiscount = nullptr, bool exact = false);

  // Cross-field checks, in their calling order. Each changes entries of the
  // map in place and never adds or removes one.
  // otherTotals: further amounts the sum may equal instead of the total (an
  // e-invoice's tax-inclusive amount beside a payable amount net of a
  // prepayment).
  static void applyArithmetic(FieldResults& results, const AuxAmounts& aux,
                              std::span<const Decimal> otherTotals = {});
  // A total that tax lines and a later amount adding them proved to be a
  // subtotal (RuleExtractor::Output::provedSubtotals) is never verified,
  // whoever proposed it.
  static void applyProvedSubtotals(FieldResults& results, std::span<const Decimal> provedSubtotals);
  // A tax as large as the subtotal it is reckoned on (a base read as the
  // tax, say, or the two swapped) leaves neither verified. For texts read by
  // rules and templates; an e-invoice's amounts are not misread.
  static void applyTaxBelowSubtotal(FieldResults& results);
  // A total read under a weak word ("Amount", "Balance due") that is the
  // verified subtotal plus a verified tax, with no larger amount below it
  // but payments, is that sum: the weak word's doubt goes (and the doubt of
  // a currency read from its token).
  static void applyLabelledSum(FieldResults& results, const CandidateTable& candidates,
                               std::span<const Line> lines);
  static void applyDateOrder(FieldResults& results);
  // A currency read from a scanned sign stays verified only when a code in
  // words, the template, the country of the document's IBAN or, where given,
  // readSure (the sign's place read sure of its characters) settles it.
  static void applyCurrencyEvidenceChecks(FieldResults& results, std::u16string_view fullText,
                                          const std::optional<std::string>& templateCurrency,
                                          const std::function<bool(const FieldResult&)>& readSure = {});
  static void applyCurrencyDependency(FieldResults& results);
  static void applyAnchorRule(FieldResults& results);

 private:
  // Candidates sorted by section position, then location; stable.
  std::vector<Candidate> inDocumentOrder(std::span<const Candidate> candidates) const;

  std::shared_ptr<const LoadedDocument> document_;
  std::map<std::string, std::size_t> sectionOrder_;
};

}  // namespace velbro
