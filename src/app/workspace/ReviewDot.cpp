/*
 * Maps a record's review count to the status column's symbol, colour, spoken text and tooltip, and
 * paints the symbol. A count of 1 or more means review is needed; 0 or less gives the verified
 * texts.
 */
#include "app/workspace/ReviewDot.h"

#include "app/ui/Style.h"
#include "app/ui/SymbolMarks.h"

#include <QPainter>

namespace velbro::ReviewDot {

std::string_view symbol(int count) { return count >= 1 ? "exclamationmark.circle.fill" : "checkmark.circle.fill"; }

QColor colour(int count) { return count >= 1 ? ui::Colors::orange() : ui::Colors::green(); }

QString accessibilityLabel(int count) {
  if (count >= 1) return QStringLiteral("%1 fields need review").arg(count);
  return QStringLiteral("Required fields verified or confirmed");
}

QString accessibilitySentence(int count) {
  if (count == 1) return QStringLiteral("1 field needs review.");
  // Counts of 2 or more reuse the label and add a full stop; 0 gives the verified sentence.
  return accessibilityLabel(count) + u'.';
}

QString toolTip(int count) {
  if (count >= 1) return QStringLiteral("%1 field(s) need review").arg(count);
  return QStringLiteral("Required fields verified or confirmed; optional fields may be missing");
}

void paint(QPainter& painter, const QRect& cell, int count, const QColor& ground) {
  // A 14-pixel square centred in the cell.
  const QRectF box(cell.center().x() - 7.0, cell.center().y() - 7.0, 14, 14);
  ui::paintMark(painter, box, symbol(count), ui::standingOutOn(colour(count), ground, 3.0));
}

}  // namespace velbro::ReviewDot
