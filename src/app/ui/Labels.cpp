#include "app/ui/Labels.h"

#include "app/ui/Style.h"

#include <QLabel>


namespace velbro::ui {

QLabel* textLabel(const QString& text, const QFont& font) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(true);
  return label;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color) {
  QLabel* label = textLabel(text, font);
  useTextColour(*label, color);
  return label;
}

QLabel* secondaryTextLabel(const QString& text, const QFont& font) {
  QLabel* label = textLabel(text, font);
  useSecondaryText(*label);
  return label;
}

QLabel* note(const QString& text) { return secondaryTextLabel(text, Fonts::callout()); }

}  // namespace velbro::ui
