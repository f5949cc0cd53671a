/*
 * Draws focus rings and dims selections through helper objects attached to widgets, which redo
 * their look after focus, resize, parent and palette events. A Ring is a transparent child widget
 * laid over its target, or over a tab bar's current tab, and is shown only while the target, its
 * focus proxy or a scroll area's viewport has the focus. A SelectionDimmer rewrites the view's
 * highlight colours: the surrounding palette's while the view is focused, and a blend towards the
 * base colour otherwise.
 */
#include "app/ui/FocusRing.h"

#include "app/ui/Style.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QTabBar>
#include <QWidget>

namespace velbro::ui {
namespace {

// Events after which a focus look is drawn again.
bool refollow(const QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Resize:
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
      return true;
    default:
      return false;
  }
}

class Ring : public QWidget {
 public:
  explicit Ring(QWidget& target) : QWidget(&target), target_(target) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    target.installEventFilter(this);
    // A scroll area's focus may sit on its viewport, whose focus events reach the ring only
    // through this second filter.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(&target)) area->viewport()->installEventFilter(this);
    // Changing tabs moves the ring without any focus event.
    if (auto* bar = qobject_cast<QTabBar*>(&target)) connect(bar, &QTabBar::currentChanged, this, [this] { follow(); });
    follow();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (refollow(event)) follow();
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(focusColour(palette()), 2));
    painter.setBrush(Qt::NoBrush);
    // The inset of 1 keeps the 2-pixel pen, which is centred on the path, fully inside the widget
    // so the stroke is not clipped at its edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
  }

 private:
  void follow() {
    QWidget* focus = target_.focusWidget();
    const bool focused = target_.hasFocus() || (focus && focus == target_.focusProxy()) ||
                         (qobject_cast<QAbstractScrollArea*>(&target_) &&
                          static_cast<QAbstractScrollArea&>(target_).viewport()->hasFocus());
    // On a tab bar, around the tab the keys move.
    const auto* bar = qobject_cast<const QTabBar*>(&target_);
    setGeometry(bar && bar->currentIndex() >= 0 ? bar->tabRect(bar->currentIndex()) : target_.rect());
    setVisible(focused);
    // raise() keeps the ring above children added to the target after it.
    if (focused) raise();
  }

  QWidget& target_;
};

class SelectionDimmer : public QObject {
 public:
  explicit SelectionDimmer(QWidget& view) : QObject(&view), view_(view) {
    view.installEventFilter(this);
    follow();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (refollow(event)) follow();
    return false;
  }

 private:
  void follow() {
    // setPalette sends the view a PaletteChange, which comes back through this filter; the flag
    // stops that recursion.
    if (setting_) return;
    setting_ = true;
    // From the palette around the view, so the window's appearance shows.
    const QPalette around = view_.parentWidget() ? view_.parentWidget()->palette() : view_.palette();
    QPalette palette = view_.palette();
    if (view_.hasFocus()) {
      for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, around.color(group, QPalette::Highlight));
        palette.setColor(group, QPalette::HighlightedText, around.color(group, QPalette::HighlightedText));
      }
    } else {
      for (auto group : {QPalette::Active, QPalette::Inactive}) {
        const QColor base = around.color(group, QPalette::Base);
        const QColor accent = around.color(group, QPalette::Highlight);
        // Each channel is 65% base and 35% accent; for example, a white base with an accent of (0,
        // 0.4, 1) gives (0.65, 0.79, 1).
        const QColor tint = QColor::fromRgbF(base.redF() * 0.65f + accent.redF() * 0.35f,
                                             base.greenF() * 0.65f + accent.greenF() * 0.35f,
                                             base.blueF() * 0.65f + accent.blueF() * 0.35f);
        palette.setColor(group, QPalette::Highlight, tint);
        palette.setColor(group, QPalette::HighlightedText, around.color(group, QPalette::Text));
      }
    }
    view_.setPalette(palette);
    setting_ = false;
  }

  QWidget& view_;
  bool setting_ = false;
};

}  // namespace

// Each call adds another dimmer; it is a child of the view and is deleted with it.
void dimSelectionWithoutFocus(QWidget& view) { new SelectionDimmer(view); }

void showFocusRing(QWidget& target) {
  // One ring per target: a second call finds the first one by its object name among the direct
  // children.
  if (target.findChild<Ring*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly)) return;
  new Ring(target);
}

}  // namespace velbro::ui
