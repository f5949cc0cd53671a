// One worker thread that runs posted jobs in order, for the work on a
// stranger's PDF that must stay off the GUI thread (opening, rendering).
//
// poppler cannot be interrupted, so a job cannot be stopped; instead a job
// that runs past the budget is abandoned: its `abandoned` callback runs (on
// the watchdog thread), a fresh thread takes over the queue, and the old
// one ends after its job, whose result the job itself must then drop (it
// asks stillWanted()). While maxAbandoned jobs are still running, further
// posts are refused, so a run of hostile pages cannot pile up threads.
//
// Thread safety: post() from any thread. The destructor waits for no job:
// a running one is left to finish on its own, told that its result is not
// wanted (stillWanted()); jobs must therefore hold what they use (shared
// pointers), never the poster. Such a thread is waited for and joined at the
// application's end (background::Tracker::keep).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace velbro {

class RenderWorker {
 public:
  using Job = std::function<void()>;

  RenderWorker(std::chrono::milliseconds budget, std::size_t maxAbandoned);
  ~RenderWorker();
  RenderWorker(const RenderWorker&) = delete;
  RenderWorker& operator=(const RenderWorker&) = delete;

  // Queues the job; false (and neither callback runs) when refused.
  bool post(Job job, Job abandoned = {});

  // Inside a job: false once the job was abandoned.
  static bool stillWanted();

  std::chrono::milliseconds budget() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace velbro
