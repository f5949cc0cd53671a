#include "app/ui/Focus.h"

#include "app/ui/FocusRing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

namespace velbro::ui {
namespace {

// Hands the field its focus-out as one for the window going inactive, the
// one reason for which a line edit leaves its selection alone; the rest of
// leaving (editingFinished, the caret hidden) is the same.
class SelectionKeeper : public QObject {
 public:
  explicit SelectionKeeper(QLineEdit& field) : QObject(&field) { field.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusOut || passing_) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
    QFocusEvent kept(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    passing_ = true;
    QCoreApplication::sendEvent(watched, &kept);
    passing_ = false;
    return true;
  }

 private:
  bool passing_ = false;
};

}  // namespace

bool holdsFocus(const QWidget& widget) {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == &widget || widget.isAncestorOf(focus));
}

bool moveFocusFrom(const QWidget& leaving, QWidget& home) {
  if (!holdsFocus(leaving)) return false;
  home.setFocus(Qt::OtherFocusReason);
  return true;
}

QWidget* tabPlace(QWidget& parent) {
  auto* place = new QWidget(&parent);
  place->setObjectName(QStringLiteral("tabPlace"));
  // Qt orders only widgets that take the keys; hidden, Tab passes it by.
  place->setFocusPolicy(Qt::TabFocus);
  place->hide();
  return place;
}

void tabAfter(QWidget& place, const std::vector<QWidget*>& stops) {
  QWidget* previous = &place;
  for (QWidget* stop : stops) {
    QWidget::setTabOrder(previous, stop);
    previous = stop;
  }
}

void keepsSelectionWhenLeft(QLineEdit& field) {
  new SelectionKeeper(field);
  // Kept, it must not look like the selection of the field with the keys.
  dimSelectionWithoutFocus(field);
}

namespace {

template <class Button>
void popUpMenuOnClick(Button& button) {
  QObject::connect(&button, &Button::clicked, &button, [at = &button] {
    if (QMenu* menu = at->menu()) menu->popup(at->mapToGlobal(QPoint(0, at->height())));
  });
}

}  // namespace

void opensMenuOnClick(QToolButton& button) {
  button.setPopupMode(QToolButton::DelayedPopup);
  popUpMenuOnClick(button);
}

void opensMenuOnClick(QPushButton& button) {
  // Qt opens a push button's menu from its press, by this slot it connects
  // when the menu is set; without it, the menu keeps its arrow on the button.
  QObject::disconnect(&button, SIGNAL(pressed()), &button, SLOT(_q_popupPressed()));
  popUpMenuOnClick(button);
}

}  // namespace velbro::ui
