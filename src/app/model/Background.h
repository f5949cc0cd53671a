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
//
// The application's end: close() starts no work any more and drops what has
// not begun, and wait() waits a bounded time for what runs, so that no
// thread of this kind is left touching the library or the application while
// they are destroyed. Long work asks stopping() and ends early.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace velbro::background {

// Where the work runs: the application's thread pool, or a thread of its
// own for work that waits on something else (an engine's answer) and must
// not hold a pool thread meanwhile.
enum class Thread { pool, own };

// The application's pool. Qt's global pool is left to Qt: its painting
// splits large fills over that pool's threads and waits for them, so a
// document being read or a library read holding them would hold up every
// paint of the window meanwhile.
inline QThreadPool& pool() {
  static QThreadPool own;
  return own;
}

// The work under way, counted so that the application's end can wait for
// it. One per process; never destroyed, so work that ends after the
// process began to exit still finds it.
class Tracker {
 public:
  // Counts one more, unless closed.
  bool enter() {
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    ++running_;
    return true;
  }
  void leave() {
    const std::lock_guard lock(mutex_);
    --running_;
    idle_.notify_all();
  }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  bool closed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
  }
  // True once nothing counted runs, false when `bound` passed first.
  bool wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, bound, [this] { return running_ == 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;  // guarded by mutex_
  bool closed_ = false;      // guarded by mutex_
};

inline Tracker& tracker() {
  static Tracker* const one = new Tracker;  // never freed: see Tracker
  return *one;
}

// True once the application ends: work under way may stop early, its
// answer is no longer wanted.
inline bool stopping() { return tracker().closed(); }

// A thread made elsewhere (a page renderer's) counted as work while this
// lives; counts nothing once the application ends.
class Held {
 public:
  Held() : held_(tracker().enter()) {}
  ~Held() {
    if (held_) tracker().leave();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  explicit operator bool() const { return held_; }

 private:
  const bool held_;
};

// The application ends: no work starts any more, and work not yet begun
// is dropped (its answer would find no one).
inline void close() {
  tracker().close();
  pool().clear();
}

// Waits for the work still running, at most `bound`; true once none runs.
inline bool wait(std::chrono::milliseconds bound) { return tracker().wait(bound); }

namespace detail {

// One run: its work and answer, counted until both are gone (run, or
// dropped unrun), so the count covers what they hold being let go too.
template <class Work, class Done>
struct Task {
  QPointer<QObject> alive;
  std::optional<Work> work;
  std::optional<Done> done;

  Task(QPointer<QObject> a, Work w, Done d) : alive(std::move(a)), work(std::move(w)), done(std::move(d)) {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    work.reset();
    done.reset();
    tracker().leave();
  }

  void operator()() {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      (*work)();
      work.reset();
      QCoreApplication* application = QCoreApplication::instance();
      if (!application) return;  // the application has ended meanwhile
      QMetaObject::invokeMethod(
          application,
          [alive = alive, done = std::move(*done)]() mutable {
            if (alive) done();
          },
          Qt::QueuedConnection);
    } else {
      // Shared, so that the posted call stays copyable whatever the result.
      auto result = std::make_shared<std::invoke_result_t<Work&>>((*work)());
      work.reset();
      QCoreApplication* application = QCoreApplication::instance();
      if (!application) return;
      QMetaObject::invokeMethod(
          application,
          [alive = alive, result, done = std::move(*done)]() mutable {
            if (alive) done(std::move(*result));
          },
          Qt::QueuedConnection);
    }
    done.reset();
  }
};

}  // namespace detail

template <class Work, class Done>
void run(QObject* context, Work work, Done done, Thread thread = Thread::pool) {
  // After close() nothing starts: neither the work nor its answer.
  if (!tracker().enter()) return;
  auto task = std::make_shared<detail::Task<Work, Done>>(QPointer<QObject>(context), std::move(work), std::move(done));
  if (thread == Thread::own) {
    std::thread([task = std::move(task)]() mutable {
      (*task)();
      task.reset();  // counted to its end, what it held let go
    }).detach();
  } else {
    pool().start([task = std::move(task)] { (*task)(); });
  }
}

// Lets go of `value` on the pool: what it alone holds is destroyed there,
// not on the caller's thread. Only for what any thread may destroy.
template <class T>
void release(std::shared_ptr<T> value) {
  if (!value || value.use_count() > 1) return;  // someone else holds it: nothing to destroy yet
  // At the application's end: destroyed here, with the caller's.
  if (!tracker().enter()) return;
  struct Counted {
    std::shared_ptr<T> value;
    ~Counted() {
      value.reset();
      tracker().leave();
    }
  };
  auto counted = std::make_shared<Counted>();
  counted->value = std::move(value);
  pool().start([counted = std::move(counted)]() mutable { counted.reset(); });
}

}  // namespace velbro::background
