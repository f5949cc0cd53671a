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

// Sends the key to `target` and gives the entry the popup menu it opened
// stood on by itself, where a reader hears it (empty when it stood on none
// within a second, or no menu opened); the menu is closed again.
inline QString entryHeardInMenuOpenedBy(QWidget* target, Qt::Key key,
                                        Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  auto heard = std::make_shared<QString>();
  auto* poll = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, heard, waited] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu && menu->activeAction()) *heard = menu->activeAction()->text();
    if (menu && (!heard->isEmpty() || ++*waited > 100)) menu->close();
    if (!menu || !heard->isEmpty() || *waited > 100) poll->stop();
  });
  poll->start(10);
  QTest::keyClick(target, key, modifiers);
  // A menu opened by exec() is closed by now; one opened by popup() is still up.
  (void)QTest::qWaitFor([poll] { return !poll->isActive(); }, 3000);
  delete poll;
  return *heard;
}

// Whether a popup menu was open while the key, pressed on `target`, was
// still down (a menu opened then is closed); the key is then let go, and a
// menu that opens is closed too.
inline bool menuOpenedBeforeKeyLetGo(QWidget* target, Qt::Key key) {
  auto opened = std::make_shared<bool>(false);
  // Runs inside a menu's own event loop, when the press opened one.
  QTimer::singleShot(0, [opened] {
    if (auto* menu = QApplication::activePopupWidget()) {
      *opened = true;
      menu->close();
    }
  });
  QTest::keyPress(target, key);
  QCoreApplication::processEvents();
  QTimer::singleShot(0, [] {
    if (auto* menu = QApplication::activePopupWidget()) menu->close();
  });
  QTest::keyRelease(target, key);
  QCoreApplication::processEvents();
  return *opened;
}

}  // namespace velbro::test
