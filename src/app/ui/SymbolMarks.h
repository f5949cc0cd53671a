// Filled status symbols drawn in one colour, the same on every desktop
// theme: "checkmark.circle.fill", "exclamationmark.circle.fill",
// "xmark.octagon.fill", "doc.on.doc.fill" and "exclamationmark.triangle".
// Any other name draws a filled circle. GUI thread only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

#include <string_view>

class QPainter;

namespace velbro::ui {

void paintMark(QPainter& painter, const QRectF& box, std::string_view symbol, const QColor& color);
QPixmap mark(std::string_view symbol, const QColor& color, int size);

}  // namespace velbro::ui
