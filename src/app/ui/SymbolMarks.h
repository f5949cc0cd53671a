// Filled status symbols drawn in one colour, the same on every desktop
// theme: "checkmark.circle.fill", "exclamationmark.circle.fill",
// "xmark.octagon.fill", "doc.on.doc.fill", "exclamationmark.triangle" and
// "person.fill"; and the documents' format symbols in outline:
// "doc.richtext", "envelope", "text.alignleft" and
// "chevron.left.forwardslash.chevron.right" (a code symbol).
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
// One of the outline symbols above: drawn here rather than taken from the
// theme, whose full-colour icons lose their inner lines in one colour.
bool isOutlineMark(std::string_view symbol);

}  // namespace velbro::ui
