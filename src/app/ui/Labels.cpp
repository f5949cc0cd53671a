#include "app/ui/Labels.h"

#include "app/ui/Style.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>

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

namespace {

class OneLineLabel : public QLabel {
 public:
  OneLineLabel(const QString& text, Qt::TextElideMode mode) : QLabel(text), elide(mode) {}
  const Qt::TextElideMode elide;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          shownInOneLine(*this, area.width()), foregroundRole());
  }
};

}  // namespace

QString shownInOneLine(const QLabel& label, int width) {
  const auto* one = dynamic_cast<const OneLineLabel*>(&label);
  return label.fontMetrics().elidedText(label.text(), one ? one->elide : Qt::ElideMiddle, width);
}

QLabel* oneLineLabel(const QString& text, const QFont& font, Qt::TextElideMode elide) {
  auto* label = new OneLineLabel(text, elide);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("a…z")));
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

}  // namespace velbro::ui
