// Turns assistive technology on for the recorder's lifetime, as a screen
// reader does, and records every event Qt sends it with the role and name
// its object had at that moment. One recorder at a time. GUI thread only.
#pragma once

#include <QAccessible>
#include <QPointer>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

namespace velbro::test {

class AccessibilityRecorder {
 public:
  struct Event {
    QAccessible::Event type;
    QPointer<QObject> object;
    QAccessible::State changed;  // for StateChanged
    QAccessible::Role role;
    QString name;
  };

  AccessibilityRecorder() {
    log().clear();
    previous_ = QAccessible::installUpdateHandler(&record);
    platform()->setActive(true);
  }
  ~AccessibilityRecorder() {
    platform()->setActive(false);
    QAccessible::installUpdateHandler(previous_);
  }
  AccessibilityRecorder(const AccessibilityRecorder&) = delete;
  AccessibilityRecorder& operator=(const AccessibilityRecorder&) = delete;

  const std::vector<Event>& events() const { return log(); }
  void clear() { log().clear(); }
  // The events of one kind sent from `object` since the last clear.
  std::vector<Event> from(const QObject* object, QAccessible::Event type) const {
    std::vector<Event> out;
    for (const Event& e : log()) {
      if (e.object == object && e.type == type) out.push_back(e);
    }
    return out;
  }
  bool received(const QObject* object, QAccessible::Event type) const { return !from(object, type).empty(); }

 private:
  static std::vector<Event>& log() {
    static std::vector<Event> events;
    return events;
  }
  static void record(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    Event e{event->type(), event->object(), {}, iface ? iface->role() : QAccessible::NoRole,
            iface ? iface->text(QAccessible::Name) : QString()};
    if (event->type() == QAccessible::StateChanged) {
      e.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    }
    log().push_back(e);
  }
  static QPlatformAccessibility* platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }

  QAccessible::UpdateHandler previous_ = nullptr;
};

}  // namespace velbro::test
