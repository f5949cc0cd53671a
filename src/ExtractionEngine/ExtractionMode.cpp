/*
 * Maps each ExtractionMode to its stored text and back through the one table kModeRaw, whose
 * entries follow the enum's declared order.
 */
#include "ExtractionEngine/ExtractionMode.h"

#include "VelbroCore/EnumText.h"

namespace velbro {
namespace {

constexpr std::array<std::string_view, 3> kModeRaw = {"rules", "ai", "hybrid"};

}  // namespace

std::string_view rawValue(ExtractionMode mode) { return enumText(kModeRaw, mode); }

std::optional<ExtractionMode> extractionModeFromRaw(std::string_view text) {
  return enumFromText<ExtractionMode>(kModeRaw, text);
}

}  // namespace velbro
