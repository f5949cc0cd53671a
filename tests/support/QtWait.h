// Waits in a Qt test while the event loop runs, up to a deadline.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace velbro::testing {

// How long a wait for an event goes on before the test calls it a hang. A
// loaded machine (sanitizers, every suite at once) only makes events come
// later, so this is no budget for them: it is far beyond any of them.
inline constexpr int kEventDeadlineMs = 120'000;

// True once the condition holds; false when ms passed first.
inline bool waitFor(const std::function<bool()>& condition, int ms = kEventDeadlineMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace velbro::testing
