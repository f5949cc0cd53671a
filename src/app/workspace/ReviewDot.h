// The status column's symbol: a green check when the record has nothing
// left to review, an orange exclamation mark with the count's texts
// otherwise. Pure texts and a paint function; GUI thread for painting.
#pragma once

#include "app/ui/StatusSymbols.h"

#include <QString>

class QPainter;

namespace velbro::ReviewDot {

ui::StatusSymbol symbol(int count);
QColor colour(int count);
// "3 fields need review" (always "fields"), or the fixed verified text.
QString accessibilityLabel(int count);
// "3 field(s) need review", or the fixed verified text.
QString toolTip(int count);
void paint(QPainter& painter, const QRect& cell, int count);

}  // namespace velbro::ReviewDot
