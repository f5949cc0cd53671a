#include "app/ui/SecondaryLabel.h"

#include "app/ui/Style.h"

namespace velbro::ui {

SecondaryLabel::SecondaryLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Inside a button a label would otherwise take the button's text role.
  setForegroundRole(QPalette::WindowText);
  useSecondaryText(*this);
}

void setTextColor(QWidget& widget, const QColor& color) { useTextColour(widget, color); }

}  // namespace velbro::ui
