#include "app/ui/SecondaryLabel.h"

#include <QApplication>
#include <QEvent>

namespace velbro::ui {

SecondaryLabel::SecondaryLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Inside a button a label would otherwise take the button's text role.
  setForegroundRole(QPalette::WindowText);
  restyle();
}

void SecondaryLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (!restyling_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)) restyle();
}

void SecondaryLabel::restyle() {
  const QPalette source = parentWidget() ? parentWidget()->palette() : QApplication::palette();
  QColor color = source.color(QPalette::WindowText);
  color.setAlphaF(0.6f);
  if (palette().color(QPalette::WindowText) == color) return;
  QPalette own = palette();
  own.setColor(QPalette::WindowText, color);
  restyling_ = true;
  setPalette(own);
  restyling_ = false;
}

void setTextColor(QWidget& widget, const QColor& color) {
  QPalette p = widget.palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  widget.setPalette(p);
}

}  // namespace velbro::ui
