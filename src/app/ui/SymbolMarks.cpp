/*
 * Draws small symbols with QPainter in one colour chosen by the caller. mark() makes a transparent
 * pixmap at the application's device pixel ratio and passes it to paintMark. paintMark fits a
 * square of the box's shorter side in the box's centre. Names that isOutlineMark accepts are
 * stroked by outline; every other name is a filled shape with a white glyph drawn over it. Painter
 * state is saved and restored around each mark.
 */
#include "app/ui/SymbolMarks.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velbro::ui {
namespace {

// The path runs clockwise from the cut on the top edge. Only the width is used, so r must be
// square, as paintMark's always is. For a 20 px square, c is 5.8, which leaves straight sides of
// 8.4 px and diagonal ones of about 8.2 px.
QPainterPath octagon(const QRectF& r) {
  // Corners cut at 29% of the side: a regular octagon in the square.
  const double c = r.width() * 0.29;
  QPainterPath path;
  path.moveTo(r.left() + c, r.top());
  path.lineTo(r.right() - c, r.top());
  path.lineTo(r.right(), r.top() + c);
  path.lineTo(r.right(), r.bottom() - c);
  path.lineTo(r.right() - c, r.bottom());
  path.lineTo(r.left() + c, r.bottom());
  path.lineTo(r.left(), r.bottom() - c);
  path.lineTo(r.left(), r.top() + c);
  path.closeSubpath();
  return path;
}

// top and bottom are fractions of the width, measured down from r's top. The dot sits 0.17 of the
// width below the stroke, so the circle's 0.24–0.56 stroke puts it at 0.73 and the triangle's
// 0.38–0.62 stroke puts it at 0.79.
void exclamation(QPainter& p, const QRectF& r, double top, double bottom) {
  const double w = r.width();
  p.drawLine(QPointF(r.center().x(), r.top() + w * top), QPointF(r.center().x(), r.top() + w * bottom));
  p.drawPoint(QPointF(r.center().x(), r.top() + w * (bottom + 0.17)));
}

// The outline symbols, in a square `r` with strokes of the pen set.
void outline(QPainter& p, const QRectF& r, std::string_view symbol) {
  const double w = r.width();
  const auto at = [&](double x, double y) { return QPointF(r.left() + w * x, r.top() + w * y); };
  // With no brush set, the rounded rectangle and the page polygon are drawn as outlines only.
  p.setBrush(Qt::NoBrush);
  if (symbol == "envelope") {
    p.drawRoundedRect(QRectF(at(0.08, 0.2), at(0.92, 0.8)), w * 0.06, w * 0.06);
    const QPointF flap[] = {at(0.1, 0.24), at(0.5, 0.56), at(0.9, 0.24)};
    p.drawPolyline(flap, 3);
  } else if (symbol == "chevron.left.forwardslash.chevron.right") {
    const QPointF left[] = {at(0.3, 0.26), at(0.06, 0.5), at(0.3, 0.74)};
    const QPointF right[] = {at(0.7, 0.26), at(0.94, 0.5), at(0.7, 0.74)};
    p.drawPolyline(left, 3);
    p.drawPolyline(right, 3);
    p.drawLine(at(0.58, 0.16), at(0.42, 0.84));
  } else if (symbol == "text.alignleft") {
    const double lengths[] = {0.84, 0.6, 0.84, 0.5};
    for (int i = 0; i < 4; ++i) p.drawLine(at(0.08, 0.2 + i * 0.2), at(0.08 + lengths[i], 0.2 + i * 0.2));
  } else {  // doc.richtext: a page with a folded corner and lines of text
    // Every name the earlier tests miss lands here, but paintMark only calls outline for outline
    // names, so in practice this is doc.richtext.
    const QPointF page[] = {at(0.2, 0.06), at(0.6, 0.06), at(0.82, 0.28), at(0.82, 0.94), at(0.2, 0.94)};
    p.drawPolygon(page, 5);
    const QPointF fold[] = {at(0.6, 0.06), at(0.6, 0.28), at(0.82, 0.28)};
    p.drawPolyline(fold, 3);
    for (const double y : {0.48, 0.63, 0.78}) p.drawLine(at(0.33, y), at(0.69, y));
  }
}

}  // namespace

bool isOutlineMark(std::string_view symbol) {
  return symbol == "doc.richtext" || symbol == "envelope" || symbol == "text.alignleft" ||
         symbol == "chevron.left.forwardslash.chevron.right";
}

void paintMark(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color) {
  const double side = std::min(box.width(), box.height());
  // For example, a 30×20 box gives a side of 20 and a square that starts 5 px in from the left.
  const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (isOutlineMark(symbol)) {
    // The stroke is 8.5% of the side with a floor of 1.2 px: a 16 px side gives 1.36 px and a 12
    // px side gives 1.2 px.
    p.setPen(QPen(color, std::max(1.2, side * 0.085), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    outline(p, r, symbol);
    p.restore();
    return;
  }
  QPen glyph(Qt::white, std::max(1.5, side * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (symbol == "doc.on.doc.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double w = side * 0.58, h = side * 0.72;
    p.drawRoundedRect(QRectF(r.left() + side * 0.08, r.top() + side * 0.04, w, h), side * 0.1, side * 0.1);
    p.setPen(QPen(Qt::white, side * 0.08));
    // The front sheet keeps the colour brush and gets a white edge, which separates it from the
    // back sheet it overlaps.
    p.drawRoundedRect(QRectF(r.left() + side * 0.34, r.top() + side * 0.24, w, h), side * 0.1, side * 0.1);
    p.restore();
    return;
  }
  if (symbol == "person.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(r.left() + side * 0.3, r.top() + side * 0.04, side * 0.4, side * 0.4));
    // Angles are in sixteenths of a degree, so 0 to 180×16 draws the upper half of the ellipse.
    p.drawChord(QRectF(r.left() + side * 0.1, r.top() + side * 0.5, side * 0.8, side * 0.9), 0, 180 * 16);
    p.restore();
    return;
  }
  if (symbol == "exclamationmark.triangle") {
    QPainterPath t;
    t.moveTo(r.center().x(), r.top() + side * 0.05);
    t.lineTo(r.right(), r.bottom() - side * 0.08);
    t.lineTo(r.left(), r.bottom() - side * 0.08);
    t.closeSubpath();
    p.fillPath(t, color);
    p.setPen(glyph);
    exclamation(p, r, 0.38, 0.62);
    p.restore();
    return;
  }
  // The background is the octagon for the cross and a circle for every other filled name, unknown
  // names included.
  p.fillPath(symbol == "xmark.octagon.fill" ? octagon(r) : [&] {
    QPainterPath c;
    c.addEllipse(r);
    return c;
  }(), color);
  p.setPen(glyph);
  const double w = side;
  if (symbol == "checkmark.circle.fill") {
    const QPointF points[] = {{r.left() + w * 0.28, r.top() + w * 0.52},
                              {r.left() + w * 0.44, r.top() + w * 0.68},
                              {r.left() + w * 0.72, r.top() + w * 0.34}};
    p.drawPolyline(points, 3);
  } else if (symbol == "exclamationmark.circle.fill") {
    exclamation(p, r, 0.24, 0.56);
  } else if (symbol == "xmark.octagon.fill") {
    p.drawLine(QPointF(r.left() + w * 0.34, r.top() + w * 0.34), QPointF(r.left() + w * 0.66, r.top() + w * 0.66));
    p.drawLine(QPointF(r.left() + w * 0.66, r.top() + w * 0.34), QPointF(r.left() + w * 0.34, r.top() + w * 0.66));
  }
  p.restore();
}

QPixmap mark(std::string_view symbol, const QColor& color, int size) {
  // Without an application object, the ratio is taken as 1.
  const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  // The size is rounded up: 16 at ratio 1.25 gives 20 px, and 15 at 1.25 gives 18.75, so 19 px.
  QPixmap pixmap(static_cast<int>(std::ceil(size * ratio)), static_cast<int>(std::ceil(size * ratio)));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // The pixmap carries the ratio, so the painter works in logical units and the box is size by
  // size.
  paintMark(p, QRectF(0, 0, size, size), symbol, color);
  return pixmap;
}

}  // namespace velbro::ui
