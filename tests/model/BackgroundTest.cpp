#include "app/model/Background.h"

#include "support/QtWait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <semaphore>
#include <string>

namespace velbro {
namespace {

using testing::waitFor;

class BackgroundTest : public ::testing::TestWithParam<background::Thread> {};

// The work runs off the GUI thread and its answer on it, moved whole.
TEST_P(BackgroundTest, AnswersOnTheGuiThreadWhileTheContextLives) {
  QObject context;
  QThread* workThread = nullptr;
  QThread* answerThread = nullptr;
  std::unique_ptr<std::string> answer;
  background::run(
      &context,
      [&workThread] {
        workThread = QThread::currentThread();
        return std::make_unique<std::string>("read");
      },
      [&](std::unique_ptr<std::string> result) {
        answerThread = QThread::currentThread();
        answer = std::move(result);
      },
      GetParam());
  ASSERT_TRUE(waitFor([&] { return answer != nullptr; }));
  EXPECT_EQ(*answer, "read");
  EXPECT_NE(workThread, QThread::currentThread());
  EXPECT_EQ(answerThread, QThread::currentThread());
}

// A context destroyed while the work runs drops the answer; the work itself
// still finishes.
TEST_P(BackgroundTest, DropsTheAnswerOfAContextThatIsGone) {
  auto context = std::make_unique<QObject>();
  std::binary_semaphore release(0);
  // Gone once the task has ended, answer posted included.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> running = token;
  std::atomic<bool> worked = false;
  bool answered = false;
  background::run(
      context.get(),
      [&, token = std::move(token)] {
        release.acquire();
        worked = true;
      },
      [&] { answered = true; }, GetParam());
  context.reset();
  release.release();
  ASSERT_TRUE(waitFor([&] { return running.expired(); }));
  EXPECT_TRUE(worked);
  // Posted after the answer, so delivered after it.
  QObject marker;
  bool markerRan = false;
  QMetaObject::invokeMethod(&marker, [&] { markerRan = true; }, Qt::QueuedConnection);
  ASSERT_TRUE(waitFor([&] { return markerRan; }));
  EXPECT_FALSE(answered);
}

// Ends the application's work in this process, says what it saw and
// exits with 0 when all went as it should.
[[noreturn]] void endAndSay(background::Thread thread) {
  QObject context;
  std::binary_semaphore started(0);
  std::atomic<bool> worked = false, later = false;
  background::run(
      &context,
      [&] {
        started.release();
        QThread::msleep(300);
        worked = true;
      },
      [] {}, thread);
  started.acquire();
  background::close();
  background::run(&context, [&] { later = true; }, [] {}, thread);
  const bool waited = background::wait(std::chrono::seconds(10));
  QThread::msleep(100);
  std::fprintf(stderr, "stopping %d waited %d worked %d later %d\n", background::stopping(), waited,
               worked.load(), later.load());
  std::exit(background::stopping() && waited && worked && !later ? 0 : 1);
}

// At the application's end the work under way is waited for and no work
// starts any more: a run left going (an await, the start-up check, a scan
// read ahead) asked for the application object and posted to it while the
// application was being destroyed. The end is for good, so it is tried in
// a process of its own.
TEST_P(BackgroundTest, TheApplicationsEndWaitsForWorkUnderWayAndStartsNoMore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(endAndSay(GetParam()), ::testing::ExitedWithCode(0), "stopping 1 waited 1 worked 1 later 0");
}

INSTANTIATE_TEST_SUITE_P(Threads, BackgroundTest, ::testing::Values(background::Thread::pool, background::Thread::own));

}  // namespace
}  // namespace velbro
