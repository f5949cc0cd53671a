#include "app/ui/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

namespace velbro::ui {
namespace {

QFont sized(QFont font, double points, bool bold = false) {
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace

namespace Fonts {
QFont body() { return QApplication::font(); }
QFont callout() { return sized(QApplication::font(), 12); }
QFont caption() { return sized(QApplication::font(), 10); }
QFont monospacedCaption() { return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10); }
QFont headline() { return sized(QApplication::font(), 13, true); }
QFont title() { return sized(QApplication::font(), 17, true); }
QFont value() {
  return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), QApplication::font().pointSizeF());
}
QFont valueSmall() { return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12); }
QFont caption2() { return sized(QApplication::font(), 9); }
}  // namespace Fonts

QColor secondaryText() {
  QColor c = QApplication::palette().color(QPalette::WindowText);
  c.setAlphaF(0.6f);
  return c;
}

}  // namespace velbro::ui
