// QuickExtractController: the Quick Extract panel (built on first show) and
// the system-wide hot key that toggles it.
//
// Threads: GUI thread only. Created once by the shell, after the model.
#pragma once

#include "app/shell/HotKey.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace velbro {

class AppModel;

// The panel; the snapshot harness finds it by this class.
class QuickExtractPanel : public QWidget {
  Q_OBJECT

 public:
  explicit QuickExtractPanel(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

class QuickExtractController : public QObject {
  Q_OBJECT

 public:
  explicit QuickExtractController(AppModel* model, QObject* parent = nullptr);
  ~QuickExtractController() override;

  // Drops the current hot key, then registers the model's shortcut; a
  // refusal becomes the model's message.
  void installHotKey();
  void show();
  void toggle();

  QuickExtractPanel* panel() const { return panel_; }
  const HotKey* hotKey() const { return hotKey_.get(); }

 private:
  QPointer<AppModel> model_;
  QPointer<QuickExtractPanel> panel_;
  std::unique_ptr<HotKey> hotKey_;
};

}  // namespace velbro
