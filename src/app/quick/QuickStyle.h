// The dimmed secondary text of the Quick Extract screens, which follows the
// panel's own palette so that the light and dark appearances both read.
// GUI thread only.
#pragma once

#include <QPalette>
#include <QWidget>

namespace velbro::quick {

// Secondary text of `widget`'s palette, for rich text that cannot take a role.
inline QColor secondaryColor(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }
// Draws the widget's text in the secondary colour of whatever palette it gets.
template <class W>
W* dimmed(W* widget) {
  widget->setForegroundRole(QPalette::PlaceholderText);
  return widget;
}

}  // namespace velbro::quick
