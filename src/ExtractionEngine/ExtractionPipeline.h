// Turns one file, or one loaded document, into one DocumentResult: the ten
// fields in field order with their evidence and checks, the document's
// warnings, stage timings and what the language model did. It only orders
// the stages (loading, the e-invoice short path, template matching and
// extraction, label rules, per-field decisions, the language-model pass and
// the cross-field checks) and applies a few document-level rules.
//
// Never throws: a file that cannot be loaded yields a result with every
// field missing and the error text in processingError.
//
// A pipeline is a value its caller builds per job or per run; a run reads its
// fields and changes none of them, so one pipeline (and its copies) may run
// many documents at once from several threads. Copies share the extractor
// and the model-call limiter. process() and extract() block the calling
// thread (loading, OCR, the model call): never call them on the UI thread.
#pragma once

#include "DocumentKit/ConcurrencyLimiter.h"
#include "DocumentKit/DocumentLoader.h"
#include "DocumentKit/LoadedDocument.h"
#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/ExtractionMode.h"
#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/RuleExtractor.h"
#include "ExtractionEngine/TemplateRegistry.h"
#include "VelbroCore/AIContract.h"
#include "VelbroCore/Results.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

struct ExtractionPipeline {
  ExtractionMode mode = ExtractionMode::rules;
  DocumentLoader loader{};
  TemplateRegistry templates = TemplateRegistry::builtIn();
  // Absent when the caller runs without a model.
  std::shared_ptr<AIFieldExtractor> ai{};
  // Every model call of this pipeline and its copies runs through it: one at a time.
  std::shared_ptr<ConcurrencyLimiter> aiLimiter = std::make_shared<ConcurrencyLimiter>(1);

  // The extractor's availability, read afresh; without one, unavailable with
  // the reason "no_ai_provider".
  AIAvailability aiAvailability() const;

  // Loads the file and extracts it; documentID is copied into the result.
  DocumentResult process(const std::filesystem::path& file, const std::string& documentID) const;

  // Extracts an already loaded document (pasted text); the loading
  // durations and totalMs stay 0.
  DocumentResult extract(std::shared_ptr<const LoadedDocument> document, const std::string& documentID) const;

  // The page numbers of OCR section ids ("page:3" -> 3,
  // "attachment:scan.pdf#page:2" -> 2); ids without one give nothing.
  static std::vector<int> ocrPageNumbers(const std::vector<std::string>& sectionIDs);

  // What was read of one document, for the decision and the stages after
  // it; the references stay valid for the call.
  struct Reading {
    // Every candidate of templates, rules and the vendor heuristics.
    const CandidateTable& candidates;
    // The rules' auxiliary amounts and proved subtotals.
    const RuleExtractor::Output& rules;
    std::span<const Line> lines;
    // The lines of the first of several attached papers, the later ones
    // blank, where the record is read from the first alone; else empty.
    std::span<const Line> firstPaper = {};
    std::u16string_view fullText;
    std::string_view fileName;
    DateOrder dateOrder = DateOrder::unknown;
    // The order was inferred from the document, not set by a template.
    bool orderFromDocument = false;
    std::optional<std::string> templateCurrency;
    // The document, for a second reading of its scanned lines; none in the
    // rules' own tests.
    const LoadedDocument* document = nullptr;
  };

  // One value per field from its candidates; the currency last, as it may
  // follow the decided total.
  static FieldResults decide(const FieldDecider& decider, const Reading& reading);

  // The stages after the decision and the model's pass: the checks across
  // fields, the witnesses, and the rules that tie the currency to the total
  // and every verified status to a verified total or number. Without
  // witnesses, the statuses stay as the checks left them: the rules' own
  // tests judge those alone.
  static void finish(FieldResults& results, const Reading& reading, bool witnesses = true);

 private:
  // The shared body behind a last-resort catch.
  DocumentResult guarded(const std::shared_ptr<const LoadedDocument>& document, const std::string& documentID,
                         StageTimings& timings, AIRunInfo& info) const;
  // The shared body; fills the timings and run data and copies them into the result.
  DocumentResult extract(const std::shared_ptr<const LoadedDocument>& document, const std::string& documentID,
                         StageTimings& timings, AIRunInfo& info) const;
  DocumentResult eInvoiceResult(const LoadedDocument& document, const std::string& documentID,
                                StageTimings& timings, AIRunInfo& info, std::vector<std::string> warnings) const;
};

}  // namespace velbro
