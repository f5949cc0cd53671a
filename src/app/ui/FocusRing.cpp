#include "app/ui/FocusRing.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace velbro::ui {
namespace {

class Ring : public QWidget {
 public:
  explicit Ring(QWidget& target) : QWidget(&target), target_(target) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    target.installEventFilter(this);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(&target)) area->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::Resize:
        follow();
        break;
      default:
        break;
    }
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
  }

 private:
  void follow() {
    QWidget* focus = target_.focusWidget();
    const bool focused = target_.hasFocus() || (focus && focus == target_.focusProxy()) ||
                         (qobject_cast<QAbstractScrollArea*>(&target_) &&
                          static_cast<QAbstractScrollArea&>(target_).viewport()->hasFocus());
    setGeometry(target_.rect());
    setVisible(focused);
    if (focused) raise();
  }

  QWidget& target_;
};

}  // namespace

void showFocusRing(QWidget& target) {
  if (target.findChild<Ring*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly)) return;
  new Ring(target);
}

}  // namespace velbro::ui
