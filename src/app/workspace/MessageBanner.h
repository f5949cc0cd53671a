// The one place where the model's message becomes visible: the newest
// message, announced, for a fixed time from its arrival, then cleared in the
// model unless a newer one replaced it. The same text set again while shown
// does not restart the wait. With a transition set, the banner fades in and
// out, moving in from and out to the bottom edge of its parent unless the
// desktop asks for reduced motion; a newer message replaces the text at
// once. The model's message is cleared without waiting for the fade. The
// owner places it with setRestingPosition(). GUI thread only.
#pragma once

#include "app/ui/Platform.h"

#include <QLabel>
#include <QPoint>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace velbro {

class AppModel;

class MessageBanner : public QLabel {
  Q_OBJECT

 public:
  MessageBanner(AppModel& model, std::shared_ptr<ui::Announcer> announcer,
                std::chrono::milliseconds duration = std::chrono::seconds(4), QWidget* parent = nullptr);

  // The text shown; none while hidden (also while it fades out).
  const std::optional<std::string>& shown() const { return shown_; }

  // The length of the fade (none by default: the banner appears and goes at
  // once) and where the desktop's reduced-motion setting is read.
  void setTransition(std::chrono::milliseconds length, std::function<bool()> reduceMotion);
  // Where the banner stands when fully shown, in its parent.
  void setRestingPosition(QPoint position);
  // How far the transition has come: 0 hidden, 1 fully shown.
  double progress() const { return progress_; }

 Q_SIGNALS:
  // The banner appeared, changed its text or went away.
  void shownChanged();

 protected:
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  void expire();
  void animateTo(double end);
  void applyProgress(double progress);

  AppModel& model_;
  std::shared_ptr<ui::Announcer> announcer_;
  QTimer wait_;
  std::optional<std::string> shown_;
  std::function<bool()> reduceMotion_;
  QGraphicsOpacityEffect* opacity_ = nullptr;
  QVariantAnimation* transition_ = nullptr;
  QPoint rest_;
  double progress_ = 0;
};

}  // namespace velbro
