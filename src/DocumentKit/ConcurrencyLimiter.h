// ConcurrencyLimiter bounds how many operations of one kind run at the same
// time and hands free places out strictly in arrival order.
//
// run(body) blocks the calling thread until it holds a place, runs the body
// on that thread, and gives the place up when the body returns or throws; the
// body's result or exception reaches the caller unchanged. A place freed while
// callers wait passes directly to the oldest of them and is never free in
// between, so a caller arriving at that moment queues behind the others
// (std::counting_semaphore promises no such order). Waiting cannot be
// cancelled.
//
// Ownership: the limiter owns nothing but its bookkeeping; it must outlive
// every run() on it. Threads: any number of threads may call run() on one
// instance at once. A body must not call run() on the limiter running it:
// with every place taken it would wait for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>

namespace velbro {

class ConcurrencyLimiter {
 public:
  // A limit below 1 is raised to 1.
  explicit ConcurrencyLimiter(std::int64_t limit);
  ConcurrencyLimiter(const ConcurrencyLimiter&) = delete;
  ConcurrencyLimiter& operator=(const ConcurrencyLimiter&) = delete;

  template <typename Body>
  std::invoke_result_t<Body&> run(Body&& body) {
    Place place(*this);
    return body();
  }

  std::int64_t limit() const { return limit_; }
  // Snapshots for tests and diagnostics, stale as soon as they return.
  std::int64_t running() const;
  std::size_t waiting() const;

 private:
  // Holds one place from construction to destruction, so an exception
  // leaving the body gives the place up like a return does.
  class Place {
   public:
    explicit Place(ConcurrencyLimiter& limiter) : limiter_(limiter) { limiter_.acquire(); }
    ~Place() { limiter_.release(); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

   private:
    ConcurrencyLimiter& limiter_;
  };

  struct Waiter;  // lives on the stack of the thread waiting in acquire()

  void acquire();
  void release();

  const std::int64_t limit_;

  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  // Places taken, counting those handed to a waiter that has not woken yet.
  // Invariant: 0 <= running_ <= limit_, and waiters_ is empty unless
  // running_ == limit_.
  std::int64_t running_ = 0;
  std::deque<Waiter*> waiters_;  // oldest first
};

}  // namespace velbro
