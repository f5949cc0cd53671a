// The widgets Tab visits, as a keyboard user meets them, and those among
// them a screen reader cannot name or a sighted user cannot see. GUI thread
// only; the window must be active.
#pragma once

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace velbro::test {

// From `first` (given the focus), Tab after Tab until the focus comes back
// or goes nowhere new.
inline std::vector<QWidget*> tabStops(QWidget& first) {
  first.setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> stops;
  for (QWidget* at = QApplication::focusWidget(); at && stops.size() < 80;) {
    stops.push_back(at);
    QTest::keyClick(at, Qt::Key_Tab);
    at = QApplication::focusWidget();
    if (std::find(stops.begin(), stops.end(), at) != stops.end()) break;
  }
  return stops;
}

// The stops that are hidden or have no accessible name, by class and object name.
inline std::vector<std::string> unseenOrUnnamed(const std::vector<QWidget*>& stops) {
  std::vector<std::string> out;
  for (QWidget* stop : stops) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(stop);
    const bool named = iface && !iface->text(QAccessible::Name).trimmed().isEmpty();
    const QRect onWindow(stop->mapTo(stop->window(), QPoint(0, 0)), stop->size());
    const bool seen = stop->isVisible() && stop->width() > 1 && stop->height() > 1 &&
                      stop->window()->rect().intersects(onWindow);
    if (!named || !seen)
      out.push_back(stop->metaObject()->className() + std::string(" ") + stop->objectName().toStdString() +
                    (named ? "" : " unnamed") + (seen ? "" : " unseen"));
  }
  return out;
}

}  // namespace velbro::test
