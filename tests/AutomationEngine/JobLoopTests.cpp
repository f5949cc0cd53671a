#include "EngineTestSupport.h"

#include <sys/stat.h>

#include "AutomationEngine/IncomingFiles.h"

namespace velbro {
namespace {

using namespace std::chrono_literals;
using Kind = AutomationEngine::Event::Kind;

const char* const kInvoiceXML =
    "<?xml version=\"1.0\"?>\n<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>";

TEST(JobLoop, RunsSubmittedFilesAtMostConcurrencyAtOnce) {
  testing::EngineFixture fixture;
  fixture.pipeline.duration = 150ms;
  auto engine = fixture.engine();
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 5; ++i) files.push_back(fixture.write("invoice-" + std::to_string(i) + ".pdf"));
  engine->start().get();
  engine->submit(files, "manual").get();

  ASSERT_TRUE(fixture.log.waitForFinished(5));
  EXPECT_EQ(fixture.pipeline.maxActive(), 2);
  EXPECT_EQ(fixture.pipeline.runs(), 5);
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs WHERE state = 'done'"), 5);
  EXPECT_EQ(fixture.count("SELECT count(*) FROM documents WHERE source = 'manual'"), 5);
  for (const auto& event : fixture.log.events()) {
    if (event.kind == Kind::jobFinished) {
      EXPECT_EQ(event.outcome, FlowExecution::Outcome::verified);
    }
  }
}

TEST(JobLoop, SubmittedFilesWaitForStart) {
  testing::EngineFixture fixture;
  auto engine = fixture.engine();
  engine->submit({fixture.write("a.pdf")}, "manual").get();
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs WHERE state = 'queued'"), 1);
  EXPECT_EQ(fixture.pipeline.runs(), 0);
  engine->start().get();
  ASSERT_TRUE(fixture.log.waitForFinished(1));
}

TEST(JobLoop, WakesBeforeTheDrainRunsCoalesceIntoOne) {
  testing::EngineFixture fixture;
  auto engine = fixture.engine();
  // Holds the strand inside a listener while the test wakes ten times, so
  // all ten wakes wait behind one pending drain.
  std::mutex gate;
  std::unique_lock hold(gate);
  std::atomic<bool> holding{false};
  engine->addListener([&](const AutomationEngine::Event& event) {
    if (event.kind == Kind::queueChanged && !holding.exchange(true)) const std::lock_guard wait(gate);
  });
  // The start's wake posts the first drain, then blocks in the listener.
  auto started = engine->start();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!holding && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(holding);
  const auto before = engine->drainCount();
  for (int i = 0; i < 10; ++i) engine->wake();
  hold.unlock();
  started.get();
  ASSERT_TRUE(fixture.log.waitFor([](const auto& events) {
    return testing::EventLog::countOf(events, Kind::queueChanged) >= 11;
  }));
  engine->reloadFlows().get();  // a round trip through the strand: every drain posted so far has run
  // The start's drain, then exactly one for the ten wakes.
  EXPECT_EQ(engine->drainCount() - before, 2u);
}

TEST(JobLoop, DeferredJobWakesTheEngineEachSecondUntilDue) {
  testing::EngineFixture fixture;
  const auto path = fixture.write("later.pdf");
  fixture.store.enqueue(path.string(), std::nullopt, addSeconds(systemNow(), 1.5));
  auto engine = fixture.engine();
  engine->start().get();

  ASSERT_TRUE(fixture.log.waitForFinished(1));
  // No outside wake after start: the self-wakes each emitted the count.
  EXPECT_GE(fixture.log.count(Kind::queueChanged), 2u);
  EXPECT_EQ(fixture.pipeline.runs(), 1);
}

// Every outside wake while a job waited for its time started one more
// once-a-second timer, so an idle engine woke ever more often.
TEST(JobLoop, OutsideWakesWhileAJobWaitsKeepOneSelfWake) {
  testing::EngineFixture fixture;
  fixture.store.enqueue(fixture.write("later.pdf").string(), std::nullopt, addSeconds(systemNow(), 60));
  auto engine = fixture.engine();
  engine->start().get();
  for (int i = 0; i < 5; ++i) {
    engine->wake();
    std::this_thread::sleep_for(20ms);
  }
  engine->reloadFlows().get();
  const auto before = fixture.log.count(Kind::queueChanged);
  std::this_thread::sleep_for(2500ms);
  // One self-wake a second: two or three in 2.5 s, not one per earlier wake.
  EXPECT_LE(fixture.log.count(Kind::queueChanged) - before, 3u);
  EXPECT_GE(fixture.log.count(Kind::queueChanged) - before, 2u);
}

TEST(JobLoop, StartFailsInOrder) {
  {
    // The recovery's error is the start's, and while the recovery is not
    // made no job is claimed (it would put the claim back): the loop only
    // tries the recovery again.
    testing::EngineFixture fixture;
    fixture.store.enqueue(fixture.write("a.pdf").string());
    ASSERT_TRUE(fixture.store.claimNextJob(systemNow()));  // an earlier process died here
    fixture.store.enqueue(fixture.write("b.pdf").string());
    fixture.store.writer().write([](Connection& db) {
      db.execute("CREATE TRIGGER refuse BEFORE UPDATE ON extraction_jobs WHEN OLD.state = 'running'"
                 " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    auto engine = fixture.engine();
    EXPECT_ANY_THROW(engine->start().get());
    engine->wake();
    engine->reloadFlows().get();
    EXPECT_GT(engine->drainCount(), 0u);
    EXPECT_EQ(fixture.pipeline.runs(), 0);
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state = 'queued'"), 1);
  }
  {
    // Loading the flows fails after the loop started: no first wake, but
    // the next wake of any kind runs what is queued.
    testing::EngineFixture fixture;
    fixture.store.enqueue(fixture.write("a.pdf").string());
    fixture.store.writer().write([](Connection& db) {
      db.execute("ALTER TABLE flows RENAME TO flows_elsewhere");
    });
    auto engine = fixture.engine();
    EXPECT_ANY_THROW(engine->start().get());
    EXPECT_EQ(engine->drainCount(), 0u);
    EXPECT_EQ(fixture.pipeline.runs(), 0);
    engine->wake();
    EXPECT_TRUE(fixture.log.waitForFinished(1));
  }
}

TEST(JobLoop, InterruptedJobRunsAgainAtStart) {
  testing::EngineFixture fixture;
  const auto path = fixture.write("a.pdf");
  fixture.store.enqueue(path.string());
  ASSERT_TRUE(fixture.store.claimNextJob(systemNow()));  // the earlier process died here
  auto engine = fixture.engine();
  engine->start().get();
  ASSERT_TRUE(fixture.log.waitForFinished(1));
  EXPECT_EQ(fixture.count("SELECT attempts FROM extraction_jobs"), 2);
}

TEST(JobLoop, MissingFileFailsWithoutRetry) {
  testing::EngineFixture fixture;
  fixture.store.enqueue(fixture.file("gone.pdf").string());
  auto engine = fixture.engine();
  engine->start().get();
  ASSERT_TRUE(fixture.log.waitForFinished(1));
  for (const auto& event : fixture.log.events()) {
    if (event.kind == Kind::jobFinished) {
      EXPECT_FALSE(event.documentID);
      EXPECT_EQ(event.outcome, FlowExecution::Outcome::failed);
    }
  }
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs WHERE state = 'failed'"), 1);
  EXPECT_EQ(fixture.pipeline.runs(), 0);
}

TEST(JobLoop, SubmitTakesOnlyCandidates) {
  testing::EngineFixture fixture;
  struct Case {
    std::string name;
    std::string bytes;
    bool queued;
  };
  const std::vector<Case> cases = {
      {"invoice.pdf", "%PDF", true},
      {"UPPER.PDF", "%PDF", true},
      {"mail.eml", "From: a", true},
      {"ubl.xml", kInvoiceXML, true},
      {".hidden.pdf", "%PDF", false},
      {"~$lock.pdf", "%PDF", false},
      {"scan.png", "PNG", false},
      {"other.xml", "<?xml version=\"1.0\"?><note/>", false},
  };
  std::vector<std::filesystem::path> files;
  for (const auto& c : cases) files.push_back(fixture.write(c.name, c.bytes));
  auto engine = fixture.engine();
  engine->submit(files, "manual").get();
  engine->submit(files, "manual").get();  // the same files again: nothing new
  for (const auto& c : cases) {
    const auto document = fixture.store.document(fixture.file(c.name).string());
    EXPECT_EQ(document.has_value(), c.queued) << c.name;
  }
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs"), 4);
  EXPECT_EQ(fixture.count("SELECT count(*) FROM documents"), 4);

  // Regression: a relative path was stored as given, so the same file named
  // relatively and absolutely became two documents.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(fixture.folder.path());
  engine->submit({"./files/../files/invoice.pdf", "files/new.pdf"}, "manual").get();
  std::filesystem::current_path(before);
  EXPECT_EQ(fixture.count("SELECT count(*) FROM documents"), 5);
  EXPECT_TRUE(fixture.store.document(fixture.file("new.pdf").string()));
}

// A FIFO named like an e-invoice blocked the engine forever when it was opened to sniff it.
TEST(JobLoop, FifoNamedLikeXmlIsRefusedWithoutBlocking) {
  testing::EngineFixture fixture;
  const auto fifo = fixture.file("x.xml");
  std::filesystem::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto engine = fixture.engine();
  auto submitted = engine->submit({fifo}, "manual");
  ASSERT_EQ(submitted.wait_for(5s), std::future_status::ready);
  submitted.get();
  EXPECT_FALSE(fixture.store.document(fifo.string()));
  EXPECT_FALSE(IncomingFiles::isCandidate(fifo));
}

TEST(JobLoop, ShutdownWithJobsRunningEndsWithinItsBound) {
  testing::EngineFixture fixture;
  fixture.pipeline.duration = 60s;  // ends early only when asked to stop
  auto engine = fixture.engine();
  engine->start().get();
  engine->submit({fixture.write("a.pdf"), fixture.write("b.pdf")}, "manual").get();
  ASSERT_TRUE(fixture.log.waitFor([](const auto& events) { return testing::EventLog::countOf(events, Kind::jobStarted) >= 2; }));

  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(engine->shutdown(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  EXPECT_THROW(engine->submit({}, "manual").get(), EngineStopped);
  // The runs never finished: a quit gives them back to the queue, and a run
  // cut short by it is no attempt.
  EXPECT_EQ(fixture.count("SELECT count(*) FROM extraction_jobs WHERE state = 'queued' AND attempts = 0"), 2);
  engine.reset();
  EXPECT_EQ(fixture.store.recoverInterruptedJobs(), 0);
}

}  // namespace
}  // namespace velbro
