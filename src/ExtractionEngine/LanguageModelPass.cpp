#include "ExtractionEngine/LanguageModelPass.h"

namespace velbro::LanguageModelPass {
namespace {

bool isVerified(const FieldResults& results, FieldKey field) {
  const auto it = results.find(field);
  return it != results.end() && it->second.status == FieldStatus::verified;
}

void allMissing(FieldResults& results) {
  results.clear();
  for (const FieldKey field : kAllFieldKeys) results.emplace(field, FieldResult::missing(field));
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
  return std::nullopt;
}

void run(const Input& input, FieldResults& results, std::vector<std::string>& warnings, AIRunInfo& /*info*/,
         StageTimings& /*timings*/) {
  if (!requestedFields(input.mode, input.templateUsed, results)) return;
  // The model call is not wired in yet, so an available extractor counts as
  // none: the run states that no provider answered instead of claiming one did.
  AIAvailability availability = availabilityOf(input.ai.get());
  if (availability.isAvailable()) availability = availabilityOf(nullptr);
  warnings.push_back("AI unavailable (" + availability.description() + "); rule-based mode");
  if (input.mode == ExtractionMode::ai) allMissing(results);
}

}  // namespace velbro::LanguageModelPass
