// The menu a key opens, read while it is open. GUI thread only.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <memory>

namespace velbro::test {

// Sends the key to `target` and gives the titles of the popup menu it
// opened (empty when none opened), which is closed again.
inline QStringList menuOpenedBy(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  auto titles = std::make_shared<QStringList>();
  auto opened = std::make_shared<bool>(false);
  // Runs inside the menu's own event loop, once it shows.
  QTimer::singleShot(0, [titles, opened] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    *opened = true;
    for (QAction* action : menu->actions()) *titles << action->text();
    menu->close();
  });
  QTest::keyClick(target, key, modifiers);
  QCoreApplication::processEvents();
  return *titles;
}

}  // namespace velbro::test
