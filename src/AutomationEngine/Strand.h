// Strand: one thread that runs posted tasks one at a time, in the order
// they were posted, and timed tasks once their time has come (in time order,
// ties in posting order). It stands in for an actor's serial executor: state
// touched only by tasks of one strand needs no lock.
//
// Ownership: the strand owns its thread and the tasks waiting in it. stop()
// (also run by the destructor) lets the running task end, drops every task
// still waiting (destroyed on the stopping thread) and joins the thread;
// posts after that are refused. A task that throws is dropped with its
// exception; the strand goes on.
//
// Threads: post(), postAfter() and isCurrent() from any thread; stop() from
// any thread but the strand's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace velbro {

class Strand {
 public:
  using Task = std::function<void()>;
  using Duration = std::chrono::steady_clock::duration;

  Strand();
  ~Strand();
  Strand(const Strand&) = delete;
  Strand& operator=(const Strand&) = delete;

  // False, and the task dropped, once the strand has stopped.
  bool post(Task task);
  bool postAfter(Duration delay, Task task);

  // True on the strand's own thread.
  bool isCurrent() const { return std::this_thread::get_id() == threadID_; }

  void stop();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  // State below is protected by mutex_.
  bool stopping_ = false;
  std::deque<Task> ready_;
  // Keyed by (due time, posting number) so equal times keep posting order.
  std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, Task> timed_;
  std::uint64_t nextNumber_ = 0;

  std::thread thread_;
  std::thread::id threadID_;
};

}  // namespace velbro
