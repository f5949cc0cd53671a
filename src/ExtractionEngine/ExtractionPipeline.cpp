/*
 * Runs one document through the extraction stages and builds its DocumentResult. process loads the
 * file and extract takes an already loaded one; both go through guarded, which turns any exception
 * into a result with every field missing. The private extract either hands an e-invoice to
 * eInvoiceResult, or matches templates, settles the date order, gathers template and rule
 * candidates, decides each field, runs the language-model pass, and ends with finish and the
 * transaction-field rule. The unnamed helpers put results into field order and supply the
 * date-order and total lookups these stages share.
 */
#include "ExtractionEngine/ExtractionPipeline.h"

#include "DocumentKit/DocumentDetector.h"
#include "DocumentKit/DocumentError.h"
#include "DocumentKit/EInvoiceSource.h"
#include "DocumentKit/RegularFile.h"
#include "ExtractionEngine/CheckNames.h"
#include "ExtractionEngine/EInvoiceFields.h"
#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/LanguageModelPass.h"
#include "ExtractionEngine/Reading/EarlierMessages.h"
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/RuleExtractor.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/TemplateExtractor.h"
#include "ExtractionEngine/Witnesses.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/Text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iterator>
#include <set>

namespace velbro {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds as a double, measured on the steady clock so that a change of the wall clock cannot
// skew a stage timing.
double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Empty when the file cannot be read: detection then goes by the name alone.
// Read the same bounded way as the loader reads it.
std::string fileBytes(const std::filesystem::path& file) {
  // Only a DocumentError is turned into empty bytes; any other exception from the read leaves this
  // call.
  try {
    return RegularFile::read(file);
  } catch (const DocumentError&) {
    return {};
  }
}

// Walks kAllFieldKeys rather than the map, so the list always has one entry per field key in that
// order, with a missing result for each key the map lacks.
std::vector<FieldResult> inFieldOrder(const FieldResults& results) {
  std::vector<FieldResult> fields;
  fields.reserve(kAllFieldKeys.size());
  for (const FieldKey field : kAllFieldKeys) {
    const auto it = results.find(field);
    fields.push_back(it != results.end() ? it->second : FieldResult::missing(field));
  }
  return fields;
}

// An empty map through inFieldOrder gives every field missing, in field order; each failed result
// uses it.
std::vector<FieldResult> allMissing() { return inFieldOrder({}); }

// A key present in the map but without a value counts as absent, the same as a key not in the map.
bool hasValue(const FieldResults& results, FieldKey field) {
  const auto it = results.find(field);
  return it != results.end() && it->second.value.has_value();
}

// The order is read from the documents' own text only: e-mail headers carry
// machine-written dates that say nothing about how the sender writes them.
DateOrder inferredDocumentOrder(const std::vector<TextSection>& sections) {
  // Non-header sections are joined with newlines so that the end of one section and the start of
  // the next never meet on one line before DateParser reads the whole text.
  std::u16string text;
  bool first = true;
  for (const TextSection& section : sections) {
    if (section.id.starts_with("header:")) continue;
    if (!first) text.push_back(u'\n');
    text += section.text;
    first = false;
  }
  return DateParser::inferredOrder(text);
}

// Finds the candidate the decided total came from, by equal value, offset and section. There is
// none when the total has no value or no evidence, or when no total candidates exist.
std::optional<Candidate> totalCandidate(const CandidateTable& candidates, const FieldResult& total) {
  if (!total.value || !total.evidence) return std::nullopt;
  const auto list = candidates.find(FieldKey::totalAmount);
  if (list == candidates.end()) return std::nullopt;
  for (const Candidate& c : list->second) {
    // The section is compared too: equal offsets in two sections are two places.
    if (c.normalized == *total.value && c.location == total.evidence->location &&
        c.sectionID == total.evidence->section) {
      return c;
    }
  }
  return std::nullopt;
}

// Only called when the date order was inferred. A date that is ambiguous when reparsed with no
// order was settled by that inferred order, and the passed check dateOrderFromDocument records
// this on the field.
void markDateOrderFromDocument(FieldResults& results) {
  for (const FieldKey field : {FieldKey::issueDate, FieldKey::dueDate}) {
    const auto it = results.find(field);
    if (it == results.end() || !it->second.evidence) continue;
    const auto date = DateParser::parse(it->second.evidence->sourceText, DateOrder::unknown);
    if (date && date->ambiguous) it->second.validation.passed.emplace_back(CheckName::dateOrderFromDocument);
  }
}

// Without a total or a document number a record cannot be told apart from
// any other paper, so nothing of it is kept.
void applyTransactionFieldRule(FieldResults& results, std::vector<std::string>& warnings) {
  // Returns at once when either field has a value. Otherwise the warning is added once, and only
  // when some other field held a value, before every field is replaced with a missing result.
  if (hasValue(results, FieldKey::totalAmount) || hasValue(results, FieldKey::documentNumber)) return;
  for (const auto& [field, result] : results) {
    if (result.value) {
      warnings.emplace_back("no_transaction_fields: other fields suppressed");
      break;
    }
  }
  results.clear();
  for (const FieldKey field : kAllFieldKeys) results.emplace(field, FieldResult::missing(field));
}

}  // namespace

// ai may be null; availabilityOf receives the raw pointer either way.
AIAvailability ExtractionPipeline::aiAvailability() const { return LanguageModelPass::availabilityOf(ai.get()); }

// Reads the part after the last colon, ignoring trailing colons: "page:3" and "page:3:" both give
// 3, and an id of digits only gives its own number. "page:" reads "page" and gives nothing; an id
// of colons alone is skipped. The part cannot be empty, since the colon found lies before the last
// non-colon. from_chars also drops numbers too large for an int.
std::vector<int> ExtractionPipeline::ocrPageNumbers(const std::vector<std::string>& sectionIDs) {
  std::vector<int> pages;
  for (const std::string& id : sectionIDs) {
    const std::string_view text(id);
    const std::size_t end = text.find_last_not_of(':');
    if (end == std::string_view::npos) continue;
    const std::size_t colon = text.rfind(':', end);
    const std::string_view last = text.substr(colon == std::string_view::npos ? 0 : colon + 1,
                                              end + 1 - (colon == std::string_view::npos ? 0 : colon + 1));
    if (last.find_first_not_of("0123456789") != std::string_view::npos) continue;
    int page = 0;
    const auto [ptr, ec] = std::from_chars(last.data(), last.data() + last.size(), page);
    if (ec == std::errc() && ptr == last.data() + last.size()) pages.push_back(page);
  }
  return pages;
}

// Every field but currency is decided from its own candidates. Currency comes last because
// decideCurrency takes the decided total, the candidate it came from, the template currency, and
// the first paper's lines, or all lines when there is no first paper.
FieldResults ExtractionPipeline::decide(const FieldDecider& decider, const Reading& reading) {
  // listOf returns a reference, so an absent list needs an empty vector with a lasting address.
  static const std::vector<Candidate> kNone;
  auto listOf = [&](FieldKey field) -> const std::vector<Candidate>& {
    const auto it = reading.candidates.find(field);
    return it != reading.candidates.end() ? it->second : kNone;
  };
  FieldResults results;
  for (const FieldKey field : kAllFieldKeys) {
    if (field != FieldKey::currency) results[field] = decider.decide(field, listOf(field));
  }
  const FieldResult& total = results.at(FieldKey::totalAmount);
  results[FieldKey::currency] =
      decider.decideCurrency(listOf(FieldKey::currency), total, totalCandidate(reading.candidates, total),
                             reading.templateCurrency, reading.firstPaper.empty() ? reading.lines : reading.firstPaper);
  return results;
}

// Order matters here. The witnesses settle poor OCR lines and scanned signs before the arithmetic,
// subtotal, tax, sum and date checks run. The currency evidence checks and the witnesses' full
// pass follow, and the currency dependency and anchor rule run last on the statuses every earlier
// step has left.
void ExtractionPipeline::finish(FieldResults& results, const Reading& reading, bool witnesses) {
  // The context only holds references into reading, aux included, so it must not outlive reading.
  const Witnesses::Context context{.candidates = reading.candidates,
                                   .lines = reading.lines,
                                   .fileName = reading.fileName,
                                   .dateOrder = reading.dateOrder,
                                   .document = reading.document,
                                   .aux = &reading.rules.auxAmounts};
  if (witnesses) {
    Witnesses::settlePoorLines(results, context);
    Witnesses::settleScannedSign(results, context);
  }
  FieldDecider::applyArithmetic(results, reading.rules.auxAmounts);
  FieldDecider::applyProvedSubtotals(results, reading.rules.provedSubtotals);
  FieldDecider::applyTaxBelowSubtotal(results);
  FieldDecider::applyLabelledSum(results, reading.candidates, reading.lines);
  FieldDecider::applyDateOrder(results);
  if (reading.orderFromDocument) markDateOrderFromDocument(results);
  // Without witnesses readSure stays an empty function when it is passed on.
  std::function<bool(const FieldResult&)> readSure;
  if (witnesses) readSure = [&](const FieldResult& r) { return Witnesses::readSure(r, context); };
  FieldDecider::applyCurrencyEvidenceChecks(results, reading.fullText, reading.templateCurrency, readSure);
  if (witnesses) Witnesses::apply(results, context);
  FieldDecider::applyCurrencyDependency(results);
  FieldDecider::applyAnchorRule(results);
}

// Any loader exception, standard or not, becomes error text instead of leaving the call. On
// success the loader's own durations are copied in, and totalMs covers loading plus extraction.
DocumentResult ExtractionPipeline::process(const std::filesystem::path& file, const std::string& documentID) const {
  const auto start = Clock::now();
  StageTimings timings;
  AIRunInfo info(aiAvailability().description());
  std::shared_ptr<const LoadedDocument> document;
  std::string error;
  try {
    document = loader.load(file);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unreadable: unknown error";
  }
  if (document) {
    timings.detectionMs = document->detectionMs();
    timings.textExtractionMs = document->textExtractionMs();
    timings.ocrMs = document->ocrMs();
    DocumentResult result = guarded(document, documentID, timings, info);
    result.timings.totalMs = msSince(start);
    return result;
  }
  // Failure path: the result still names the file and detects its format from its bytes, or from
  // its name alone when they cannot be read, with every field missing and the error in
  // processingError.
  timings.totalMs = msSince(start);
  const std::string name = RegularFile::displayName(file);
  DocumentResult result{.documentID = documentID,
                        .fileName = name,
                        .format = DocumentDetector::detect(fileBytes(file), name),
                        .fields = allMissing(),
                        .processingError = error,
                        .timings = timings,
                        .ai = info};
  return result;
}

// Fresh timings here are never given loading durations or a totalMs, so these stay zero.
DocumentResult ExtractionPipeline::extract(std::shared_ptr<const LoadedDocument> document,
                                           const std::string& documentID) const {
  StageTimings timings;
  AIRunInfo info(aiAvailability().description());
  return guarded(document, documentID, timings, info);
}

// timings and info are passed by reference, so a result built after a throw carries whatever the
// finished stages wrote. A null document gives an unreadable error with no file name.
DocumentResult ExtractionPipeline::guarded(const std::shared_ptr<const LoadedDocument>& document,
                                           const std::string& documentID, StageTimings& timings,
                                           AIRunInfo& info) const {
  // No stage after loading is meant to throw; should one still do so (out of
  // memory, say), the caller gets a failed result instead of an exception.
  if (!document) {
    return DocumentResult{.documentID = documentID, .fields = allMissing(),
                          .processingError = DocumentError::unreadable("no document").what(),
                          .timings = timings, .ai = info};
  }
  std::string error;
  try {
    return extract(document, documentID, timings, info);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "extraction failed";
  }
  // The failed result keeps the document's name, format and content hash; only the fields are
  // lost.
  return DocumentResult{.documentID = documentID,
                        .fileName = document->fileName(),
                        .format = document->format(),
                        .fields = allMissing(),
                        .processingError = error,
                        .contentHash = document->contentHash(),
                        .timings = timings,
                        .ai = info};
}

// Skips templates, rules and the model: the fields come straight from the e-invoice's structured
// data, and then only the arithmetic, date-order, currency and anchor rules run. Their time goes
// into evidenceAndValidationMs.
DocumentResult ExtractionPipeline::eInvoiceResult(const LoadedDocument& document, const std::string& documentID,
                                                  StageTimings& timings, AIRunInfo& info,
                                                  std::vector<std::string> warnings) const {
  const auto start = Clock::now();
  const EInvoiceSource& source = *document.eInvoice();
  FieldResults results = EInvoiceFields::results(source);
  // The subtotal and tax add up to the tax-inclusive amount, not to what is
  // left to pay after a prepayment: either may be the total, the other its
  // alternative.
  std::vector<Decimal> otherTotals;
  // Alternatives that do not parse as a Decimal are left out of otherTotals.
  if (const auto total = results.find(FieldKey::totalAmount); total != results.end()) {
    for (const std::string& alternative : total->second.alternatives) {
      if (std::optional<Decimal> d = Decimal::parse(alternative)) otherTotals.push_back(*d);
    }
  }
  // No auxiliary amounts are passed; the parsed alternatives serve as the other totals the sums
  // may reach.
  FieldDecider::applyArithmetic(results, {}, otherTotals);
  // Both are the document's own statements; unless the document states what
  // parts them, which one the books take is the user's call (the
  // tax-inclusive amount, or what is left to pay).
  bool twoStated = false;
  if (const auto total = results.find(FieldKey::totalAmount); total != results.end() && total->second.value &&
      !otherTotals.empty() && !source.invoice.totalExplained) {
    const std::optional<Decimal> payable = Decimal::parse(*total->second.value);
    // The total is downgraded when it does not parse, or when any alternative differs from it. For
    // example, a payable 100.00 against a stated 119.00 is downgraded, while alternatives equal to
    // 100.00 are not.
    if (!payable ||
        std::any_of(otherTotals.begin(), otherTotals.end(), [&](const Decimal& d) { return d != *payable; })) {
      FieldDecider::downgrade(total->second, ReviewReason::conflictingCandidates, CheckName::totalUnambiguous);
      // Set only when totalUnambiguous is the total's sole failed check, so that the two stated
      // amounts are its only open question.
      twoStated = total->second.validation.failed == std::vector<std::string>{std::string(CheckName::totalUnambiguous)};
    }
  }
  FieldDecider::applyDateOrder(results);
  // The currency code states the currency of both amounts: a choice between
  // them leaves it as stated.
  if (!twoStated) FieldDecider::applyCurrencyDependency(results);
  FieldDecider::applyAnchorRule(results);
  timings.evidenceAndValidationMs = msSince(start);
  if (source.invoice.profile) warnings.push_back("e_invoice_profile: " + *source.invoice.profile);
  return DocumentResult{.documentID = documentID,
                        .fileName = document.fileName(),
                        .format = document.format(),
                        .fields = inFieldOrder(results),
                        .ocrPages = ocrPageNumbers(document.ocrPages()),
                        .warnings = std::move(warnings),
                        .contentHash = document.contentHash(),
                        .timings = timings,
                        .ai = info};
}

// The lines are built from the sections with split amounts rejoined and lira signs read, and this
// same list feeds templates, rules, vendor candidates and the model pass. documentCharacters
// counts graphemes, not UTF-16 units.
DocumentResult ExtractionPipeline::extract(const std::shared_ptr<const LoadedDocument>& document,
                                           const std::string& documentID, StageTimings& timings,
                                           AIRunInfo& info) const {
  const DocumentText& text = document->text();
  const std::vector<Line> docLines = RuleText::liraSignsRead(RuleText::amountsRejoined(lines(text.sections)));
  const std::u16string fullText = text.fullText();
  info.documentCharacters = GraphemeIndex(fullText).count();
  std::vector<std::string> warnings = text.warnings;

  // E-invoices return before any template or rule stage, carrying the text warnings with them.
  if (document->eInvoice()) return eInvoiceResult(*document, documentID, timings, info, std::move(warnings));

  // Templates and the date order.
  const auto templateStart = Clock::now();
  // The template is matched against the full text and against only the lines outside customer
  // blocks.
  const TemplateMatch match = templates.match(fullText, RuleText::outsideCustomerBlocks(docLines));
  const TemplateDefinition* used = match.matchedTemplate();
  std::optional<std::string> driftText;
  if (const TemplateDrift* drift = match.drift()) driftText = drift->text();
  DateOrder order = DateOrder::unknown;
  bool orderFromDocument = false;
  // Precedence: the template's own order, then the order inferred from the document's text, then
  // the vendor country's order. orderFromDocument is true only when one of the latter two gives a
  // known order.
  if (used && used->dateOrder != DateOrder::unknown) {
    order = used->dateOrder;
  } else {
    order = inferredDocumentOrder(text.sections);
    // Dates that read either way are read the way the vendor's country writes them.
    if (order == DateOrder::unknown) order = RuleText::vendorsDateOrder(docLines);
    orderFromDocument = order != DateOrder::unknown;
  }
  timings.templateMs = msSince(templateStart);

  // Candidates: the template's fields first, label rules for the rest.
  const FieldDecider decider(document);
  const auto rulesStart = Clock::now();
  CandidateTable candidates;
  // Starts with every field; fields the template covers are removed so that the rules read only
  // what it left open.
  std::set<FieldKey> remaining(kAllFieldKeys.begin(), kAllFieldKeys.end());
  if (used) {
    candidates = TemplateExtractor().extract(*used, text.sections);
    // A template names its vendor, so vendor rules never compete with it.
    remaining.erase(FieldKey::vendorName);
    // A field the template reads nothing for is left to the rules.
    for (const auto& [field, pattern] : used->fieldPatterns) {
      // A field is removed only when the template has a pattern for it and produced at least one
      // candidate. If it has patterns for total and date but reads only the total, the date stays
      // for the rules.
      if (auto it = candidates.find(field); it != candidates.end() && !it->second.empty()) remaining.erase(field);
    }
  }
  RuleExtractor::Output rules = RuleExtractor(order).extract(docLines, remaining);
  // Rule candidates are appended after the template's, so one field can hold both kinds.
  for (auto& [field, list] : rules.candidates) {
    auto& target = candidates[field];
    target.insert(target.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  // Vendor heuristics run only when no template named the vendor.
  if (remaining.contains(FieldKey::vendorName)) {
    auto vendors = RuleExtractor::vendorCandidates(docLines, text.sections);
    auto& target = candidates[FieldKey::vendorName];
    target.insert(target.end(), std::make_move_iterator(vendors.begin()), std::make_move_iterator(vendors.end()));
  }
  const std::vector<Line> firstPaper = EarlierMessages::dropLaterAttachments(docLines, candidates);
  // Reading holds references to the locals candidates, rules, docLines, firstPaper and fullText,
  // all of which live until this function returns.
  const Reading reading{.candidates = candidates,
                        .rules = rules,
                        .lines = docLines,
                        .firstPaper = firstPaper,
                        .fullText = fullText,
                        .fileName = document->fileName(),
                        .dateOrder = order,
                        .orderFromDocument = orderFromDocument,
                        .templateCurrency = used ? used->currency : std::nullopt,
                        .document = document.get()};

  // Decisions; mode "ai" decides every field from the model instead.
  FieldResults results;
  // In ai mode results stay empty here for the model pass to fill; rulesMs includes the decision
  // time.
  if (mode != ExtractionMode::ai) results = decide(decider, reading);
  timings.rulesMs = msSince(rulesStart);

  LanguageModelPass::run({.mode = mode,
                          .ai = ai,
                          .limiter = aiLimiter,
                          .templateUsed = used != nullptr,
                          .candidates = candidates,
                          .lines = docLines,
                          .sections = text.sections,
                          .dateOrder = order,
                          .decider = decider},
                         results, warnings, info, timings);

  const auto finishStart = Clock::now();
  // The transaction-field rule runs after finish, so a record without a total or a document number
  // is emptied even of values the model supplied.
  finish(results, reading);
  applyTransactionFieldRule(results, warnings);
  timings.evidenceAndValidationMs = msSince(finishStart);

  DocumentResult result{.documentID = documentID,
                        .fileName = document->fileName(),
                        .format = document->format(),
                        .fields = inFieldOrder(results),
                        .templateDrift = driftText,
                        .ocrPages = ocrPageNumbers(document->ocrPages()),
                        .warnings = std::move(warnings),
                        .contentHash = document->contentHash(),
                        .timings = timings,
                        .ai = info};
  // A template's id and version are recorded only when one was used.
  if (used) {
    result.templateID = used->id;
    result.templateVersion = used->version;
  }
  return result;
}

}  // namespace velbro
