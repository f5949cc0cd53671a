#include "app/ui/Focus.h"

#include <QApplication>
#include <QWidget>

namespace velbro::ui {

bool holdsFocus(const QWidget& widget) {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == &widget || widget.isAncestorOf(focus));
}

bool moveFocusFrom(const QWidget& leaving, QWidget& home) {
  if (!holdsFocus(leaving)) return false;
  home.setFocus(Qt::OtherFocusReason);
  return true;
}

QWidget* tabPlace(QWidget& parent) {
  auto* place = new QWidget(&parent);
  place->setObjectName(QStringLiteral("tabPlace"));
  // Qt orders only widgets that take the keys; hidden, Tab passes it by.
  place->setFocusPolicy(Qt::TabFocus);
  place->hide();
  return place;
}

void tabAfter(QWidget& place, const std::vector<QWidget*>& stops) {
  QWidget* previous = &place;
  for (QWidget* stop : stops) {
    QWidget::setTabOrder(previous, stop);
    previous = stop;
  }
}

}  // namespace velbro::ui
