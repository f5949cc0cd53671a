// Symbol names of the windows mapped onto the freedesktop Adwaita theme.
//
// installIconTheme() points Qt at the Adwaita theme explicitly, so offscreen
// captures look the same on every machine whatever the desktop's own theme.
// GUI thread only, after the QApplication exists.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <string_view>

class QAbstractButton;

namespace velbro::ui {

void installIconTheme();
// The theme icon name for a symbol name; empty for a name we do not map.
std::string_view themeIconName(std::string_view symbol);
// The themed icon; a null icon for an unmapped name.
QIcon icon(std::string_view symbol);
// The icon's shape filled with one colour, as a symbol drawn in that colour;
// a null pixmap for an unmapped name.
QPixmap tinted(std::string_view symbol, const QColor& color, int size);
// The button shows the symbol in its text colour, in every appearance: the
// theme's own picture of some (the back chevron) is a pale grey that does
// not stand out from a light window.
void useSymbolInTextColour(QAbstractButton& button, std::string_view symbol);

}  // namespace velbro::ui
