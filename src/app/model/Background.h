// Work off the GUI thread whose answer comes back to a GUI object: run()
// carries out `work` on another thread, then calls `done` with its result on
// the GUI thread, and only while `context` still exists. A context destroyed
// meanwhile drops the answer; nothing else is cancelled, so `work` must own
// (or share) whatever it reads.
//
// The answer is posted to the application object, never to `context`
// itself, which may be destroyed while the work runs. `context` must live on
// the GUI thread; `done` runs there in the order the answers arrive, so a
// caller that starts several runs for one purpose checks that an answer is
// still the one it waits for.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace velbro::background {

// Where the work runs: the application's thread pool, or a thread of its
// own for work that must not hold up the application's end (the pool waits
// for its tasks when the application quits).
enum class Thread { pool, own };

// The application's pool. Qt's global pool is left to Qt: its painting
// splits large fills over that pool's threads and waits for them, so a
// document being read or a library read holding them would hold up every
// paint of the window meanwhile.
inline QThreadPool& pool() {
  static QThreadPool own;
  return own;
}

template <class Work, class Done>
void run(QObject* context, Work work, Done done, Thread thread = Thread::pool) {
  QPointer<QObject> alive(context);
  auto task = [alive, work = std::move(work), done = std::move(done)]() mutable {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      QCoreApplication* application = QCoreApplication::instance();
      if (!application) return;  // the application has ended meanwhile
      QMetaObject::invokeMethod(
          application,
          [alive, done = std::move(done)]() mutable {
            if (alive) done();
          },
          Qt::QueuedConnection);
    } else {
      // Shared, so that the posted call stays copyable whatever the result.
      auto result = std::make_shared<std::invoke_result_t<Work&>>(work());
      QCoreApplication* application = QCoreApplication::instance();
      if (!application) return;
      QMetaObject::invokeMethod(
          application,
          [alive, result, done = std::move(done)]() mutable {
            if (alive) done(std::move(*result));
          },
          Qt::QueuedConnection);
    }
  };
  if (thread == Thread::own) {
    std::thread(std::move(task)).detach();
  } else {
    pool().start(std::move(task));
  }
}

// Lets go of `value` on the pool: what it alone holds is destroyed there,
// not on the caller's thread. Only for what any thread may destroy.
template <class T>
void release(std::shared_ptr<T> value) {
  if (!value || value.use_count() > 1) return;  // someone else holds it: nothing to destroy yet
  pool().start([value = std::move(value)]() mutable { value.reset(); });
}

}  // namespace velbro::background
