// A job cut short by the end of the process runs again at the next start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AutomationEngine/AutomationEngine.h"
#include "EngineTestSupport.h"

namespace velbro::testing {
namespace {

namespace fs = std::filesystem;

// Runs the query in a read on the store's writer and returns the first column of its first row as
// an integer, so it serves both a COUNT(*) and the single attempts value of the one job.
std::int64_t count(VelbroStore& store, const std::string& sql) {
  return store.writer().read([&](Connection& db) {
    auto row = db.query(sql);
    row.next();
    return row.firstInteger();
  });
}

// A forked child queues the file and is killed with SIGKILL while its job is inside the pipeline.
// A fresh engine on the same library must then pick that job up at start and finish it with a stub
// pipeline.
TEST(CrashRecovery, JobKilledInThePipelineRunsAgainWithItsAttemptCounted) {
  TempFolder temp;
  const fs::path file = temp.path() / "invoice.pdf";
  std::ofstream(file) << "%PDF-1.4";
  const fs::path inPipeline = temp.path() / "in-pipeline";

  // Only the child opens the store before the kill; the parent opens it after the child is reaped.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    VelbroStore store(temp.library());
    AutomationEngine::Seams seams;
    seams.pipelines = [&](AutomationEngine::PipelineRequest) -> AutomationEngine::DocumentProcessor {
      return [&](const fs::path&, const std::string&) -> DocumentResult {
        // The marker file tells the parent that the job has reached the pipeline. Each 60-second
        // sleep outlasts the parent's 30-second wait, so the child ends by the kill rather than by
        // _exit.
        std::ofstream(inPipeline) << "x";
        std::this_thread::sleep_for(std::chrono::seconds(60));
        ::_exit(3);
      };
    };
    AutomationEngine engine(store, AutomationEngine::Settings(), nullptr, seams);
    engine.start().get();
    engine.submit({file}, "manual").get();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    ::_exit(4);
  }
  // The wait is polled every 10 ms for up to 30 s. If the marker never appears, the child is
  // killed anyway and the assertion below reports it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(inPipeline) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(child, SIGKILL);
  // Reaping the child makes sure its process is gone before this process opens the same library.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(fs::exists(inPipeline)) << "the child never reached the pipeline";

  VelbroStore store(temp.library());
  StubPipeline pipeline;
  AutomationEngine::Seams seams;
  seams.pipelines = pipeline.factory();
  AutomationEngine engine(store, AutomationEngine::Settings(), nullptr, seams);
  EventLog events;
  engine.addListener(events.listener());
  engine.start().get();
  ASSERT_TRUE(events.waitForFinished(1));
  engine.shutdown();

  EXPECT_EQ(count(store, "SELECT COUNT(*) FROM documents WHERE path = '" + file.string() + "'"), 1);
  // Two attempts: one from the killed run and one from the run after restart.
  EXPECT_EQ(count(store, "SELECT attempts FROM extraction_jobs"), 2);
  EXPECT_EQ(count(store, "SELECT COUNT(*) FROM extraction_jobs WHERE state = 'done'"), 1);
  auto rows = store.executions(10);
  ASSERT_EQ(rows.size(), 1u);  // the killed run left no row
  EXPECT_EQ(rows[0].outcome, FlowExecution::Outcome::verified);
}

}  // namespace
}  // namespace velbro::testing
