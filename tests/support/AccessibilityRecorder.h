// Switches Qt's accessibility on in process, as a screen reader would, and
// records the events the widgets send while the recorder lives.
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
  // Whether `object` received an event of `type` since the last clear.
  bool received(const QObject* object, QAccessible::Event type) const {
    for (const Event& e : log()) {
      if (e.type == type && e.object == object) return true;
    }
    return false;
  }

 private:
  static std::vector<Event>& log() {
    static std::vector<Event> events;
    return events;
  }
  static void record(QAccessibleEvent* event) {
    Event e{event->type(), event->object(), {}};
    if (event->type() == QAccessible::StateChanged) {
      e.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    }
    log().push_back(e);
  }
  static QPlatformAccessibility* platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }

  QAccessible::UpdateHandler previous_ = nullptr;
};

}  // namespace velbro::test
