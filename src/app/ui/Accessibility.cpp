#include "app/ui/Accessibility.h"

#include "app/ui/Platform.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QVariant>

namespace velbro::ui {
namespace {

// Dynamic properties that mark a widget for this file's interfaces.
constexpr const char* kKind = "velbroAccessibleKind";
constexpr const char* kRole = "velbroAccessibleRole";
enum Kind { notification = 1, window, picker, choice, voice };

class Notification : public QAccessibleWidget {
 public:
  explicit Notification(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::Notification) {}

  // The role stays the same while hidden: assistive technologies keep the
  // role they first read (the AT-SPI cache does), so a role given only when
  // shown would reach them as a filler. Hidden, it is not showing.
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      if (auto* label = qobject_cast<QLabel*>(widget())) return label->text();
    }
    return QAccessibleWidget::text(t);
  }
};

// A window's voice stands apart from the window's content: a reader
// presents a notification with the dialog around it, its name and every
// label in it, so each message said in a dialog read the whole dialog again.
class Voice : public Notification {
 public:
  using Notification::Notification;
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
};

class Window : public QAccessibleWidget {
 public:
  Window(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
};

// Qt names a picker on Linux by its chosen entry; this one by its label.
class Picker : public QAccessibleWidget {
 public:
  explicit Picker(QComboBox* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    // Without a current entry the picker shows its placeholder (a value
    // not among its entries): that is its value.
    if (t == QAccessible::Value || t == QAccessible::Description)
      return combo()->currentIndex() < 0 ? combo()->placeholderText() : combo()->currentText();
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return combo()->view() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && combo()->view() ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == combo()->view() ? 0 : -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const bool open = combo()->view() && combo()->view()->isVisible();
    s.expandable = true;
    s.expanded = open;
    s.collapsed = !open;
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name != showMenuAction() && name != pressAction()) return QAccessibleWidget::doAction(name);
    if (combo()->view() && combo()->view()->isVisible()) combo()->hidePopup();
    else combo()->showPopup();
  }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(object()); }
};

class Choice : public QAccessibleWidget {
 public:
  explicit Choice(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text().remove(u'&');
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name == pressAction()) return button()->click();
    QAccessibleWidget::doAction(name);
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  switch (object->property(kKind).toInt()) {
    case notification: return new Notification(widget);
    case voice: return new Voice(widget);
    case window: return new Window(widget, static_cast<QAccessible::Role>(object->property(kRole).toInt()));
    case picker:
      if (auto* combo = qobject_cast<QComboBox*>(widget)) return new Picker(combo);
      return nullptr;
    case choice:
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) return new Choice(button);
      return nullptr;
    default: return nullptr;
  }
}

QAccessibleInterface* stacks(const QString&, QObject* object) {
  if (auto* stack = qobject_cast<QStackedWidget*>(object)) return new QAccessibleWidget(stack, QAccessible::Client);
  return nullptr;
}

template <class Interface>
void mark(QWidget& widget, Kind kind) {
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  (void)installed;
  if (widget.property(kKind).toInt() != kind) widget.setProperty(kKind, static_cast<int>(kind));
  // An interface made before the mark (Qt makes one as soon as a widget
  // reports a change while assistive technology listens) gives way.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
  if (made && !dynamic_cast<Interface*>(made)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QAccessible::queryAccessibleInterface(&widget);
  }
}

}  // namespace

void announcesAsNotification(QWidget& widget) { mark<Notification>(widget, notification); }

void speaksApart(QWidget& widget) { mark<Voice>(widget, voice); }

void setWindowRole(QWidget& window, QAccessible::Role role) {
  window.setProperty(kRole, static_cast<int>(role));
  mark<Window>(window, Kind::window);
}

void nameByLabel(QComboBox& picker, const QString& label) {
  picker.setAccessibleName(label);
  const bool marked = picker.property(kKind).toInt() == Kind::picker;
  mark<Picker>(picker, Kind::picker);
  if (marked) return;
  // Up and Down on a closed picker change its entry without a word: Qt
  // tells of the change as a new name, which readers skip for a picker,
  // and of a new description with the picker in place of the text. The
  // entry is said instead, while the picker has the keyboard; open, its
  // list tells of its own rows.
  QObject::connect(&picker, &QComboBox::currentIndexChanged, &picker, [combo = &picker] {
    if (!QAccessible::isActive() || !combo->hasFocus() || (combo->view() && combo->view()->isVisible())) return;
    say(combo, combo->currentText());
  });
}

void nameGroup(QWidget& group, const QString& name) {
  if (group.accessibleName() != name) group.setAccessibleName(name);
  setWindowRole(group, QAccessible::Grouping);
}

void readsAsChoice(QAbstractButton& button) { mark<Choice>(button, Kind::choice); }

void installPlainStacks() {
  static const bool installed = [] {
    QAccessible::installFactory(&stacks);
    return true;
  }();
  (void)installed;
}

}  // namespace velbro::ui
