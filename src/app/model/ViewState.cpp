/*
 * Converts the view-state enums to and from the raw strings they are stored as, and gives each
 * Quick Extract shortcut its on-screen label and modifier mask. Each lookup from text scans the
 * matching kAll array and compares against rawValue(), so a new enumerator needs both a switch
 * case and an entry in that array.
 */
#include "app/model/ViewState.h"

namespace velbro {

std::string_view rawValue(Appearance appearance) {
  switch (appearance) {
    case Appearance::dark: return "dark";
    case Appearance::system: return "system";
    case Appearance::light: return "light";
  }
  // Reached only for a value outside the enumerators, which then has no raw text.
  return {};
}

std::optional<Appearance> appearanceFromRaw(std::string_view text) {
  // Unknown or empty text matches nothing and yields nullopt, leaving the fallback to the caller.
  for (Appearance a : kAllAppearances) {
    if (rawValue(a) == text) return a;
  }
  return std::nullopt;
}

std::string_view rawValue(StatusFilter filter) {
  switch (filter) {
    case StatusFilter::all: return "all";
    case StatusFilter::verified: return "verified";
    case StatusFilter::needsReview: return "needsReview";
    case StatusFilter::duplicates: return "duplicates";
  }
  return {};
}

std::string_view rawValue(QuickExtractShortcut shortcut) {
  switch (shortcut) {
    case QuickExtractShortcut::optionCommandE: return "optionCommandE";
    case QuickExtractShortcut::controlOptionE: return "controlOptionE";
    case QuickExtractShortcut::commandShiftE: return "commandShiftE";
  }
  return {};
}

std::optional<QuickExtractShortcut> quickExtractShortcutFromRaw(std::string_view text) {
  for (QuickExtractShortcut s : kAllQuickExtractShortcuts) {
    if (rawValue(s) == text) return s;
  }
  return std::nullopt;
}

// Command → Ctrl, Option → Alt, Control → Super on this desktop.
std::string_view glyphs(QuickExtractShortcut shortcut) {
  switch (shortcut) {
    case QuickExtractShortcut::optionCommandE: return "Ctrl+Alt+E";
    case QuickExtractShortcut::controlOptionE: return "Super+Alt+E";
    case QuickExtractShortcut::commandShiftE: return "Ctrl+Shift+E";
  }
  return {};
}

std::uint32_t modifierMask(QuickExtractShortcut shortcut) {
  using namespace QuickExtractKeys;
  switch (shortcut) {
    case QuickExtractShortcut::optionCommandE: return kCommand | kOption;
    case QuickExtractShortcut::controlOptionE: return kControl | kOption;
    case QuickExtractShortcut::commandShiftE: return kCommand | kShift;
  }
  // A value outside the enumerators gets the same mask as optionCommandE.
  return kCommand | kOption;
}

}  // namespace velbro
