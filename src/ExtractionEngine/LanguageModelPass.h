// The language-model stage of one extraction run: whether the model is
// wanted and for which fields, the call through the pipeline's limiter, a
// result per field from the model's proposals, and the merge by mode. Mode
// "ai" takes the model's results for every field; mode "hybrid" lets a model
// value fill only a field the rules left missing, and a field they left
// needing review only gains "ai_agrees" or "ai_disagrees".
//
// A model value is never trusted for being proposed: each proposal is
// located in the document's lines (EvidenceMatcher), and a value that is not
// found, or found without a label that vouches for it, needs review. An
// unavailable model or a failed call becomes one warning; the run goes on.
//
// Everything here works on the caller's per-run state; nothing is kept.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/ExtractionMode.h"
#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/Lines.h"
#include "VelbroCore/AIContract.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/Results.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velbro {

class ConcurrencyLimiter;

namespace LanguageModelPass {

// What one run hands to the pass; references stay valid for the call.
struct Input {
  ExtractionMode mode = ExtractionMode::rules;
  std::shared_ptr<AIFieldExtractor> ai;
  std::shared_ptr<ConcurrencyLimiter> limiter;
  bool templateUsed = false;
  const CandidateTable& candidates;
  std::span<const Line> lines;
  std::span<const TextSection> sections;
  DateOrder dateOrder = DateOrder::unknown;
  const FieldDecider& decider;
};

// The extractor's availability, read afresh; without one, unavailable with
// the reason "no_ai_provider".
AIAvailability availabilityOf(const AIFieldExtractor* ai);

// The fields to ask the model for, in field order, or no value when the
// model is not wanted for this run.
std::optional<std::vector<FieldKey>> requestedFields(ExtractionMode mode, bool templateUsed,
                                                     const FieldResults& results);

// Changes the results table, the warnings, the run data and aiMs.
void run(const Input& input, FieldResults& results, std::vector<std::string>& warnings, AIRunInfo& info,
         StageTimings& timings);

}  // namespace LanguageModelPass
}  // namespace velbro
