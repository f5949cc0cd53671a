// Key glyphs written the way this desktop names keys: "⌘K" reads "Ctrl+K",
// "⌥⌘E" reads "Ctrl+Alt+E", "⌃⌥E" reads "Super+Alt+E". Command is Ctrl,
// Option is Alt, Control is Super; modifiers come in the order Ctrl, Super,
// Alt, Shift. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velbro::ui {

std::string linuxKeys(std::string_view glyphs);

}  // namespace velbro::ui
