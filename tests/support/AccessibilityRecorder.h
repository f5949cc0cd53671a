// Turns assistive technology on for the recorder's lifetime, as a screen
// reader does, and records every event Qt sends it with the role and name
// its object had at that moment. One recorder at a time. GUI thread only.
#pragma once

#include <QAccessible>
#include <QPointer>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <vector>

namespace velbro::test {

class AccessibilityRecorder {
 public:
  struct Event {
    QAccessible::Event type;
    QPointer<QObject> object;
    QAccessible::Role role;
    QString name;
  };

  AccessibilityRecorder() {
    current() = this;
    QAccessible::installUpdateHandler(&record);
    platform()->setActive(true);
  }
  ~AccessibilityRecorder() {
    platform()->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    current() = nullptr;
  }
  AccessibilityRecorder(const AccessibilityRecorder&) = delete;
  AccessibilityRecorder& operator=(const AccessibilityRecorder&) = delete;

  std::vector<Event> events;

  // The events of one kind sent from `object`.
  std::vector<Event> from(const QObject* object, QAccessible::Event type) const {
    std::vector<Event> out;
    for (const Event& e : events) {
      if (e.object == object && e.type == type) out.push_back(e);
    }
    return out;
  }

 private:
  static AccessibilityRecorder*& current() {
    static AccessibilityRecorder* recorder = nullptr;
    return recorder;
  }
  static QPlatformAccessibility* platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }
  static void record(QAccessibleEvent* event) {
    if (!current()) return;
    QAccessibleInterface* iface = event->accessibleInterface();
    current()->events.push_back({event->type(), event->object(), iface ? iface->role() : QAccessible::NoRole,
                                 iface ? iface->text(QAccessible::Name) : QString()});
  }
};

}  // namespace velbro::test
