/*
 * Decides whether the language model runs and for which fields, calls it once, turns each field's
 * proposals into a result, and merges those results into the rules' table. `run` goes from
 * `requestedFields` to the availability check, then to `extract` (through the limiter when the
 * input has one), then copies the call's data into `AIRunInfo`, then builds one `modelResult` per
 * requested field, and finally either replaces the table in mode "ai" or hands it to `mergeHybrid`
 * in mode "hybrid". `modelResult` locates each proposal through an `EvidenceMatcher` over the
 * run's lines and passes the one chosen candidate to the run's `FieldDecider`.
 */
#include "ExtractionEngine/LanguageModelPass.h"

#include "DocumentKit/ConcurrencyLimiter.h"
#include "ExtractionEngine/CheckNames.h"
#include "ExtractionEngine/EvidenceMatcher.h"
#include "VelbroCore/Text.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace velbro::LanguageModelPass {
namespace {

using Clock = std::chrono::steady_clock;

// A field absent from the table counts as not verified, so `requestedFields` asks the model for
// it.
bool isVerified(const FieldResults& results, FieldKey field) {
  const auto it = results.find(field);
  return it != results.end() && it->second.status == FieldStatus::verified;
}

// Every field becomes missing, not only the requested ones, so no rule result survives in mode
// "ai".
void allMissing(FieldResults& results) {
  results.clear();
  for (const FieldKey field : kAllFieldKeys) results.emplace(field, FieldResult::missing(field));
}

bool hasAny(const Candidate& c, std::initializer_list<ReviewReason> reasons) {
  return std::any_of(reasons.begin(), reasons.end(), [&](ReviewReason r) { return c.flags.contains(r); });
}

// The comparison keys of the rule candidates of the highest priority, when
// that priority is at least 1; a lone body date (priority 0) never competes.
std::set<std::string> topRuleKeys(const CandidateTable& table, FieldKey field) {
  const auto it = table.find(field);
  if (it == table.end() || it->second.empty()) return {};
  // Takes the maximum starting from the first priority; e.g. priorities 2, 3, 3 give top 3 and the
  // keys of the last two, with equal keys merged by the set.
  int top = it->second.front().priority;
  for (const Candidate& c : it->second) top = std::max(top, c.priority);
  if (top < 1) return {};
  std::set<std::string> keys;
  for (const Candidate& c : it->second) {
    if (c.priority == top) keys.insert(FieldDecider::key(c));
  }
  return keys;
}

// One field's result from the model's proposals alone. A value becomes
// verified only when it was found in the document next to a label that
// vouches for it; every other doubt leaves it needing review.
FieldResult modelResult(FieldKey field, const std::vector<AIProposal>& proposals, const EvidenceMatcher& matcher,
                        const Input& input) {
  std::vector<Candidate> candidates;
  for (const AIProposal& p : proposals) {
    // Blank proposals are skipped before matching and unparseable ones after it, so a field whose
    // proposals are all blank or unparseable comes out missing.
    if (trimBlanks(toUtf16(p.raw)).empty()) continue;
    Candidate c = matcher.candidate(field, p.raw);
    if (!c.flags.contains(ReviewReason::unparseableValue)) candidates.push_back(std::move(c));
  }
  if (candidates.empty()) return FieldResult::missing(field);

  // `modelKeys` holds every distinct proposed value; `locatedKeys` holds only those the matcher
  // found in the lines without a context mismatch.
  std::set<std::string> modelKeys;
  std::set<std::string> locatedKeys;
  for (const Candidate& c : candidates) {
    modelKeys.insert(FieldDecider::key(c));
    if (!hasAny(c, {ReviewReason::noSourceEvidence, ReviewReason::contextMismatch})) {
      locatedKeys.insert(FieldDecider::key(c));
    }
  }
  // Fewest review reasons first; the sort is stable, so among equal counts the model's earlier
  // proposal wins.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.flags.size() < b.flags.size(); });
  Candidate best = candidates.front();
  const std::string bestKey = FieldDecider::key(best);
  // Disagreement means two distinct located values, or no located value and two distinct proposed
  // ones; e.g. one located value plus one unlocated value raises no flag.
  if (locatedKeys.size() >= 2 || (locatedKeys.empty() && modelKeys.size() >= 2)) {
    best.flags.insert(ReviewReason::aiChunkDisagreement);
  }
  // When the rules' top keys and the model's key form one key, there is no conflict and the rule
  // keys are cleared so they are not listed as alternatives. With no rule candidate of priority at
  // least 1, the set holds only the model's key.
  std::set<std::string> ruleKeys = topRuleKeys(input.candidates, field);
  std::set<std::string> together = ruleKeys;
  together.insert(bestKey);
  if (together.size() >= 2) {
    best.flags.insert(ReviewReason::conflictingCandidates);
  } else {
    ruleKeys.clear();
  }

  // The decider sees only the chosen candidate; the alternatives are every other model key plus,
  // on conflict, the rules' top keys, sorted and without the chosen key.
  FieldResult result = input.decider.decide(field, std::span<const Candidate>(&best, 1));
  std::set<std::string> alternatives = modelKeys;
  alternatives.insert(ruleKeys.begin(), ruleKeys.end());
  alternatives.erase(bestKey);
  result.alternatives.assign(alternatives.begin(), alternatives.end());
  return result;
}

// A verified rule result is left alone and a missing one takes the model's result whole. One
// needing review keeps its value and only gains a check. A model result without a value changes
// nothing, and a field absent from the table is first added as missing.
void mergeHybrid(const std::vector<FieldKey>& requested, const FieldResults& model, FieldResults& results) {
  for (const FieldKey field : requested) {
    const auto m = model.find(field);
    if (m == model.end() || !m->second.value) continue;
    const FieldResult& M = m->second;
    auto r = results.find(field);
    if (r == results.end()) r = results.emplace(field, FieldResult::missing(field)).first;
    FieldResult& R = r->second;
    switch (R.status) {
      case FieldStatus::verified:
        break;
      case FieldStatus::missing:
        R = M;
        break;
      case FieldStatus::needsReview:
        // Compared by `keyValue`, not raw text. On disagreement the model's raw value joins the
        // alternatives, which are rebuilt sorted and without repeats.
        if (FieldDecider::keyValue(field, M.value) == FieldDecider::keyValue(field, R.value)) {
          R.validation.passed.emplace_back(CheckName::aiAgrees);
        } else {
          R.validation.failed.emplace_back(CheckName::aiDisagrees);
          std::set<std::string> alternatives(R.alternatives.begin(), R.alternatives.end());
          alternatives.insert(*M.value);
          R.alternatives.assign(alternatives.begin(), alternatives.end());
        }
        break;
    }
  }
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

AIAvailability availabilityOf(const AIFieldExtractor* ai) {
  return ai ? ai->availability() : AIAvailability::unavailable("no_ai_provider");
}

std::optional<std::vector<FieldKey>> requestedFields(ExtractionMode mode, bool templateUsed,
                                                     const FieldResults& results) {
  switch (mode) {
    case ExtractionMode::rules:
      return std::nullopt;
    case ExtractionMode::ai:
      return std::vector<FieldKey>(kAllFieldKeys.begin(), kAllFieldKeys.end());
    case ExtractionMode::hybrid: {
      if (templateUsed) return std::nullopt;
      // Hybrid asks only while at least one core field is unverified, and then for every
      // unverified field; a template run never asks.
      bool coreOpen = false;
      for (const FieldKey field : kCoreFieldKeys) coreOpen = coreOpen || !isVerified(results, field);
      if (!coreOpen) return std::nullopt;
      std::vector<FieldKey> fields;
      for (const FieldKey field : kAllFieldKeys) {
        if (!isVerified(results, field)) fields.push_back(field);
      }
      return fields;
    }
  }
  // Reached only for a mode value outside the three enumerators.
  return std::nullopt;
}

void run(const Input& input, FieldResults& results, std::vector<std::string>& warnings, AIRunInfo& info,
         StageTimings& timings) {
  const std::optional<std::vector<FieldKey>> requested = requestedFields(input.mode, input.templateUsed, results);
  // The model is not wanted, so nothing is recorded, not even a warning or a timing.
  if (!requested) return;
  if (!input.ai || !input.ai->availability().isAvailable()) {
    // Read again for the text: the state may have changed since.
    warnings.push_back("AI unavailable (" + availabilityOf(input.ai.get()).description() + "); rule-based mode");
    // Mode "ai" leaves every field missing rather than falling back to rule results; hybrid keeps
    // them.
    if (input.mode == ExtractionMode::ai) allMissing(results);
    return;
  }

  // The clock starts only when a call is about to be made, so `aiMs` is untouched when the model
  // is not wanted or unavailable.
  const auto start = Clock::now();
  info.invoked = true;
  AIExtractionOutput output;
  bool failed = true;
  try {
    const std::vector<TextSection> sections(input.sections.begin(), input.sections.end());
    const auto call = [&] { return input.ai->extract(*requested, sections); };
    // The same call runs inside the limiter's `run` when the input carries a limiter, else
    // directly.
    output = input.limiter ? input.limiter->run(call) : call();
    failed = false;
  } catch (const std::exception& e) {
    info.errors.emplace_back(e.what());
  } catch (...) {
    info.errors.emplace_back("unknown error");
  }
  if (failed) {
    warnings.push_back("AI extraction failed; rule-based results kept");
    if (input.mode == ExtractionMode::ai) allMissing(results);
    timings.aiMs = msSince(start);
    return;
  }

  info.calls = output.calls;
  info.chunks = output.chunks;
  info.inputCharacters = output.inputCharacters;
  info.selectedSections = output.selectedSections;
  info.contextRetries = output.contextRetries;
  // The output's errors replace `info.errors` wholesale; proposals are appended under the field's
  // raw name.
  info.errors = output.errors;
  for (const auto& [field, proposals] : output.proposals) {
    auto& raws = info.proposals[std::string(rawValue(field))];
    for (const AIProposal& p : proposals) raws.push_back(p.raw);
  }

  const EvidenceMatcher matcher(std::vector<Line>(input.lines.begin(), input.lines.end()), input.dateOrder);
  FieldResults model;
  // A requested field the model returned nothing for gets an empty list and so comes out missing.
  static const std::vector<AIProposal> kNone;
  for (const FieldKey field : *requested) {
    const auto it = output.proposals.find(field);
    model[field] = modelResult(field, it != output.proposals.end() ? it->second : kNone, matcher, input);
  }
  if (input.mode == ExtractionMode::ai) {
    // In mode "ai" every field was requested, so the model's table replaces the rules' one whole.
    results = std::move(model);
  } else {
    mergeHybrid(*requested, model, results);
  }
  timings.aiMs = msSince(start);
}

}  // namespace velbro::LanguageModelPass
