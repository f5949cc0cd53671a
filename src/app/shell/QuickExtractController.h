// QuickExtractController: the one owner of the Quick Extract panel and of
// the system-wide hot key that toggles it. The panel is built on the first
// show() and kept, with everything its view holds, until the application
// quits; hiding it (Escape, the close button, the hot key) destroys nothing.
//
// Threads: GUI thread only. Created once by the shell, after the model.
#pragma once

#include "app/shell/HotKey.h"
#include "app/ui/Platform.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace velbro {

class AppModel;
class QuickExtractView;
class QuickRunner;

// The panel: a tool window that stays on top; the snapshot harness finds it
// by this class. Escape hides it (the view takes Escape first on its result
// screen), and so does its close button.
class QuickExtractPanel : public QWidget {
  Q_OBJECT

 public:
  QuickExtractPanel(AppModel& model, ui::Platform platform, std::shared_ptr<QuickRunner> runner,
                    std::function<void()> toggle, QWidget* parent = nullptr);

  QuickExtractView& view() { return *view_; }
  // The window the panel was called up over: the keyboard goes back to it
  // when the panel hides.
  void calledFrom(QWidget* window) { calledFrom_ = window; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QuickExtractView* view_;
  QPointer<QWidget> calledFrom_;
};

class QuickExtractController : public QObject {
  Q_OBJECT

 public:
  explicit QuickExtractController(AppModel* model, QObject* parent = nullptr);
  // Tests hand in their platform fakes and runner.
  QuickExtractController(AppModel* model, ui::Platform platform, std::shared_ptr<QuickRunner> runner,
                         QObject* parent = nullptr);
  ~QuickExtractController() override;

  // Drops the current hot key, then registers the model's shortcut; a
  // refusal becomes the model's message.
  void installHotKey();
  // Builds the panel on first use; centres, raises and focuses it (on
  // every desktop of an X11 desktop), then asks its view to focus the
  // search field on the next turn.
  void show();
  // Hides a visible panel; shows it otherwise (also a minimised one).
  void toggle();

  QuickExtractPanel* panel() const { return panel_; }
  const HotKey* hotKey() const { return hotKey_.get(); }

 private:
  QPointer<AppModel> model_;
  ui::Platform platform_;
  std::shared_ptr<QuickRunner> runner_;
  QPointer<QuickExtractPanel> panel_;
  std::unique_ptr<HotKey> hotKey_;
};

}  // namespace velbro
