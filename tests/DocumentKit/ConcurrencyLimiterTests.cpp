/*
 * Tests that ConcurrencyLimiter clamps limits below one to one, never runs more bodies at once
 * than its limit, gives a freed place to the oldest waiter, frees a place when a body throws, and
 * runs a body on the caller's own thread, passing back its result. Each Caller runs one body on
 * its own thread. The body records its name in a vector shared under a mutex, then blocks until
 * the test finishes it. The LimiterOrder fixture owns that vector, so starts() gives the order in
 * which bodies began. Before the next caller arrives, the tests wait until limiter.waiting() has
 * risen, which fixes the order of arrival.
 */
#include "DocumentKit/ConcurrencyLimiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velbro {
namespace {

// Polls a condition that another thread will make true; the deadline only
// keeps a broken limiter from hanging the suite, it is not a timing check.
template <typename Condition>
bool eventually(Condition condition) {
  // Ten seconds is far longer than any passing step needs; yielding keeps the poll from starving
  // the threads it waits on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A caller on its own thread whose body reports that it started and then
// holds its place until the test lets it finish.
class Caller {
 public:
  // thread_ is declared after both latches and finished_, so they are built before the thread
  // starts and its body touches them.
  Caller(ConcurrencyLimiter& limiter, std::string name, std::vector<std::string>& starts, std::mutex& startsMutex)
      : thread_([this, &limiter, name, &starts, &startsMutex] {
          limiter.run([&] {
            {
              std::lock_guard lock(startsMutex);
              starts.push_back(name);
            }
            // The name is pushed before counting down, so once hasStarted() is true the name is
            // already in starts.
            started_.count_down();
            // The body keeps its place in the limiter until finish() is called.
            finish_.wait();
          });
        }) {}
  ~Caller() {
    // Releasing the body before joining keeps a test that stops at a failed ASSERT from blocking
    // forever in the destructor.
    finish();
    if (thread_.joinable()) thread_.join();
  }

  [[nodiscard]] bool waitUntilStarted() const { return eventually([this] { return hasStarted(); }); }
  bool hasStarted() const { return started_.try_wait(); }
  void finish() {
    // exchange lets finish() run twice, from join() and then the destructor, while counting the
    // latch down only once; counting a latch of one down twice is undefined.
    if (!finished_.exchange(true)) finish_.count_down();
  }
  void join() {
    finish();
    // Once join returns, run() has returned, so this caller's place has been given back.
    thread_.join();
  }

 private:
  mutable std::latch started_{1};
  std::latch finish_{1};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

class LimiterOrder : public ::testing::Test {
 protected:
  std::unique_ptr<Caller> arrive(ConcurrencyLimiter& limiter, const std::string& name) {
    return std::make_unique<Caller>(limiter, name, starts_, startsMutex_);
  }
  std::vector<std::string> starts() {
    std::lock_guard lock(startsMutex_);
    return starts_;
  }

 private:
  std::mutex startsMutex_;
  std::vector<std::string> starts_;
};

TEST(ConcurrencyLimiter, LimitBelowOneBecomesOne) {
  struct Case {
    std::int64_t given;
    std::int64_t limit;
  };
  // Limits of -3 and 0 both become 1; limits of 1 and above are kept.
  for (const Case& c : {Case{-3, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{7, 7}}) {
    EXPECT_EQ(ConcurrencyLimiter(c.given).limit(), c.limit) << "given " << c.given;
  }
}

TEST_F(LimiterOrder, ZeroLimitRunsOneBodyAtATime) {
  ConcurrencyLimiter limiter(0);
  auto a = arrive(limiter, "A");
  ASSERT_TRUE(a->waitUntilStarted());
  auto b = arrive(limiter, "B");
  // waiting() == 1 proves B is queued, so the hasStarted() check below is not just a thread that
  // has not been scheduled yet.
  ASSERT_TRUE(eventually([&] { return limiter.waiting() == 1; }));
  EXPECT_FALSE(b->hasStarted());
  a->join();
  ASSERT_TRUE(b->waitUntilStarted());
  b->join();
  EXPECT_EQ(starts(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(limiter.running(), 0);
}

TEST_F(LimiterOrder, FreedPlaceGoesToOldestWaiterAndNewcomersQueueBehind) {
  ConcurrencyLimiter limiter(2);
  auto a = arrive(limiter, "A");
  ASSERT_TRUE(a->waitUntilStarted());
  auto b = arrive(limiter, "B");
  ASSERT_TRUE(b->waitUntilStarted());
  auto c = arrive(limiter, "C");
  ASSERT_TRUE(eventually([&] { return limiter.waiting() == 1; }));
  auto d = arrive(limiter, "D");
  // D is created only after C is counted as waiting, so C is older than D.
  ASSERT_TRUE(eventually([&] { return limiter.waiting() == 2; }));

  // B's release hands its place to C before B's run() returns, so once B is
  // joined C holds the place, D still waits and no place was ever free.
  b->join();
  ASSERT_TRUE(c->waitUntilStarted());
  EXPECT_EQ(limiter.running(), 2);
  EXPECT_EQ(limiter.waiting(), 1u);
  EXPECT_FALSE(d->hasStarted());

  auto e = arrive(limiter, "E");
  ASSERT_TRUE(eventually([&] { return limiter.waiting() == 2; }));
  // A's place goes to D, the oldest waiter, not to E, which arrived later.
  a->join();
  ASSERT_TRUE(d->waitUntilStarted());
  EXPECT_FALSE(e->hasStarted());
  c->join();
  ASSERT_TRUE(e->waitUntilStarted());
  d->join();
  e->join();

  EXPECT_EQ(starts(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(limiter.running(), 0);
  EXPECT_EQ(limiter.waiting(), 0u);
}

TEST(ConcurrencyLimiter, FailingBodyFreesItsPlaceAndKeepsItsError) {
  ConcurrencyLimiter limiter(1);
  std::latch firstStarted(1);
  std::latch letFirstFail(1);
  std::string firstError;
  std::thread first([&] {
    try {
      // The explicit int return type gives run() a non-void result, even though the body only
      // throws.
      limiter.run([&]() -> int {
        firstStarted.count_down();
        letFirstFail.wait();
        throw std::invalid_argument("recognition failed");
      });
    } catch (const std::invalid_argument& error) {
      firstError = error.what();
    }
  });
  ASSERT_TRUE(eventually([&] { return firstStarted.try_wait(); }));
  std::atomic<bool> secondRan{false};
  std::thread second([&] { limiter.run([&] { secondRan = true; }); });
  // second must be queued before the first body fails, so second.join() returns only if the
  // failure released the place.
  ASSERT_TRUE(eventually([&] { return limiter.waiting() == 1; }));
  letFirstFail.count_down();
  first.join();
  second.join();

  EXPECT_EQ(firstError, "recognition failed");
  EXPECT_TRUE(secondRan);
  EXPECT_EQ(limiter.running(), 0);
}

TEST(ConcurrencyLimiter, PlaceReturnsAfterEveryBodyAndFreeCallerRunsOnItsOwnThread) {
  ConcurrencyLimiter limiter(1);
  const auto caller = std::this_thread::get_id();
  std::thread::id bodyThread;
  int during = -1;
  auto value = limiter.run([&] {
    bodyThread = std::this_thread::get_id();
    // Read inside the body: the running body itself counts, so this gives 1.
    during = static_cast<int>(limiter.running());
    return std::make_unique<int>(42);  // move-only results pass through
  });
  EXPECT_EQ(*value, 42);
  EXPECT_EQ(bodyThread, caller);
  EXPECT_EQ(during, 1);
  EXPECT_EQ(limiter.running(), 0);

  // Both a throwing body and an empty body leave running() back at 0.
  EXPECT_THROW(limiter.run([] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(limiter.running(), 0);
  limiter.run([] {});
  EXPECT_EQ(limiter.running(), 0);
}

TEST(ConcurrencyLimiter, ManyThreadsNeverExceedTheLimit) {
  ConcurrencyLimiter limiter(2);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> completed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        try {
          limiter.run([&] {
            // inside counts the bodies in flight. On failure, compare_exchange_weak reloads seen,
            // so the loop ends once most is at least now.
            const int now = ++inside;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            --inside;
            // inside was already decremented, so a throw leaves it balanced; every pair where (t +
            // i) is a multiple of 5 throws, for example t 0 with i 0, or t 3 with i 2.
            if ((t + i) % 5 == 0) throw std::runtime_error("fails sometimes");
          });
        } catch (const std::runtime_error&) {
        }
        ++completed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads times 200 iterations gives 1600, and each iteration counts whether its body threw or
  // not.
  EXPECT_EQ(completed, 1600);
  EXPECT_LE(most, 2);
  EXPECT_EQ(limiter.running(), 0);
  EXPECT_EQ(limiter.waiting(), 0u);
}

}  // namespace
}  // namespace velbro
