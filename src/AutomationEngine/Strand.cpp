#include "AutomationEngine/Strand.h"

namespace velbro {

Strand::Strand() {
  thread_ = std::thread([this] { loop(); });
  threadID_ = thread_.get_id();
}

Strand::~Strand() { stop(); }

bool Strand::post(Task task) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return false;
    ready_.push_back(std::move(task));
  }
  changed_.notify_one();
  return true;
}

bool Strand::postAfter(Duration delay, Task task) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return false;
    timed_.emplace(std::make_pair(std::chrono::steady_clock::now() + delay, nextNumber_++), std::move(task));
  }
  changed_.notify_one();
  return true;
}

void Strand::stop() {
  std::deque<Task> ready;
  std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, Task> timed;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
  {
    // Destroyed outside the lock: a task's captures may post again.
    const std::lock_guard lock(mutex_);
    ready.swap(ready_);
    timed.swap(timed_);
  }
}

void Strand::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stopping_) return;
    const auto now = std::chrono::steady_clock::now();
    // Timed tasks that are due join the ready ones in time order.
    while (!timed_.empty() && timed_.begin()->first.first <= now) {
      ready_.push_back(std::move(timed_.begin()->second));
      timed_.erase(timed_.begin());
    }
    if (ready_.empty()) {
      if (timed_.empty()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, timed_.begin()->first.first);
      }
      continue;
    }
    Task task = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task reports its own errors; one that escapes must not end the strand.
    }
    task = nullptr;
    lock.lock();
  }
}

}  // namespace velbro
