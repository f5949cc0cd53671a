// The widgets Tab visits, as a keyboard user meets them, and those among
// them a screen reader cannot name or a sighted user cannot see. GUI thread
// only; the window must be active.
#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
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

// The texts a screen reader says with a dialog as it is activated, beside
// its name: labels of three words or more that label nothing and are
// labelled by nothing, shown, and not within a list or a scroll area
// (Orca's "unrelated labels"). What they say in one breath, a user hears as
// a jumble.
inline std::vector<std::string> looseLabels(QWidget& dialog) {
  std::vector<std::string> out;
  const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
    if (!at || at->state().invisible) return;
    const QAccessible::Role role = at->role();
    if (role == QAccessible::List || role == QAccessible::ScrollBar || role == QAccessible::ComboBox ||
        role == QAccessible::Table || role == QAccessible::Tree || role == QAccessible::MenuBar ||
        role == QAccessible::Splitter || role == QAccessible::PopupMenu)
      return;
    if (auto* widget = qobject_cast<QWidget*>(at->object()); widget && qobject_cast<QAbstractScrollArea*>(widget)) return;
    if (role == QAccessible::StaticText && at->relations().isEmpty()) {
      const QString name = at->text(QAccessible::Name);
      if (name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 3) out.push_back(name.toStdString());
    }
    for (int i = 0; i < at->childCount(); ++i) walk(at->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(&dialog));
  return out;
}

}  // namespace velbro::test
