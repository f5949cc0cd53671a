// A label in the secondary text style (useSecondaryText()): the window text
// of its parent's palette, dimmed, following the window's appearance.
// GUI thread only.
#pragma once

#include <QLabel>

namespace velbro::ui {

class SecondaryLabel : public QLabel {
  Q_OBJECT

 public:
  explicit SecondaryLabel(const QString& text = {}, QWidget* parent = nullptr);
};

// A text colour fixed to `color` (red for errors, orange, green), made
// readable on the window (useTextColour()).
void setTextColor(QWidget& widget, const QColor& color);

}  // namespace velbro::ui
