#include "app/workspace/MessageBanner.h"

#include "app/AppModel.h"
#include "app/ui/Style.h"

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

void MessageBanner::follow() {
  const auto& message = model_.lastMessage();
  if (message == shown_) return;
  shown_ = message;
  if (!message) {
    wait_.stop();
    QLabel::hide();
    Q_EMIT shownChanged();
    return;
  }
  const QString text = QString::fromStdString(*message);
  setText(text);
  setAccessibleName(text);
  adjustSize();
  QLabel::show();
  Q_EMIT shownChanged();
  if (announcer_) announcer_->announce(this, text);
  wait_.start();
}

void MessageBanner::expire() {
  wait_.stop();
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
