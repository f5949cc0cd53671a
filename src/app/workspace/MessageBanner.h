// The one place where the model's message becomes visible: the newest
// message, announced, for a fixed time from its arrival, then cleared in the
// model unless a newer one replaced it. The same text set again while shown
// does not restart the wait. GUI thread only.
#pragma once

#include "app/ui/Platform.h"

#include <QLabel>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace velbro {

class AppModel;

class MessageBanner : public QLabel {
  Q_OBJECT

 public:
  MessageBanner(AppModel& model, std::shared_ptr<ui::Announcer> announcer,
                std::chrono::milliseconds duration = std::chrono::seconds(4), QWidget* parent = nullptr);

  // The text shown; none while hidden.
  const std::optional<std::string>& shown() const { return shown_; }

 Q_SIGNALS:
  // The banner appeared, changed its text or went away.
  void shownChanged();

 protected:
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  void expire();

  AppModel& model_;
  std::shared_ptr<ui::Announcer> announcer_;
  QTimer wait_;
  std::optional<std::string> shown_;
};

}  // namespace velbro
