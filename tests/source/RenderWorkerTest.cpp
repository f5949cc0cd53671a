#include "app/source/RenderWorker.h"

#include "app/model/Background.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace velbro {
namespace {

using namespace std::chrono_literals;

// Blocks jobs until released, like a page poppler never finishes.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(RenderWorker, RunsJobsInOrderOnOneThread) {
  RenderWorker worker(1000ms, 1);
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(worker.post([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    }));
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return order.size() == 5;
  }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(std::count(threads.begin(), threads.end(), threads[0]), 5);
}

// A page that never finishes drawing must not stop every later preview.
TEST(RenderWorker, AJobPastTheBudgetIsAbandonedAndTheQueueGoesOn) {
  auto gate = std::make_shared<Gate>();
  std::atomic<int> abandoned = 0, later = 0;
  auto wantedAfter = std::make_shared<std::atomic<int>>(-1);
  {
    RenderWorker worker(50ms, 1);
    ASSERT_TRUE(worker.post(
        [gate, wantedAfter] {
          gate->wait();
          *wantedAfter = RenderWorker::stillWanted();
        },
        [&] { ++abandoned; }));
    ASSERT_TRUE(worker.post([&] { ++later; }, [&] { ++abandoned; }));
    ASSERT_TRUE(eventually([&] { return later == 1; })) << "the queue moved to a fresh thread";
    EXPECT_EQ(abandoned, 1);
    EXPECT_FALSE(worker.post([] {})) << "one abandoned job still running: no more work";
    gate->release();
    ASSERT_TRUE(eventually([&] { return *wantedAfter != -1; }));
    EXPECT_EQ(*wantedAfter, 0) << "the abandoned job learns its result is unwanted";
    ASSERT_TRUE(eventually([&] { return worker.post([&] { ++later; }); })) << "accepted again once it ended";
    ASSERT_TRUE(eventually([&] { return later == 2; }));
  }
}

// A viewer that goes (the user moves to the next document) must not wait
// for the page it was drawing: its worker ends at once, and the job still
// running learns that its result is not wanted.
TEST(RenderWorker, EndingLeavesTheRunningJobUnwanted) {
  auto gate = std::make_shared<Gate>();
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto wantedAfter = std::make_shared<std::atomic<int>>(-1);
  auto worker = std::make_unique<RenderWorker>(10'000ms, 1);
  ASSERT_TRUE(worker->post([gate, started, wantedAfter] {
    *started = true;
    gate->wait();
    *wantedAfter = RenderWorker::stillWanted();
  }));
  ASSERT_TRUE(eventually([&] { return started->load(); }));
  std::atomic<bool> ended = false;
  std::thread ending([&] {
    worker.reset();
    ended = true;
  });
  const bool endedWhileRunning = eventually([&] { return ended.load(); });
  gate->release();
  ending.join();
  EXPECT_TRUE(endedWhileRunning) << "the worker waited for the job";
  ASSERT_TRUE(eventually([&] { return *wantedAfter != -1; }));
  EXPECT_EQ(*wantedAfter, 0);
}

std::size_t threadsOfThisProcess() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Ends the application's work in this process, says what it saw and
// exits with 0 when all went as it should.
[[noreturn]] void endAndSay() {
  const std::size_t before = threadsOfThisProcess();
  auto gate = std::make_shared<Gate>();
  auto drawn = std::make_shared<std::atomic<int>>(0);
  auto draw = [gate, drawn] {
    gate->wait();
    std::this_thread::sleep_for(100ms);
    ++*drawn;
  };
  auto gone = std::make_unique<RenderWorker>(10'000ms, 1);
  if (!gone->post(draw)) std::exit(2);
  auto overdue = std::make_unique<RenderWorker>(50ms, 1);
  std::atomic<int> abandoned = 0;
  if (!overdue->post(draw, [&] { ++abandoned; })) std::exit(2);
  if (!eventually([&] { return abandoned == 1; })) std::exit(3);
  gone.reset();
  std::thread opening([gate] {
    std::this_thread::sleep_for(200ms);
    gate->release();
  });
  background::close();
  const bool waited = background::wait(10s);
  const int drawnThen = *drawn;
  opening.join();
  overdue.reset();
  const std::size_t after = threadsOfThisProcess();
  std::fprintf(stderr, "waited %d drawn %d threads left %d\n", waited, drawnThen,
               static_cast<int>(after) - static_cast<int>(before));
  std::exit(waited && drawnThen == 2 && after == before ? 0 : 1);
}

// A page still drawn on a thread left to it (its viewer gone, or past the
// budget) is waited for at the application's end and its thread joined:
// left running, it drew on into the application's teardown, where Qt's
// image conversion met a thread pool being destroyed and crashed. The end
// is for good, so it is tried in a process of its own.
TEST(RenderWorker, TheApplicationsEndWaitsForPagesLeftToTheirThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(endAndSay(), ::testing::ExitedWithCode(0), "waited 1 drawn 2 threads left 0");
}

}  // namespace
}  // namespace velbro
