#include "app/ui/Labels.h"

#include "app/ui/Style.h"

#include <QLabel>


namespace velbro::ui {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(true);
  // The secondary colour is the appearance's, so it follows the window's
  // palette rather than the one in force now.
  if (color == secondaryText()) {
    useSecondaryText(*label);
    return label;
  }
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
  return label;
}

QLabel* note(const QString& text) {
  return textLabel(text, Fonts::callout(), secondaryText());
}

}  // namespace velbro::ui
