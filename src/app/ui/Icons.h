// Symbol names of the windows mapped onto the freedesktop Adwaita theme.
//
// installIconTheme() points Qt at the Adwaita theme explicitly, so offscreen
// captures look the same on every machine whatever the desktop's own theme.
// GUI thread only, after the QApplication exists.
#pragma once

#include <QIcon>

#include <string_view>

namespace velbro::ui {

void installIconTheme();
// The theme icon name for a symbol name; empty for a name we do not map.
std::string_view themeIconName(std::string_view symbol);
// The themed icon; a null icon for an unmapped name.
QIcon icon(std::string_view symbol);

}  // namespace velbro::ui
