// A label in the secondary text style: the window text of its parent's
// palette, dimmed. It follows the parent when the window's appearance
// changes, which a colour taken once from the application palette would not.
// GUI thread only.
#pragma once

#include <QLabel>

namespace velbro::ui {

class SecondaryLabel : public QLabel {
  Q_OBJECT

 public:
  explicit SecondaryLabel(const QString& text = {}, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  bool restyling_ = false;
};

// A text colour fixed to `color` (red for errors, orange, green).
void setTextColor(QWidget& widget, const QColor& color);

}  // namespace velbro::ui
