#include "app/source/RenderWorker.h"

#include "app/model/Background.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace velbro {

namespace {
thread_local const std::atomic<bool>* tAbandoned = nullptr;
}

struct RenderWorker::State : std::enable_shared_from_this<State> {
  struct Entry {
    Job job;
    Job abandoned;
  };
  // One running job; the flag outlives the thread's bookkeeping.
  struct Running {
    std::chrono::steady_clock::time_point started;
    Job abandoned;
    std::shared_ptr<std::atomic<bool>> gaveUp;
  };

  const std::chrono::milliseconds budget;
  const std::size_t maxAbandoned;

  // State below is protected by mutex.
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Entry> queue;              // guarded by mutex
  std::optional<Running> running;       // guarded by mutex; of the current worker thread
  std::size_t generation = 0;           // guarded by mutex; of the current worker thread
  std::size_t abandonedRunning = 0;     // guarded by mutex
  bool stopping = false;                // guarded by mutex
  std::thread worker;                   // guarded by mutex
  background::Tracker::Ended workerEnded;  // guarded by mutex; the current worker's
  std::thread watchdog;

  State(std::chrono::milliseconds b, std::size_t m) : budget(b), maxAbandoned(m) {}

  void startWorker() {  // mutex held
    const std::size_t mine = ++generation;
    workerEnded = std::make_shared<std::atomic<bool>>(false);
    worker = std::thread([self = shared_from_this(), mine, ended = workerEnded]() mutable {
      self->work(mine);
      self.reset();
      background::tracker().markEnded(*ended);
    });
  }

  // The current worker, left to end on its own, is joined at the
  // application's end: a page it renders uses Qt's own threads, which must
  // not go first. mutex held.
  void letWorkerGo() { background::tracker().keep(std::move(worker), std::move(workerEnded)); }

  void work(std::size_t mine) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stopping || !queue.empty() || generation != mine; });
      if (generation != mine || stopping) return;
      Entry entry = std::move(queue.front());
      queue.pop_front();
      auto gaveUp = std::make_shared<std::atomic<bool>>(false);
      running = Running{std::chrono::steady_clock::now(), std::move(entry.abandoned), gaveUp};
      changed.notify_all();
      lock.unlock();
      tAbandoned = gaveUp.get();
      entry.job();
      entry.job = nullptr;
      tAbandoned = nullptr;
      lock.lock();
      if (*gaveUp) {
        --abandonedRunning;
        changed.notify_all();
        return;
      }
      running.reset();
      changed.notify_all();
    }
  }

  void watch() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (!running) {
        changed.wait(lock);
        continue;
      }
      const auto deadline = running->started + budget;
      if (std::chrono::steady_clock::now() < deadline) {
        changed.wait_until(lock, deadline);
        continue;
      }
      // Overdue: leave the thread to its job and give the queue a new one.
      *running->gaveUp = true;
      Job abandoned = std::move(running->abandoned);
      running.reset();
      ++abandonedRunning;
      letWorkerGo();
      startWorker();
      lock.unlock();
      if (abandoned) abandoned();
      lock.lock();
    }
  }
};

RenderWorker::RenderWorker(std::chrono::milliseconds budget, std::size_t maxAbandoned)
    : state_(std::make_shared<State>(budget, maxAbandoned)) {
  // Known to the application's end from now on, which waits for the pages
  // this worker leaves to their threads.
  background::tracker();
  std::lock_guard lock(state_->mutex);
  state_->startWorker();
  state_->watchdog = std::thread([s = state_.get()] { s->watch(); });
}

RenderWorker::~RenderWorker() {
  std::unique_lock lock(state_->mutex);
  state_->queue.clear();
  // A running job is not waited for (the viewer that goes would hold up the
  // window for a page no one will see): it learns that its result is not
  // wanted and ends on its own thread.
  const bool idle = !state_->running.has_value();
  if (!idle) {
    *state_->running->gaveUp = true;
    state_->running.reset();
    ++state_->abandonedRunning;
  }
  state_->stopping = true;
  state_->changed.notify_all();
  std::thread worker;
  if (idle) {
    worker = std::move(state_->worker);
  } else {
    state_->letWorkerGo();
  }
  lock.unlock();
  state_->watchdog.join();
  if (worker.joinable()) worker.join();
}

bool RenderWorker::post(Job job, Job abandoned) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping || state_->abandonedRunning >= state_->maxAbandoned) return false;
  state_->queue.push_back(State::Entry{std::move(job), std::move(abandoned)});
  state_->changed.notify_all();
  return true;
}

bool RenderWorker::stillWanted() { return tAbandoned == nullptr || !*tAbandoned; }

std::chrono::milliseconds RenderWorker::budget() const { return state_->budget; }

}  // namespace velbro
