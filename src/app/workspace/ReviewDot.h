// The status column's symbol: a green check when the record has nothing
// left to review, an orange exclamation mark with the count's texts
// otherwise. Pure texts and a paint function; GUI thread for painting.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <string_view>

class QPainter;

namespace velbro::ReviewDot {

// "exclamationmark.circle.fill" or "checkmark.circle.fill".
std::string_view symbol(int count);
QColor colour(int count);
// "3 fields need review" (always "fields"), or the fixed verified text.
QString accessibilityLabel(int count);
// What the status cell says to assistive technology, as a sentence:
// "1 field needs review.", "3 fields need review.", or "Required fields
// verified or confirmed.".
QString accessibilitySentence(int count);
// "3 field(s) need review", or the fixed verified text.
QString toolTip(int count);
// The symbol in its colour, set off at 3:1 from `ground`, what the cell is
// drawn on.
void paint(QPainter& painter, const QRect& cell, int count, const QColor& ground);

}  // namespace velbro::ReviewDot
