#include "app/ui/SymbolMarks.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velbro::ui {
namespace {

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

void exclamation(QPainter& p, const QRectF& r, double top, double bottom) {
  const double w = r.width();
  p.drawLine(QPointF(r.center().x(), r.top() + w * top), QPointF(r.center().x(), r.top() + w * bottom));
  p.drawPoint(QPointF(r.center().x(), r.top() + w * (bottom + 0.17)));
}

}  // namespace

void paintMark(QPainter& p, const QRectF& box, std::string_view symbol, const QColor& color) {
  const double side = std::min(box.width(), box.height());
  const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen glyph(Qt::white, std::max(1.5, side * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (symbol == "doc.on.doc.fill") {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double w = side * 0.58, h = side * 0.72;
    p.drawRoundedRect(QRectF(r.left() + side * 0.08, r.top() + side * 0.04, w, h), side * 0.1, side * 0.1);
    p.setPen(QPen(Qt::white, side * 0.08));
    p.drawRoundedRect(QRectF(r.left() + side * 0.34, r.top() + side * 0.24, w, h), side * 0.1, side * 0.1);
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
  const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(static_cast<int>(std::ceil(size * ratio)), static_cast<int>(std::ceil(size * ratio)));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  paintMark(p, QRectF(0, 0, size, size), symbol, color);
  return pixmap;
}

}  // namespace velbro::ui
