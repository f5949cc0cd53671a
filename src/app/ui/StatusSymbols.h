// The small filled status symbols of the lists and tables (a check or an
// exclamation mark in a circle, a warning triangle, a person, a cross in an
// octagon, two overlapping pages), painted
// rather than taken from the icon theme so their colours are exact in both
// appearances and in offscreen captures. GUI thread only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace velbro::ui {

enum class StatusSymbol {
  checkmarkCircle, exclamationCircle, exclamationTriangle, person, xmarkOctagon, documentCopies,
};

// Fills the largest square centred in `box`.
void paintStatusSymbol(QPainter& painter, const QRectF& box, StatusSymbol symbol, const QColor& colour);
QPixmap statusSymbolPixmap(StatusSymbol symbol, const QColor& colour, int size);

}  // namespace velbro::ui
