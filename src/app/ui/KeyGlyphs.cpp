/*
 * Rewrites key glyph strings into Linux key names: modifier glyphs are collected in any order and
 * emitted first in table order, and the rest becomes the key.
 */
#include "app/ui/KeyGlyphs.h"

#include <array>
#include <utility>

namespace velbro::ui {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kModifiers = {{
    {"⌘", "Ctrl"}, {"⌃", "Super"}, {"⌥", "Alt"}, {"⇧", "Shift"}}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kKeys = {{
    {"↵", "Return"}, {"↩", "Return"}, {"⎋", "Esc"}, {"⌫", "Backspace"},
    {"⌦", "Delete"}, {"⇥", "Tab"}, {"←", "Left"}, {"→", "Right"}}};

}  // namespace

std::string linuxKeys(std::string_view glyphs) {
  std::array<bool, kModifiers.size()> held{};
  std::string key;
  std::size_t i = 0;
  while (i < glyphs.size()) {
    bool matched = false;
    for (std::size_t m = 0; m < kModifiers.size() && !matched; ++m) {
      // Glyphs are several UTF-8 bytes, so a match advances i by the glyph's byte length. "⌥⌘E"
      // sets Alt, then Ctrl, copies E, and gives "Ctrl+Alt+E".
      if (glyphs.substr(i).starts_with(kModifiers[m].first)) {
        held[m] = true;
        i += kModifiers[m].first.size();
        matched = true;
      }
    }
    for (const auto& [glyph, word] : kKeys) {
      if (!matched && glyphs.substr(i).starts_with(glyph)) {
        key += word;
        i += glyph.size();
        matched = true;
      }
    }
    // Anything unmatched is copied a byte at a time, so unknown multi-byte characters pass through
    // whole.
    if (!matched) key += glyphs[i++];
  }
  std::string out;
  for (std::size_t m = 0; m < kModifiers.size(); ++m) {
    if (held[m]) out += std::string(kModifiers[m].second) + "+";
  }
  return out + key;
}

}  // namespace velbro::ui
