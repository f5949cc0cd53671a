#include "DocumentKit/ConcurrencyLimiter.h"

#include <algorithm>
#include <condition_variable>

namespace velbro {

struct ConcurrencyLimiter::Waiter {
  // Both protected by the limiter's mutex_. Each waiter has its own condition
  // variable so that a hand-over wakes exactly the thread it chose.
  std::condition_variable wakeUp;
  bool granted = false;
};

ConcurrencyLimiter::ConcurrencyLimiter(std::int64_t limit) : limit_(std::max<std::int64_t>(1, limit)) {}

std::int64_t ConcurrencyLimiter::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t ConcurrencyLimiter::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void ConcurrencyLimiter::acquire() {
  std::unique_lock lock(mutex_);
  if (running_ < limit_) {
    ++running_;
    return;
  }
  Waiter self;
  waiters_.push_back(&self);
  // release() has already counted this place as taken when it grants it.
  self.wakeUp.wait(lock, [&self] { return self.granted; });
}

void ConcurrencyLimiter::release() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) {
    --running_;
    return;
  }
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->granted = true;
  // Notify while holding the lock: once it is dropped the waiter may wake on
  // its own, see granted, return and destroy the condition variable.
  next->wakeUp.notify_one();
}

}  // namespace velbro
