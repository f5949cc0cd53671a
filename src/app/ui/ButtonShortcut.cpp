/*
 * Makes a button's shortcut click it at once. setButtonShortcut sets the keys and installs, once
 * per button, an event filter that takes the button's Shortcut event, calls click() itself and
 * then shows the pressed look briefly; returning true keeps Qt's own animated click from running.
 */
#include "app/ui/ButtonShortcut.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QPointer>
#include <QShortcutEvent>
#include <QTimer>

namespace velbro::ui {
namespace {

constexpr int kPressShownMs = 100;

class ClickOnShortcut final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Shortcut || static_cast<QShortcutEvent*>(event)->isAmbiguous()) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->isEnabled()) return false;
    // The button sees only its own shortcut's events.
    QPointer<QAbstractButton> alive(button);
    button->click();
    if (alive && alive->isVisible()) {
      alive->setDown(true);
      QTimer::singleShot(kPressShownMs, alive, [alive] {
        if (alive) alive->setDown(false);
      });
    }
    return true;
  }
};

}  // namespace

void setButtonShortcut(QAbstractButton& button, const QKeySequence& keys) {
  button.setShortcut(keys);
  // A repeated call only changes the keys; the filter is not installed a second time.
  if (button.findChild<ClickOnShortcut*>(QString(), Qt::FindDirectChildrenOnly)) return;
  button.installEventFilter(new ClickOnShortcut(&button));
}

}  // namespace velbro::ui
