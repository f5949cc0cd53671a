/*
 * Builds plain-text labels. textLabel and its variants set font and colour, while OneLineLabel and
 * WrappingLabel keep their full text() and paint a shortened copy from shownInOneLine or
 * shownWrapped, fitted to the contents rect. SelectOnHover waits to make a label selectable until
 * the mouse first reaches it.
 */
#include "app/ui/Labels.h"

#include "app/ui/Style.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace velbro::ui {

QLabel* textLabel(const QString& text, const QFont& font) {
  auto* label = new QLabel(text);
  // Plain text, so markup in the text is shown as written.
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

class WrappingLabel : public QLabel {
 public:
  explicit WrappingLabel(const QString& text) : QLabel(text) { setWordWrap(true); }

  QSize minimumSizeHint() const override {
    // No word holds the label wider than a few letters.
    const QMargins m = contentsMargins();
    // The minimum is "a…z" wide and one line high, since shown() elides any longer word to fit.
    return {fontMetrics().horizontalAdvance(QStringLiteral("a\u2026z")) + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
  }
  int heightForWidth(int width) const override {
    const QMargins m = contentsMargins();
    // At least 1 pixel of text width even when the margins take the whole width.
    const int inner = std::max(1, width - m.left() - m.right());
    // The very tall rectangle leaves the height unbounded, and measuring shown() matches what
    // paintEvent draws.
    return fontMetrics().boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextWordWrap, shown(inner)).height() + m.top() +
           m.bottom();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, static_cast<int>(alignment()) | Qt::TextWordWrap, palette(), isEnabled(),
                          shown(area.width()), foregroundRole());
  }
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // The tooltip carries the full text only while some word is cut at the current width.
    setToolTip(shown(contentsRect().width()) == text() ? QString() : text());
  }

 private:
  QString shown(int width) const { return shownWrapped(text(), fontMetrics(), width); }
};

}  // namespace

QString shownWrapped(const QString& text, const QFontMetrics& metrics, int width) {
  // Pieces between the places a line may break, as the text layout breaks
  // them; a piece's trailing spaces hang at the line's end.
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  QString out;
  qsizetype from = 0;
  while (from < text.size()) {
    breaks.setPosition(from);
    qsizetype to = breaks.toNextBoundary();
    // toNextBoundary gives -1 when no boundary follows, so the rest of the text becomes one piece.
    if (to <= from) to = text.size();
    qsizetype end = to;
    while (end > from && text.at(end - 1).isSpace()) --end;
    const QString word = text.mid(from, end - from);
    out += metrics.horizontalAdvance(word) > width ? metrics.elidedText(word, Qt::ElideMiddle, width) : word;
    out += text.mid(end, to - end);
    from = to;
  }
  return out;
}

QLabel* wrappingLabel(const QString& text, const QFont& font) {
  auto* label = new WrappingLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  return label;
}

QString shownInOneLine(const QLabel& label, int width) {
  const auto* one = dynamic_cast<const OneLineLabel*>(&label);
  // Labels not built by oneLineLabel are elided in the middle.
  return label.fontMetrics().elidedText(label.text(), one ? one->elide : Qt::ElideMiddle, width);
}

QLabel* oneLineLabel(const QString& text, const QFont& font, Qt::TextElideMode elide) {
  auto* label = new OneLineLabel(text, elide);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("a…z")));
  // Ignored horizontally, so the label's full-text size hint never holds a layout wider; the
  // minimum width still keeps a few letters.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

namespace {

class SelectOnHover : public QObject {
 public:
  // Parented to the label, so it is deleted with it if the mouse never arrives.
  explicit SelectOnHover(QLabel& label) : QObject(&label), label_(label) { label.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == &label_ && (type == QEvent::Enter || type == QEvent::MouseButtonPress)) {
      label_.removeEventFilter(this);
      // Before the label handles the press, so that the press starts a selection.
      label_.setTextInteractionFlags(Qt::TextSelectableByMouse);
      // deleteLater, not delete, because this runs inside the object's own event filter.
      deleteLater();
    }
    // Never consumes the event, so the label still receives the enter or the press.
    return false;
  }

 private:
  QLabel& label_;
};

}  // namespace

void selectableByMouse(QLabel& label) {
  if (label.textInteractionFlags() & Qt::TextSelectableByMouse) return;
  new SelectOnHover(label);
}

}  // namespace velbro::ui
