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

}  // namespace velbro::ui
