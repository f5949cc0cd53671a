#include "app/ui/SegmentedControl.h"

#include "app/ui/Accessibility.h"
#include "app/ui/Style.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

namespace velbro::ui {
namespace {

// The current segment's fill: the selection's colour, lightened or darkened
// until it stands at 3:1 from the other segments' face while the selection's
// text still reads on it.
QColor fillOf(const QPalette& palette) {
  const QColor face = palette.color(QPalette::Button), text = palette.color(QPalette::HighlightedText);
  const QColor highlight = palette.color(QPalette::Highlight);
  const QColor away = contrastRatio(Qt::white, face) >= contrastRatio(Qt::black, face) ? QColor(Qt::white)
                                                                                      : QColor(Qt::black);
  QColor fill = highlight;
  for (int step = 1; step <= 20 && contrastRatio(fill, face) < 3.0; ++step) {
    const QColor next = shownOver(QColor::fromRgbF(away.redF(), away.greenF(), away.blueF(), step / 40.0f), highlight);
    if (contrastRatio(text, next) < 4.5) break;
    fill = next;
  }
  return fill;
}

// The current segment in the selection's colours: the style's sunken face
// is barely set off from the others in a dark palette. The others keep the
// style's face, whose edge (a shade off the window, 2:1 in the light
// appearance) is drawn again at 3:1 from what the control lies on.
class Segment : public QToolButton {
 protected:
  // Tab comes to the chosen segment, as to any set of choices of one; the
  // arrows move among them.
  void focusInEvent(QFocusEvent* event) override {
    QToolButton::focusInEvent(event);
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason) return;
    QAbstractButton* chosen = group() ? group()->checkedButton() : nullptr;
    if (!chosen || chosen == this) return;
    // Moved once this focus change has ended: Qt finishes it after this event.
    QTimer::singleShot(0, chosen, [chosen, reason = event->reason()] { chosen->setFocus(reason); });
  }

  // Down and Up choose the next and the previous segment, as Right and Left
  // do: a reader says "use arrow keys", and the segments, side by side, had
  // none below or above to go to, so Down did nothing without a word.
  void keyPressEvent(QKeyEvent* event) override {
    const bool down = event->key() == Qt::Key_Down, up = event->key() == Qt::Key_Up;
    if ((down || up) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      QKeyEvent across(QEvent::KeyPress, down ? Qt::Key_Right : Qt::Key_Left, Qt::NoModifier);
      return QToolButton::keyPressEvent(&across);
    }
    QToolButton::keyPressEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    if (!isChecked()) {
      QToolButton::paintEvent(event);
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(SegmentedControl::edge(palette(), shownBackground(*this)), 1));
      painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
      return;
    }
    paintRoundedFill(*this, 4, fillOf(palette()));
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.state &= ~(QStyle::State_On | QStyle::State_Sunken | QStyle::State_Raised);
    option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
  }
};

}  // namespace

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), group_(new QButtonGroup(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  group_->setExclusive(true);
  connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::chosen);
}

void SegmentedControl::setSegments(const QStringList& texts) {
  while (buttons_.size() > static_cast<std::size_t>(texts.size())) {
    delete buttons_.back();
    buttons_.pop_back();
  }
  while (buttons_.size() < static_cast<std::size_t>(texts.size())) {
    auto* b = new Segment;
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // One of the set, as the arrows choose it: not a box to tick.
    readsAsChoice(*b);
    group_->addButton(b, static_cast<int>(buttons_.size()));
    layout_->addWidget(b);
    buttons_.push_back(b);
  }
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setText(texts[static_cast<qsizetype>(i)]);
  if (current() < 0 && !buttons_.empty()) buttons_.front()->setChecked(true);
}

QStringList SegmentedControl::segments() const {
  QStringList out;
  for (auto* b : buttons_) out << b->text();
  return out;
}

void SegmentedControl::setCurrent(int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < buttons_.size()) buttons_[static_cast<std::size_t>(index)]->setChecked(true);
}

int SegmentedControl::current() const { return group_->checkedId(); }

void SegmentedControl::click(int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < buttons_.size()) buttons_[static_cast<std::size_t>(index)]->click();
}

QColor SegmentedControl::currentFill(const QPalette& palette) { return fillOf(palette); }

QColor SegmentedControl::edge(const QPalette& palette, const QColor& ground) {
  // The style's own edge colour: the window's, darkened by 40 %.
  return standingOutOn(palette.color(QPalette::Window).darker(140), ground, 3.0);
}

}  // namespace velbro::ui
