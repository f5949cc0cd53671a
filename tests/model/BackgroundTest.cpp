#include "app/model/Background.h"

#include "support/QtWait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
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

// At the application's end the work under way is waited for, its answer
// dropped, and no work starts any more: a run left going (an await, the
// start-up check, a scan read ahead) asked for the application object and
// posted to it while the application was being destroyed.
TEST_P(BackgroundTest, TheApplicationsEndWaitsForWorkUnderWayAndStartsNoMore) {
  QObject context;
  std::binary_semaphore started(0);
  std::atomic<bool> worked = false, later = false;
  bool answered = false;
  background::run(
      &context,
      [&] {
        started.release();
        QThread::msleep(300);
        worked = true;
      },
      [&] { answered = true; }, GetParam());
  started.acquire();
  background::close();
  EXPECT_TRUE(background::stopping());
  background::run(&context, [&] { later = true; }, [&] { answered = true; }, GetParam());
  EXPECT_TRUE(background::wait(std::chrono::seconds(10)));
  EXPECT_TRUE(worked) << "the end did not wait for the work";
  QCoreApplication::processEvents();
  QThread::msleep(100);
  QCoreApplication::processEvents();
  EXPECT_FALSE(later) << "work started after the end";
}

INSTANTIATE_TEST_SUITE_P(Threads, BackgroundTest, ::testing::Values(background::Thread::pool, background::Thread::own));

}  // namespace
}  // namespace velbro
