/*
 * Draws each symbol in fractions of a square centred in the given box, as a flat shape filled with
 * the colour and, for most symbols, white strokes over it. statusSymbolPixmap() paints the same
 * square into a transparent pixmap at twice the pixel density.
 */
#include "app/ui/StatusSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velbro::ui {

void paintStatusSymbol(QPainter& painter, const QRectF& box, StatusSymbol symbol, const QColor& colour) {
  const double side = std::min(box.width(), box.height());
  // A 40 by 24 box gives side 24, centred in the box.
  const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  // The stroke scales with the square but never drops below 1.2: side 18 gives 2, side 9 gives
  // 1.2.
  QPen mark(Qt::white, std::max(1.2, side / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // Maps fractions of the side to points, so (0.5, 0.5) is the centre.
  const auto at = [&](double x, double y) { return QPointF(r.left() + x * side, r.top() + y * side); };
  switch (symbol) {
    case StatusSymbol::checkmarkCircle:
      painter.drawEllipse(r);
      painter.setPen(mark);
      painter.drawPolyline(QPolygonF({at(0.28, 0.52), at(0.44, 0.68), at(0.72, 0.36)}));
      break;
    case StatusSymbol::exclamationCircle:
      painter.drawEllipse(r);
      painter.setPen(mark);
      painter.drawLine(at(0.5, 0.26), at(0.5, 0.56));
      painter.drawPoint(at(0.5, 0.74));
      break;
    case StatusSymbol::exclamationTriangle: {
      QPainterPath path;
      path.moveTo(at(0.5, 0.06));
      path.lineTo(at(0.97, 0.92));
      path.lineTo(at(0.03, 0.92));
      path.closeSubpath();
      painter.drawPath(path);
      painter.setPen(mark);
      painter.drawLine(at(0.5, 0.38), at(0.5, 0.62));
      painter.drawPoint(at(0.5, 0.78));
      break;
    }
    case StatusSymbol::person:
      painter.drawEllipse(QRectF(at(0.3, 0.04), QSizeF(0.4 * side, 0.4 * side)));
      // Angles are in sixteenths of a degree, so only the upper half of the ellipse is filled,
      // reaching down to 0.95 of the side.
      painter.drawChord(QRectF(at(0.1, 0.5), QSizeF(0.8 * side, 0.9 * side)), 0, 180 * 16);
      break;
    case StatusSymbol::xmarkOctagon: {
      // Corners cut at 29% of the side: a regular octagon in the square.
      const double c = 0.29;
      painter.drawPolygon(QPolygonF({at(c, 0), at(1 - c, 0), at(1, c), at(1, 1 - c), at(1 - c, 1), at(c, 1),
                                     at(0, 1 - c), at(0, c)}));
      painter.setPen(mark);
      painter.drawLine(at(0.34, 0.34), at(0.66, 0.66));
      painter.drawLine(at(0.66, 0.34), at(0.34, 0.66));
      break;
    }
    case StatusSymbol::documentCopies:
      painter.drawRoundedRect(QRectF(at(0.08, 0.04), QSizeF(0.58 * side, 0.72 * side)), side / 10, side / 10);
      // The front page is filled with the colour as well, and its white outline parts it from the
      // page behind.
      painter.setPen(QPen(Qt::white, side * 0.08));
      painter.drawRoundedRect(QRectF(at(0.34, 0.24), QSizeF(0.58 * side, 0.72 * side)), side / 10, side / 10);
      break;
  }
  // Restores the caller's pen, brush and hints.
  painter.restore();
}

QPixmap statusSymbolPixmap(StatusSymbol symbol, const QColor& colour, int size) {
  // Twice the pixels at ratio 2 keeps the logical size at `size`, which is what the painting uses.
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintStatusSymbol(painter, QRectF(0, 0, size, size), symbol, colour);
  return pixmap;
}

}  // namespace velbro::ui
