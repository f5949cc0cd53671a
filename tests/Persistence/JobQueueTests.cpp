/*
 * Drives the extraction job queue of VelbroStore through its public calls and checks each
 * resulting row against the database itself. A ManualClock fixes "now", so due times, backoff and
 * claim order are exact, and every test builds its own temporary library. A table of scenarios
 * runs single-job state changes step by step. The other tests cover claim order and duplicate
 * paths, query plans, the kept pending count, and all-or-nothing writes made to fail by a trigger.
 * The last ones race claims and enqueues from threads and forked processes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "StoreTestSupport.h"

namespace velbro {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::ManualClock;
using testing::TempFolder;

const Timestamp kStart = at("2025-03-01 10:00:00.000");

// Reads the job's row straight from the table, apart from the store's own reads, so a test can
// compare what a call returned with what was stored; the EXPECT_TRUE makes an unknown id fail the
// test.
ExtractionJob job(VelbroStore& store, std::int64_t id) {
  return store.writer().read([&](Connection& db) {
    auto row = db.query("SELECT * FROM extraction_jobs WHERE id = ?");
    row.bind(id);
    EXPECT_TRUE(row.next());
    return ExtractionJob::fromRow(row);
  });
}

// One operation on the single job of a fresh queue, and what the row must
// hold afterwards. Times are seconds after kStart; claims use the clock's now.
struct Step {
  // advance moves the clock; claim must return this job and claimNothing must return none; recover
  // must report exactly one job put back. The others call the matching store operation on the
  // job's id.
  enum Op { advance, claim, claimNothing, fail, defer, finish, recover } op;
  double value = 0;  // seconds for advance and defer; the attempt limit for fail
  // The expected row after the step: its state, its attempt count, its due time and its last
  // error.
  ExtractionJob::State state = ExtractionJob::State::queued;
  std::int64_t attempts = 0;
  // Empty expects no due time at all; 5.0 expects kStart plus five seconds, whatever the clock
  // reads when the step runs.
  std::optional<double> notBefore{};
  std::optional<std::string> lastError{};
};

// A named run: an optional due time for the enqueue, in seconds after kStart, then the steps
// applied in order to one fresh store.
struct Scenario {
  const char* name;
  std::optional<double> enqueueNotBefore;
  std::vector<Step> steps;
};

using S = ExtractionJob::State;

// After a failure the expected wait is 1.25, 5 or 20 s at 0, 1 or 2 attempts, fourfold per
// attempt, counted from the clock's time at the failure: the second failure, at kStart + 5 s,
// gives 5 + 20 = 25. A failure whose attempts have reached the limit, 3 of 3 or 1 of 1, ends in
// failed and keeps the last due time. A deferral sets the due time to now plus its seconds and
// takes back one attempt, from 1 to 0, and later ones leave it at 0.
const Scenario kScenarios[] = {
    {"three attempts back off 5 s, then 20 s, then fail",
     std::nullopt,
     {{Step::claim, 0, S::running, 1},
      {Step::fail, 3, S::queued, 1, 5.0, "e"},
      {Step::advance, 4.999, S::queued, 1, 5.0, "e"},
      {Step::claimNothing, 0, S::queued, 1, 5.0, "e"},
      {Step::advance, 0.001, S::queued, 1, 5.0, "e"},
      {Step::claim, 0, S::running, 2, 5.0, "e"},  // due exactly at now
      {Step::fail, 3, S::queued, 2, 25.0, "e"},
      {Step::advance, 20, S::queued, 2, 25.0, "e"},
      {Step::claim, 0, S::running, 3, 25.0, "e"},
      {Step::fail, 3, S::failed, 3, 25.0, "e"}}},
    {"one attempt fails at once", std::nullopt, {{Step::claim, 0, S::running, 1}, {Step::fail, 1, S::failed, 1, std::nullopt, "e"}}},
    {"a deferral gives the attempt back, never below zero",
     std::nullopt,
     {{Step::claim, 0, S::running, 1},
      {Step::defer, 1, S::queued, 0, 1.0},
      {Step::defer, 2, S::queued, 0, 2.0},
      {Step::claimNothing, 0, S::queued, 0, 2.0}}},
    {"finishing clears an earlier error",
     std::nullopt,
     {{Step::claim, 0, S::running, 1},
      {Step::fail, 3, S::queued, 1, 5.0, "e"},
      {Step::advance, 5, S::queued, 1, 5.0, "e"},
      {Step::claim, 0, S::running, 2, 5.0, "e"},
      {Step::finish, 0, S::done, 2, 5.0}}},
    {"a job failed before any claim waits 1.25 s", std::nullopt, {{Step::fail, 3, S::queued, 0, 1.25, "e"}}},
    {"a job due a millisecond later is pending but not claimed",
     0.001,
     {{Step::claimNothing, 0, S::queued, 0, 0.001},
      {Step::advance, 0.001, S::queued, 0, 0.001},
      {Step::claim, 0, S::running, 1, 0.001}}},
    {"a finished job stays done when a later error fails it",
     std::nullopt,
     {{Step::claim, 0, S::running, 1}, {Step::finish, 0, S::done, 1}, {Step::fail, 3, S::done, 1}}},
    {"recovery puts a running job back and keeps its count",
     std::nullopt,
     {{Step::claim, 0, S::running, 1}, {Step::recover, 0, S::queued, 1}, {Step::claim, 0, S::running, 2}}},
};

TEST(JobQueue, StateTransitions) {
  // Each scenario gets its own folder, clock and store, so its job is always the first and only
  // one in the queue.
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    TempFolder folder;
    ManualClock clock(kStart);
    VelbroStore store(folder.library(), clock.clock());
    std::optional<Timestamp> notBefore;
    if (scenario.enqueueNotBefore) notBefore = addSeconds(kStart, *scenario.enqueueNotBefore);
    // enqueue returns the new job, or nothing when refused; its id is what every step acts on.
    auto queued = store.enqueue("/in/a.pdf", std::nullopt, notBefore);
    ASSERT_TRUE(queued);
    EXPECT_EQ(job(store, *queued->id), *queued);
    EXPECT_EQ(store.pendingJobCount(), 1);
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (step.op) {
        // addSeconds takes fractions, so 4.999 then 0.001 lands exactly on kStart + 5 s, the due
        // time, which shows a job is claimable when its due time equals now.
        case Step::advance: clock.set(addSeconds(clock.now(), step.value)); break;
        case Step::claim: {
          auto claimed = store.claimNextJob(clock.now());
          ASSERT_TRUE(claimed);
          EXPECT_EQ(claimed->id, queued->id);
          // A claim stamps updatedAt with the time passed to it.
          EXPECT_EQ(claimed->updatedAt, clock.now());
          EXPECT_EQ(*claimed, job(store, *queued->id)) << "the returned job is the stored row";
          break;
        }
        case Step::claimNothing: EXPECT_FALSE(store.claimNextJob(clock.now())); break;
        // value holds the attempt limit here, cast to the int that failJob takes.
        case Step::fail: store.failJob(*queued->id, "e", static_cast<int>(step.value)); break;
        case Step::defer: store.deferJob(*queued->id, step.value); break;
        case Step::finish: store.finishJob(*queued->id); break;
        // The one job put back is the running one.
        case Step::recover: EXPECT_EQ(store.recoverInterruptedJobs(), 1); break;
      }
      ExtractionJob row = job(store, *queued->id);
      EXPECT_EQ(row.state, step.state);
      EXPECT_EQ(row.attempts, step.attempts);
      std::optional<Timestamp> expectedNotBefore;
      if (step.notBefore) expectedNotBefore = addSeconds(kStart, *step.notBefore);
      EXPECT_EQ(row.notBefore, expectedNotBefore);
      EXPECT_EQ(row.lastError, step.lastError);
      // enqueuedAt never moves: the enqueue happens before any advance, and no later operation
      // restamps it.
      EXPECT_EQ(row.enqueuedAt, kStart);
      // Queued and running jobs count as pending; done and failed ones do not.
      bool pending = step.state == S::queued || step.state == S::running;
      EXPECT_EQ(store.pendingJobCount(), pending ? 1 : 0);
    }
  }
}

TEST(JobQueue, OrderDuplicatesRecoveryAndFlowDeletion) {
  TempFolder folder;
  ManualClock clock(kStart);
  VelbroStore store(folder.library(), clock.clock());
  Flow flow("Inbox", "/in", "rules");
  store.saveFlow(flow);

  // a is enqueued 1 ms before b, so a comes first in claim order.
  auto a = store.enqueue("/in/a.pdf", flow.id);
  clock.advance(1ms);
  auto b = store.enqueue("/in/b.pdf");
  // One job per path while it is queued or running.
  EXPECT_FALSE(store.enqueue("/in/a.pdf"));
  EXPECT_EQ(store.claimNextJob(clock.now())->id, a->id);
  // The refusal holds while a is running too, whatever flow id is given.
  EXPECT_FALSE(store.enqueue("/in/a.pdf", flow.id));
  // A deferred job keeps its place ahead of later ones once due.
  store.deferJob(*a->id, 0);
  // A deferral of 0 s makes a due at once; it keeps its first enqueuedAt, so it is claimed before
  // b.
  EXPECT_EQ(store.claimNextJob(clock.now())->id, a->id);
  EXPECT_EQ(store.claimNextJob(clock.now())->id, b->id);
  EXPECT_FALSE(store.claimNextJob(clock.now())) << "an empty queue gives nothing";

  // Both claimed jobs were running; a second recovery finds none left.
  EXPECT_EQ(store.recoverInterruptedJobs(), 2);
  EXPECT_EQ(store.recoverInterruptedJobs(), 0);
  // The claim takes a, the older of the two requeued jobs, and finishes it.
  store.finishJob(*store.claimNextJob(clock.now())->id);
  auto again = store.enqueue("/in/a.pdf", flow.id);
  ASSERT_TRUE(again) << "a done job no longer blocks its path";
  // The new job gets a fresh, larger id rather than reusing a's row.
  EXPECT_GT(*again->id, *b->id);
  store.finishJob(999);  // unknown ids change nothing
  store.failJob(999, "x", 3);

  // Deleting the flow removes its jobs, whatever their state; the user's stay.
  EXPECT_EQ(store.pendingJobCount(), 2);
  store.deleteFlow(flow.id);
  // Only b is left: both jobs for a, the done one and the queued one, went with the flow.
  EXPECT_EQ(store.pendingJobCount(), 1);
  EXPECT_EQ(job(store, *b->id).path, "/in/b.pdf");
  // A flow id with no saved flow makes enqueue throw rather than store a job.
  EXPECT_THROW(store.enqueue("/in/c.pdf", std::string("NO-SUCH-FLOW")), SQLite::Exception);
}

// Regression: the claim, the count and the duplicate check of an enqueue
// read every queued job (a sort of the whole queue, a count of it), so each
// cost grew with the queue. Their plans now go through an index, stop at the
// first row, or read the kept count.
TEST(JobQueue, TheQueuesReadsNeverScanOrSortTheQueue) {
  TempFolder folder;
  VelbroStore store(folder.library());
  // Each query as the store asks it, and the index or table its plan reads.
  const std::pair<const char*, const char*> queries[] = {
      {"SELECT * FROM extraction_jobs WHERE state = 'queued' AND (notBefore IS NULL OR notBefore <= '2025')"
       " ORDER BY enqueuedAt LIMIT 1",
       "USING INDEX extraction_jobs_on_state_enqueuedAt (state=?)"},
      {"SELECT EXISTS (SELECT 1 FROM extraction_jobs WHERE path = '/a.pdf' AND state IN ('queued', 'running'))",
       "USING COVERING INDEX extraction_jobs_on_path_state (path=? AND state=?)"},
      {"SELECT pending FROM extraction_job_counts", "SCAN extraction_job_counts"},
  };
  store.writer().read([&](Connection& db) {
    for (const auto& [sql, reads] : queries) {
      SCOPED_TRACE(sql);
      std::string plan;
      // EXPLAIN QUERY PLAN returns one row per plan step with its text in the detail column;
      // joining them lets one substring search cover every step.
      auto row = db.query(std::string("EXPLAIN QUERY PLAN ") + sql);
      while (row.next()) plan += row.text("detail") + "; ";
      EXPECT_NE(plan.find(reads), std::string::npos) << plan;
      // No full scan of the jobs table. SCAN extraction_job_counts does not match this text, since
      // its name goes on with _counts.
      EXPECT_EQ(plan.find("SCAN extraction_jobs"), std::string::npos) << plan;
      // TEMP B-TREE is how SQLite reports a structure it builds at query time, as a sort for an
      // ORDER BY with no fitting index.
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
  });
}

// The kept count follows every way a job comes, changes state and goes:
// enqueues, claims, the closing operations, recovery, removed documents and
// deleted flows.
TEST(JobQueue, TheKeptCountIsTheNumberOfQueuedAndRunningJobs) {
  TempFolder folder;
  ManualClock clock(kStart);
  VelbroStore store(folder.library(), clock.clock());
  Flow flow("Inbox", "/in", "rules");
  store.saveFlow(flow);
  // The true number, counted over the table, against which the kept count is checked after every
  // step.
  const auto counted = [&] {
    return store.writer().read([](Connection& db) {
      auto row = db.query("SELECT COUNT(*) FROM extraction_jobs WHERE state IN ('queued', 'running')");
      row.next();
      return row.firstInteger();
    });
  };
  // The steps run in order on the same store. finishJob(1) and failJob(2) name jobs by id, relying
  // on a fresh library numbering the first enqueues 1 and 2.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"enqueue four", [&] { for (const char* p : {"/in/a.pdf", "/in/b.pdf", "/c.pdf", "/d.pdf"}) store.enqueue(p, std::string(p).starts_with("/in") ? std::optional(flow.id) : std::nullopt); }},
      {"a refused duplicate", [&] { store.enqueue("/c.pdf"); }},
      {"claim two", [&] { store.claimNextJob(clock.now()); store.claimNextJob(clock.now()); }},
      {"finish one", [&] { store.finishJob(1); }},
      {"fail one for good", [&] { store.failJob(2, "e", 1); }},
      {"a document with its job", [&] { store.addDocumentAndEnqueue("/e.pdf", "manual"); }},
      {"remove that document", [&] { store.removeDocuments({store.document("/e.pdf")->id}); }},
      {"claim and defer", [&] { store.deferJob(*store.claimNextJob(clock.now())->id, 1); }},
      {"claim and recover", [&] { store.claimNextJob(clock.now()); store.recoverInterruptedJobs(); }},
      {"delete the flow", [&] { store.deleteFlow(flow.id); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step();
    // Compared after each step, so a step that lets the count drift is named by its trace.
    EXPECT_EQ(store.pendingJobCount(), counted());
  }
  // A fixed final value as well, so a kept count and a COUNT(*) that agreed on a wrong number
  // would still fail.
  EXPECT_EQ(store.pendingJobCount(), 2);
}

// Regression: a full disk between the two writes kept a document row without
// a job, "Not processed" for good.
TEST(JobQueue, ADocumentAndItsJobAreAddedTogetherOrNotAtAll) {
  TempFolder folder;
  VelbroStore store(folder.library());
  store.writer().write([](Connection& db) {
    // The trigger aborts every insert into the jobs table with an error, so the second of the two
    // writes fails.
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON extraction_jobs BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  });
  EXPECT_THROW(store.addDocumentAndEnqueue("/a.pdf", "manual"), SQLite::Exception);
  // The document insert is undone along with the job's, so neither is left behind.
  EXPECT_FALSE(store.document("/a.pdf"));
  store.writer().write([](Connection& db) { db.execute("DROP TRIGGER refuse"); });
  const StoredDocument added = store.addDocumentAndEnqueue("/a.pdf", "manual");
  EXPECT_EQ(store.document("/a.pdf"), added);
  EXPECT_EQ(store.pendingJobCount(), 1);
  // A second call for a recorded path returns the stored document unchanged, even with another
  // source.
  EXPECT_EQ(store.addDocumentAndEnqueue("/a.pdf", "F1"), added) << "a recorded path keeps its document";
  EXPECT_EQ(store.pendingJobCount(), 1) << "and gets no second job while one waits";
}

// Regression: re-extracting the library queued its documents one write at a
// time: a full disk part way left some queued and the rest not, without a
// word. Now they are queued in one write: all of them, or none.
TEST(JobQueue, ALibrarysJobsAreQueuedTogetherOrNotAtAll) {
  TempFolder folder;
  VelbroStore store(folder.library());
  Flow flow("Inbox", "/in", "rules");
  store.saveFlow(flow);
  // b already has a queued job before the batch.
  store.enqueue("/in/b.pdf", flow.id);
  const std::vector<std::pair<std::string, std::optional<std::string>>> jobs = {
      {"/a.pdf", std::nullopt}, {"/in/b.pdf", flow.id}, {"/in/c.pdf", flow.id}, {"/d.pdf", std::nullopt}};
  store.writer().write([](Connection& db) {
    // Only the last job of the batch, /d.pdf, is refused, so the jobs before it must be rolled
    // back with it.
    db.execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON extraction_jobs WHEN NEW.path = '/d.pdf'"
        " BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  });
  EXPECT_THROW(store.enqueueAll(jobs), SQLite::Exception);
  // Only b's earlier job remains; the batch's jobs for /a.pdf and /in/c.pdf were undone.
  EXPECT_EQ(store.queuedPaths(), std::set<std::string>{"/in/b.pdf"});
  store.writer().write([](Connection& db) { db.execute("DROP TRIGGER refuse"); });
  // enqueueAll returns the number of jobs it made: four paths minus b, which still waits.
  EXPECT_EQ(store.enqueueAll(jobs), 3u) << "a path with a waiting job gets no second one";
  EXPECT_EQ(store.queuedPaths(), (std::set<std::string>{"/a.pdf", "/in/b.pdf", "/in/c.pdf", "/d.pdf"}));
  EXPECT_EQ(store.pendingJobCount(), 4);
  // Each job keeps the flow id it was given; a job given none reads back empty.
  const auto flowOf = [&](const std::string& path) {
    return store.writer().read([&](Connection& db) {
      auto row = db.query("SELECT flowID FROM extraction_jobs WHERE path = ?");
      row.bind(path);
      row.next();
      return row.optText("flowID");
    });
  };
  EXPECT_EQ(flowOf("/in/c.pdf"), flow.id);
  EXPECT_EQ(flowOf("/a.pdf"), std::nullopt);
}

// Regression: valid documents ended "failed: interrupted repeatedly" after
// kills that had nothing to do with them (they were the oldest queued jobs
// at every restart). Recovery only queues them again, however often.
TEST(JobQueue, AnInterruptedJobIsOnlyQueuedAgainHoweverOften) {
  TempFolder folder;
  ManualClock clock(kStart);
  VelbroStore store(folder.library(), clock.clock());
  // oldest is enqueued 1 ms before later, so every claim picks it first.
  auto oldest = store.enqueue("/in/scan.pdf");
  clock.advance(1ms);
  auto later = store.enqueue("/in/later.pdf");
  // Five restarts in a row: a claim, then the recovery a start runs after a kill.
  for (int start = 1; start <= 5; ++start) {
    ASSERT_EQ(store.claimNextJob(clock.now())->id, oldest->id) << "start " << start;
    EXPECT_EQ(store.recoverInterruptedJobs(), 1) << "start " << start;
    ExtractionJob row = job(store, *oldest->id);
    EXPECT_EQ(row.state, S::queued);
    // Each claim adds one attempt and recovery keeps it, so after start n the count is n; no limit
    // turns the job into failed.
    EXPECT_EQ(row.attempts, start) << "the interrupted run still counts";
    EXPECT_EQ(row.lastError, std::nullopt);
  }
  EXPECT_EQ(store.pendingJobCount(), 2);
  // later was never claimed, so it still waits.
  EXPECT_EQ(job(store, *later->id).state, S::queued);
}

TEST(JobQueue, ConcurrentEnqueuesOfOnePathMakeOneJob) {
  TempFolder folder;
  VelbroStore store(folder.library());
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  // Eight threads race to enqueue the same path; exactly one of them may get a job back.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (store.enqueue("/in/same.pdf")) ++created;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(store.pendingJobCount(), 1);
}

TEST(JobQueue, ConcurrentClaimantsNeverShareAJob) {
  TempFolder folder;
  constexpr int kJobs = 200;
  {
    VelbroStore store(folder.library());
    for (int i = 0; i < kJobs; ++i) store.enqueue("/in/" + std::to_string(i) + ".pdf");
  }
  // Two threads on one store.
  {
    VelbroStore store(folder.library());
    std::vector<std::int64_t> claimed[2];
    // Each thread claims 50 of the 200 jobs; an id handed to both threads would leave the set
    // below 100.
    std::thread first([&] {
      for (int i = 0; i < kJobs / 4; ++i) claimed[0].push_back(*store.claimNextJob(systemNow())->id);
    });
    std::thread second([&] {
      for (int i = 0; i < kJobs / 4; ++i) claimed[1].push_back(*store.claimNextJob(systemNow())->id);
    });
    first.join();
    second.join();
    std::set<std::int64_t> all(claimed[0].begin(), claimed[0].end());
    all.insert(claimed[1].begin(), claimed[1].end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kJobs / 2));
  }
  // Two processes on one file claim the rest; each writes its ids to a file.
  std::vector<pid_t> children;
  // Forked after both threads have joined, so each child starts with only the calling thread.
  for (int child = 0; child < 2; ++child) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Any exception becomes exit status 1; _exit ends the child without running exit handlers or
      // the test framework's teardown inherited from the parent.
      int status = 0;
      try {
        VelbroStore store(folder.library());
        std::ofstream out(folder.path() / ("claimed-" + std::to_string(child)));
        while (auto claimed = store.claimNextJob(systemNow())) out << *claimed->id << "\n";
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Each child must exit normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::multiset<std::int64_t> byProcesses;
  for (int child = 0; child < 2; ++child) {
    std::ifstream in(folder.path() / ("claimed-" + std::to_string(child)));
    for (std::int64_t id; in >> id;) byProcesses.insert(id);
  }
  // Together the children claimed exactly the 100 jobs the threads left.
  EXPECT_EQ(byProcesses.size(), static_cast<std::size_t>(kJobs / 2));
  // The multiset keeps repeats, so a job claimed by both children would make the set smaller than
  // it.
  EXPECT_EQ(std::set<std::int64_t>(byProcesses.begin(), byProcesses.end()).size(), byProcesses.size());
  VelbroStore store(folder.library());
  // All 200 jobs are now running, and running jobs count as pending.
  EXPECT_EQ(store.pendingJobCount(), kJobs) << "every job is running, none twice";
}

}  // namespace
}  // namespace velbro
