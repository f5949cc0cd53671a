/*
 * Shows the model's lastMessage as a capsule label. follow() runs on each change of that property:
 * a new text is set, shown, announced, and the single-shot wait starts; a cleared message animates
 * out. expire() clears the model's message when the wait ends, and that clearing comes back
 * through follow() to hide the banner. applyProgress sets the opacity and the offset below the
 * resting position, and animateTo drives it either through the animation or at once.
 */
#include "app/workspace/MessageBanner.h"

#include "app/model/AppModel.h"
#include "app/ui/Style.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

namespace velbro {

MessageBanner::MessageBanner(AppModel& model, std::shared_ptr<ui::Announcer> announcer,
                             std::chrono::milliseconds duration, QWidget* parent)
    : QLabel(parent), model_(model), announcer_(std::move(announcer)) {
  setObjectName(QStringLiteral("MessageBanner"));
  setFont(ui::Fonts::callout());
  setContentsMargins(14, 8, 14, 8);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  wait_.setSingleShot(true);
  wait_.setInterval(duration);
  connect(&wait_, &QTimer::timeout, this, &MessageBanner::expire);
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p == AppModel::Property::lastMessage) follow();
  });
  QLabel::hide();
  follow();
}

void MessageBanner::setTransition(std::chrono::milliseconds length, std::function<bool()> reduceMotion) {
  reduceMotion_ = std::move(reduceMotion);
  // A zero or negative length removes the animation, but an opacity effect already made stays and
  // keeps the current progress.
  if (length.count() <= 0) {
    delete transition_;
    transition_ = nullptr;
    return;
  }
  if (!opacity_) {
    opacity_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(opacity_);
  }
  if (!transition_) {
    transition_ = new QVariantAnimation(this);
    transition_->setEasingCurve(QEasingCurve::OutCubic);
    connect(transition_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { applyProgress(v.toDouble()); });
    connect(transition_, &QVariantAnimation::finished, this, [this] {
      // Hides only when the run ended at zero, that is after a fade-out.
      if (progress_ <= 0) QLabel::hide();
    });
  }
  transition_->setDuration(static_cast<int>(length.count()));
  applyProgress(progress_);
}

void MessageBanner::setRestingPosition(QPoint position) {
  rest_ = position;
  applyProgress(progress_);
}

void MessageBanner::applyProgress(double progress) {
  progress_ = progress;
  if (opacity_) opacity_->setOpacity(progress);
  int below = 0;
  if (progress < 1 && transition_ && !(reduceMotion_ && reduceMotion_())) {
    // From just past the parent's bottom edge to the resting place.
    const int travel = (parentWidget() ? parentWidget()->height() : rest_.y() + height()) - rest_.y();
    below = static_cast<int>((1 - progress) * travel);
  }
  move(rest_.x(), rest_.y() + below);
}

void MessageBanner::animateTo(double end) {
  // Without a transition, or with the banner off screen (its window closing),
  // the change is immediate.
  if (!transition_ || !isVisible()) {
    if (transition_) transition_->stop();
    applyProgress(end);
    if (end <= 0) QLabel::hide();
    return;
  }
  transition_->stop();
  transition_->setStartValue(progress_);
  transition_->setEndValue(end);
  transition_->start();
}

void MessageBanner::follow() {
  const auto& message = model_.lastMessage();
  // The same text arriving again returns here, so the wait is not restarted.
  if (message == shown_) return;
  shown_ = message;
  if (!message) {
    wait_.stop();
    animateTo(0);
    Q_EMIT shownChanged();
    return;
  }
  const QString text = QString::fromStdString(*message);
  setText(text);
  setAccessibleName(text);
  adjustSize();
  QLabel::show();
  Q_EMIT shownChanged();
  animateTo(1);
  if (announcer_) announcer_->announce(this, text);
  wait_.start();
}

void MessageBanner::expire() {
  wait_.stop();
  // Clears the model only while it still holds the shown text, so a newer message keeps its own
  // wait.
  if (shown_ && model_.lastMessage() == shown_) model_.setLastMessage(std::nullopt);
}

void MessageBanner::paintEvent(QPaintEvent* event) {
  // A capsule on the window's own colour, read when painted so it follows
  // the appearance.
  ui::paintRoundedFill(*this, height() / 2.0, palette().color(QPalette::Window), QPen(palette().color(QPalette::Mid), 1));
  QLabel::paintEvent(event);
}

void MessageBanner::hideEvent(QHideEvent* event) {
  QLabel::hideEvent(event);
  // Leaving the screen (the window closed) ends the wait early.
  if (wait_.isActive()) expire();
}

}  // namespace velbro
