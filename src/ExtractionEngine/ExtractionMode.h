// How a pipeline uses the language model: never (rules), for every field
// (ai), or to fill and cross-check what templates and label rules leave
// open (hybrid). Stored and exchanged as its text value.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velbro {

enum class ExtractionMode { rules, ai, hybrid };

inline constexpr std::array<ExtractionMode, 3> kAllExtractionModes = {ExtractionMode::rules, ExtractionMode::ai,
                                                                      ExtractionMode::hybrid};

// Do not change these text values: settings, flows and extraction records
// store them. Reading is exact and case-sensitive.
std::string_view rawValue(ExtractionMode mode);
std::optional<ExtractionMode> extractionModeFromRaw(std::string_view text);

}  // namespace velbro
