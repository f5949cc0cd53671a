#include "app/ui/Style.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace velbro::ui {
namespace {

QFont sized(QFont font, double points, bool bold = false) {
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Sizes meant to read at most as large as body text never outgrow the
// desktop's own font, however small it is set.
QFont atMostBody(QFont font, double points) {
  return sized(std::move(font), std::min(points, QApplication::font().pointSizeF()));
}

}  // namespace

namespace Fonts {
QFont body() { return QApplication::font(); }
QFont callout() { return atMostBody(QApplication::font(), 12); }
QFont caption() { return atMostBody(QApplication::font(), 10); }
QFont monospacedCaption() { return atMostBody(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10); }
QFont headline() { return sized(QApplication::font(), 13, true); }
QFont title() { return sized(QApplication::font(), 17, true); }
QFont value() {
  return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), QApplication::font().pointSizeF());
}
QFont valueSmall() { return atMostBody(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12); }
QFont caption2() { return atMostBody(QApplication::font(), 9); }
}  // namespace Fonts

QColor secondaryText(const QPalette& palette) {
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(0.6f);
  return c;
}

QColor secondaryText() { return secondaryText(QApplication::palette()); }

namespace {

// A colour copied once would stay that of the appearance at construction;
// this follows the inherited palette instead.
class SecondaryTextFollower : public QObject {
 public:
  SecondaryTextFollower(QWidget& widget, QPalette::ColorRole role) : QObject(&widget), widget_(widget), role_(role) {
    widget.installEventFilter(this);
    apply();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &widget_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
      apply();
    return false;
  }

 private:
  void apply() {
    const QWidget* parent = widget_.parentWidget();
    const QColor wanted = secondaryText(parent ? parent->palette() : QApplication::palette());
    // Setting the role sends another PaletteChange, which then finds it set.
    if (widget_.palette().color(role_) == wanted) return;
    QPalette p = widget_.palette();
    p.setColor(role_, wanted);
    widget_.setPalette(p);
  }

  QWidget& widget_;
  const QPalette::ColorRole role_;
};

}  // namespace

void useSecondaryText(QWidget& widget, QPalette::ColorRole role) { new SecondaryTextFollower(widget, role); }

bool reduceMotion() { return !QApplication::isEffectEnabled(Qt::UI_General); }

void paintRoundedFill(QWidget& widget, qreal radius, const QColor& fill, const QPen& pen) {
  QPainter painter(&widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen);
  painter.setBrush(fill);
  const qreal inset = pen.style() == Qt::NoPen ? 0 : pen.widthF() / 2;
  painter.drawRoundedRect(QRectF(widget.rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

void paintRoundedFill(QWidget& widget, qreal radius, const QColor& fill) {
  paintRoundedFill(widget, radius, fill, QPen(Qt::NoPen));
}

}  // namespace velbro::ui
