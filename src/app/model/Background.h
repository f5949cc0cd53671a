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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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
// it, and the threads left to end on their own, joined once they ended.
// One per process; never destroyed, so work that ends after the process
// began to exit still finds it.
class Tracker {
 public:
  // A kept thread's own mark, set as the last thing it does.
  using Ended = std::shared_ptr<std::atomic<bool>>;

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
  // A thread that ends on its own, `ended` set by it at its end: waited for
  // as work, and joined once it ended (also after close()). The threads
  // kept before that ended are joined here.
  void keep(std::thread thread, Ended ended) {
    std::vector<std::thread> done;
    {
      const std::lock_guard lock(mutex_);
      done = takeEnded();
      kept_.push_back({std::move(thread), std::move(ended)});
    }
    for (std::thread& t : done) t.join();
  }
  // Said by a kept thread as the last thing it does.
  void markEnded(std::atomic<bool>& ended) {
    const std::lock_guard lock(mutex_);
    ended = true;
    idle_.notify_all();
  }
  // True once nothing counted runs and every kept thread ended (they are
  // joined then), false when `bound` passed first.
  bool wait(std::chrono::milliseconds bound) {
    std::vector<std::thread> done;
    bool all = false;
    {
      std::unique_lock lock(mutex_);
      all = idle_.wait_for(lock, bound, [this] {
        return running_ == 0 && std::all_of(kept_.begin(), kept_.end(), [](const Kept& k) { return k.ended->load(); });
      });
      done = takeEnded();
    }
    for (std::thread& t : done) t.join();
    return all;
  }

 private:
  struct Kept {
    std::thread thread;
    Ended ended;
  };
  // mutex_ held.
  std::vector<std::thread> takeEnded() {
    std::vector<std::thread> done;
    for (auto it = kept_.begin(); it != kept_.end();) {
      if (it->ended->load()) {
        done.push_back(std::move(it->thread));
        it = kept_.erase(it);
      } else {
        ++it;
      }
    }
    return done;
  }

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;  // guarded by mutex_
  bool closed_ = false;      // guarded by mutex_
  std::vector<Kept> kept_;   // guarded by mutex_
};

// How long the application object's end waits for the work still running
// (see tracker()); past it, the teardown goes on without it.
inline constexpr std::chrono::milliseconds kEndBound{10000};

inline void close();
inline bool wait(std::chrono::milliseconds bound);

inline Tracker& tracker() {
  static Tracker* const one = [] {
    // Whatever ends the application (its own end, or a test's), the work
    // still running is waited for before the application object and what
    // Qt keeps with it go: the first thing its destructor does.
    qAddPostRoutine([] {
      close();
      wait(kEndBound);
    });
    return new Tracker;  // never freed: see Tracker
  }();
  return *one;
}

// True once the application ends: work under way may stop early, its
// answer is no longer wanted.
inline bool stopping() { return tracker().closed(); }

// A thread of its own for `body`, left to end on its own: waited for as
// work and joined at the application's end.
template <class Body>
void keepThread(Body body) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([body = std::move(body), ended]() mutable {
    body();
    // What it held goes before the mark: the mark is its last act.
    { [[maybe_unused]] auto gone = std::move(body); }
    tracker().markEnded(*ended);
  });
  tracker().keep(std::move(thread), std::move(ended));
}

// The application ends: no work starts any more, and work not yet begun
// is dropped (its answer would find no one).
inline void close() {
  tracker().close();
  pool().clear();
}

// Waits for the work still running, at most `bound`, and joins the threads
// kept that ended; true once none runs.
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
    keepThread([task = std::move(task)]() mutable {
      (*task)();
      task.reset();  // counted to its end, what it held let go
    });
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
