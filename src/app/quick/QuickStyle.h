// The look shared by the Quick Extract screens: the monospaced value fonts
// and the dimmed secondary text, which follows the panel's own palette so
// that the light and dark appearances both read. GUI thread only.
#pragma once

#include "app/ui/Style.h"

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace velbro::quick {

inline QFont monospaced(const QFont& size) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(size.pointSizeF());
  return font;
}
// The body text of this desktop is small beside its callout size, so values
// take the body size and one point more for the larger of the two.
inline QFont valueSmallFont() { return monospaced(ui::Fonts::body()); }
inline QFont valueFont() {
  QFont font = valueSmallFont();
  font.setPointSizeF(font.pointSizeF() + 1);
  return font;
}

// Secondary text of `widget`'s palette, for rich text that cannot take a role.
inline QColor secondaryColor(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }
// Draws the widget's text in the secondary colour of whatever palette it gets.
template <class W>
W* dimmed(W* widget) {
  widget->setForegroundRole(QPalette::PlaceholderText);
  return widget;
}

}  // namespace velbro::quick
