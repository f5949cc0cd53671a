// The engine's run of one job as its listeners and the store see it.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "AutomationEngine/AutomationEngine.h"
#include "AutomationEngine/FileOperations.h"
#include "AutomationEngine/FlowFiling.h"
#include "EngineTestSupport.h"
#include "support/FullDisk.h"

namespace velbro::testing {
namespace {

using Kind = AutomationEngine::Event::Kind;
using Outcome = FlowExecution::Outcome;

// Every document gets the same content, as two copies of one invoice would.
AutomationEngine::PipelineFactory sameContent() {
  return [](AutomationEngine::PipelineRequest) -> AutomationEngine::DocumentProcessor {
    return [](const std::filesystem::path&, const std::string& documentID) {
      DocumentResult result = tenFieldResult("same", "one-hash");
      result.documentID = documentID;
      return result;
    };
  };
}

AutomationEngine::Event lastFinished(const EventLog& log) {
  auto events = log.events();
  auto it = std::find_if(events.rbegin(), events.rend(), [](const auto& e) { return e.kind == Kind::jobFinished; });
  return it == events.rend() ? AutomationEngine::Event() : *it;
}

TEST(JobRunInEngine, SecondCopyIsADuplicateAndReExtractingTheFirstIsNot) {
  EngineFixture fixture;
  AutomationEngine::Seams seams;
  seams.pipelines = sameContent();
  AutomationEngine engine(fixture.store, AutomationEngine::Settings(), nullptr, seams);
  engine.addListener(fixture.log.listener());
  engine.start().get();
  engine.submit({fixture.write("a.pdf")}, "manual").get();
  ASSERT_TRUE(fixture.log.waitForFinished(1));
  engine.submit({fixture.write("b.pdf")}, "manual").get();
  ASSERT_TRUE(fixture.log.waitForFinished(2));
  engine.reprocessAll().get();
  ASSERT_TRUE(fixture.log.waitForFinished(4));
  engine.shutdown();

  std::map<std::string, std::vector<Outcome>> outcomes;
  for (const auto& event : fixture.log.events())
    if (event.kind == Kind::jobFinished)
      outcomes[std::filesystem::path(event.path).filename().string()].push_back(event.outcome);
  EXPECT_EQ(outcomes["a.pdf"], (std::vector<Outcome>{Outcome::verified, Outcome::verified}));
  EXPECT_EQ(outcomes["b.pdf"], (std::vector<Outcome>{Outcome::duplicate, Outcome::duplicate}));
  auto rows = fixture.store.executions(10);
  auto duplicate = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.fileName == "b.pdf"; });
  ASSERT_NE(duplicate, rows.end());
  EXPECT_EQ(duplicate->detail, "same content as a.pdf");
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state = 'done'"), 4);
}

TEST(JobRunInEngine, FlowFileStillBeingWrittenIsDeferredWithoutEventOrRow) {
  EngineFixture fixture;
  Flow flow("Inbox", (fixture.folder.path() / "files").string(), "rules");
  const auto path = fixture.write("growing.pdf", "");  // empty: still being written
  fixture.store.saveFlow(flow);
  AutomationEngine::Settings settings;
  settings.stabilityInterval = std::chrono::milliseconds(50);
  auto engine = fixture.engine(settings);
  engine->start().get();
  ASSERT_TRUE(fixture.log.waitFor([](const auto& events) {
    return EventLog::countOf(events, Kind::jobStarted) >= 2;
  }));
  EXPECT_EQ(fixture.log.count(Kind::jobFinished), 0u);
  EXPECT_EQ(fixture.store.executions(10).size(), 0u);
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM documents"), 0);

  std::ofstream(path, std::ios::binary) << "%PDF-1.4 now complete";
  ASSERT_TRUE(fixture.log.waitForFinished(1));
  engine->shutdown();
  EXPECT_EQ(lastFinished(fixture.log).outcome, Outcome::verified);
  EXPECT_EQ(fixture.count("SELECT attempts FROM extraction_jobs"), 1);  // deferrals did not count
}

TEST(JobRunInEngine, StoreFailureWhileSavingRetriesWithBackOff) {
  EngineFixture fixture;
  fixture.store.writer().write([](Connection& db) {
    db.query("CREATE TRIGGER refuse BEFORE INSERT ON extracted_records BEGIN SELECT RAISE(ABORT, 'disk is full'); END")
        .run();
  });
  auto engine = fixture.engine();
  engine->start().get();
  engine->submit({fixture.write("a.pdf")}, "manual").get();
  ASSERT_TRUE(fixture.log.waitForFinished(1));
  engine->shutdown();
  const auto finished = lastFinished(fixture.log);
  EXPECT_EQ(finished.outcome, Outcome::failed);
  EXPECT_FALSE(finished.documentID);
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state = 'queued' AND notBefore IS NOT NULL"), 1);
  auto rows = fixture.store.executions(10);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, Outcome::failed);
  EXPECT_NE(rows[0].detail.value_or("").find("disk is full"), std::string::npos);
  EXPECT_FALSE(rows[0].documentID);
}

// Pipelines that wait until the test opens the gate.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int entered = 0;

  // Waits until `count` pipelines have reached the gate.
  bool reached(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered >= count; });
  }
  void release() {
    const std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  AutomationEngine::PipelineFactory pipelines() {
    return [this](AutomationEngine::PipelineRequest) -> AutomationEngine::DocumentProcessor {
      return [this](const std::filesystem::path& file, const std::string& documentID) {
        std::unique_lock lock(mutex);
        ++entered;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [this] { return open; });
        DocumentResult result = tenFieldResult(documentID, file.filename().string());
        result.documentID = documentID;
        return result;
      };
    };
  }
};

// Regression: a document removed while its job ran came back. Saving failed
// on the missing document, the job was failed with back-off, and its retry
// recorded the file again. Now the run ends without a save, a log row or a
// retry; a path added anew meanwhile gets a job of its own.
TEST(JobRunInEngine, DocumentRemovedWhileItsJobRunsStaysRemoved) {
  for (const bool addedAgain : {false, true}) {
    SCOPED_TRACE(addedAgain ? "added again while running" : "removed");
    EngineFixture fixture;
    Gate gate;
    AutomationEngine::Seams seams;
    seams.pipelines = gate.pipelines();
    AutomationEngine engine(fixture.store, AutomationEngine::Settings(), nullptr, seams);
    engine.addListener(fixture.log.listener());
    engine.start().get();
    const auto file = fixture.write("a.pdf");
    engine.submit({file}, "manual").get();
    ASSERT_TRUE(gate.reached(1));  // the extraction runs
    fixture.store.removeDocuments({fixture.store.document(file.string())->id});
    if (addedAgain) engine.submit({file}, "manual").get();  // the path is busy: no second job yet
    gate.release();
    ASSERT_TRUE(fixture.log.waitForFinished(addedAgain ? 2 : 1));
    engine.shutdown();

    const auto events = fixture.log.events();
    const auto first = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.kind == Kind::jobFinished; });
    EXPECT_FALSE(first->documentID);
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state <> 'done'"), 0);
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs"), addedAgain ? 2 : 1);
    const auto rows = fixture.store.executions(10);
    EXPECT_EQ(rows.size(), addedAgain ? 1u : 0u);
    for (const auto& row : rows) EXPECT_EQ(row.outcome, Outcome::verified);
    const auto entries = fixture.store.entries();
    if (addedAgain) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_TRUE(entries[0].result);
      EXPECT_EQ(lastFinished(fixture.log).documentID, entries[0].id());
    } else {
      EXPECT_TRUE(entries.empty());
    }
  }
}

// A flow over the fixture's files folder with an XLSX delivery beside it,
// and `count` files in the folder whose dates make them stable at once.
Flow deliveringFlow(EngineFixture& fixture, int count) {
  Flow flow("Inbox", (fixture.folder.path() / "files").string(), "rules");
  flow.exportPath = (fixture.folder.path() / "delivery.xlsx").string();
  flow.exportFormat = "xlsx";
  fixture.store.saveFlow(flow);
  for (int i = 0; i < count; ++i) {
    const auto file = fixture.write("in-" + std::to_string(i) + ".pdf");
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  return flow;
}

std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the fixture's flow of `jobs` files through an engine to its end and
// returns the flow's deliveries, newest first.
std::vector<ExportHistoryEntry> deliveriesOfABurst(EngineFixture& fixture, int jobs,
                                                   std::chrono::milliseconds interval, int concurrency = 2) {
  AutomationEngine::Seams seams;
  seams.pipelines = fixture.pipeline.factory();
  seams.deliveryInterval = interval;
  AutomationEngine::Settings settings;
  settings.concurrency = concurrency;
  AutomationEngine engine(fixture.store, settings, nullptr, seams);
  engine.addListener(fixture.log.listener());
  engine.start().get();
  EXPECT_TRUE(fixture.log.waitForFinished(static_cast<std::size_t>(jobs)));
  engine.shutdown();
  return fixture.store.exportHistory(100);
}

// Regression: every job of a burst rewrote the whole delivery file, so a
// burst cost the square of its size. While more jobs of the flow wait, the
// file is written at most once an interval (here longer than the test) and
// always after the last job, with the bytes a delivery of the whole flow
// has.
TEST(JobRunInEngine, BurstIntoAFlowWritesItsDeliveryAtTheStartAndAfterTheLastJob) {
  EngineFixture fixture;
  const Flow flow = deliveringFlow(fixture, 20);
  const auto history = deliveriesOfABurst(fixture, 20, std::chrono::hours(1));
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].recordCount, 20);
  Flow whole = flow;
  whole.exportPath = (fixture.folder.path() / "whole.xlsx").string();
  FlowFiling::exportFlow(fixture.store, whole, CSVFormat::standard());
  EXPECT_EQ(bytesOf(*flow.exportPath), bytesOf(*whole.exportPath));
}

// Regression: a flow whose delivery took longer than the interval (one of
// 50,000 documents takes seconds) was written again at every job of a
// burst: 100 files took 2.7 s each. The pause after a delivery now grows
// with what it took; here the interval is none at all, as if every delivery
// took longer.
TEST(JobRunInEngine, ADeliverySlowerThanTheIntervalIsNotWrittenAtEveryJob) {
  EngineFixture fixture;
  const Flow flow = deliveringFlow(fixture, 40);
  const auto history = deliveriesOfABurst(fixture, 40, std::chrono::milliseconds(0));
  EXPECT_LT(history.size(), 20u);
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history[0].recordCount, 40) << "the last delivery holds the whole flow";
}

// Regression: when the last job of a burst could not be saved, the delivery
// postponed for the jobs before it was dropped with it: the delivery file
// lacked documents the library held. It is written later instead (here at
// the engine's end).
TEST(JobRunInEngine, ALastJobThatFailsKeepsTheDeliveryPostponedForTheOthers) {
  EngineFixture fixture;
  const Flow flow = deliveringFlow(fixture, 3);
  fixture.store.writer().write([](Connection& db) {
    db.execute(
        "CREATE TRIGGER refuse BEFORE UPDATE OF contentHash ON documents WHEN NEW.path LIKE '%in-2.pdf'"
        " BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  });
  // One job at a time: in-0, in-1, then in-2.
  const auto history = deliveriesOfABurst(fixture, 3, std::chrono::hours(1), 1);
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history[0].recordCount, 2) << "in-0 and in-1, saved before in-2 failed";
}

// A postponed delivery does not wait for the end of the burst: it is
// written once the interval is up, while a job of the flow still runs.
TEST(JobRunInEngine, PostponedDeliveryIsWrittenWhileTheBurstGoesOn) {
  EngineFixture fixture;
  const Flow flow = deliveringFlow(fixture, 3);
  Gate gate;
  AutomationEngine::Seams seams;
  auto gated = gate.pipelines();
  auto quick = fixture.pipeline.factory();
  // The last file waits at the gate; the others pass at once.
  seams.pipelines = [&](AutomationEngine::PipelineRequest request) -> AutomationEngine::DocumentProcessor {
    auto slow = gated(request);
    auto fast = quick(request);
    return [slow, fast](const std::filesystem::path& file, const std::string& id) {
      return file.filename() == "in-2.pdf" ? slow(file, id) : fast(file, id);
    };
  };
  seams.deliveryInterval = std::chrono::milliseconds(50);
  AutomationEngine::Settings settings;
  settings.concurrency = 3;
  AutomationEngine engine(fixture.store, settings, nullptr, seams);
  engine.addListener(fixture.log.listener());
  engine.start().get();
  ASSERT_TRUE(fixture.log.waitForFinished(2));
  // Both finished files are in a delivery made while the third still runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fixture.store.exportHistory(1).empty() || fixture.store.exportHistory(1)[0].recordCount < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(fixture.log.count(Kind::jobFinished), 2u);
  gate.release();
  ASSERT_TRUE(fixture.log.waitForFinished(3));
  engine.shutdown();
  EXPECT_EQ(fixture.store.exportHistory(1)[0].recordCount, 3);
}

// Regression: re-extracting the library emptied every document whose file
// had moved away (ten values to none), and ran a flow's documents without
// their flow: in the default mode, never filed, the delivery file stale.
// Now a document whose file is gone is left as it was and named, and a
// flow's document runs as a job of its flow.
TEST(JobRunInEngine, ReprocessingLeavesMovedFilesAndRunsFlowDocumentsThroughTheirFlow) {
  EngineFixture fixture;
  Flow flow("Inbox", (fixture.folder.path() / "inbox").string(), "hybrid");
  flow.exportPath = (fixture.folder.path() / "delivery.csv").string();
  flow.exportFormat = "csv";
  fixture.store.saveFlow(flow);
  const auto scanned = fixture.write("../inbox/scan.pdf");
  std::filesystem::last_write_time(scanned, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto engine = fixture.engine();
  engine->start().get();
  engine->submit({fixture.write("kept.pdf"), fixture.write("moved.pdf"), fixture.write("orphan.pdf")}, "manual").get();
  ASSERT_TRUE(fixture.log.waitForFinished(4));

  const auto moved = fixture.store.document(fixture.file("moved.pdf").string());
  fixture.store.setCorrection(moved->id, FieldKey::totalAmount, "99.00");
  std::filesystem::rename(fixture.file("moved.pdf"), fixture.folder.path() / "elsewhere.pdf");
  // A document of a flow that was deleted since runs as the user's own.
  fixture.store.writer().write([&](Connection& db) {
    db.query("UPDATE documents SET source = 'a-deleted-flow' WHERE path = ?").bind(fixture.file("orphan.pdf").string()).run();
  });
  // What the flow's job must redo: its mode and its delivery.
  const auto inFlow = fixture.store.document(std::filesystem::path(scanned).lexically_normal().string());
  ASSERT_TRUE(inFlow);
  ASSERT_EQ(fixture.store.entry(inFlow->id)->mode, "hybrid");
  fixture.store.saveResult(*fixture.store.entry(inFlow->id)->result, inFlow->id, "rules");
  std::filesystem::remove(*flow.exportPath);

  const auto gone = engine->reprocessAll().get();
  EXPECT_EQ(gone, std::vector<std::string>{fixture.file("moved.pdf").string()});
  ASSERT_TRUE(fixture.log.waitForFinished(7));
  engine->shutdown();

  const auto kept = fixture.store.entry(moved->id);
  ASSERT_TRUE(kept->result);
  EXPECT_FALSE(kept->result->processingError);
  for (const FieldResult& field : kept->result->fields) EXPECT_EQ(field.status, FieldStatus::verified);
  EXPECT_EQ(kept->corrections.at(FieldKey::totalAmount), "99.00");
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE path LIKE '%moved.pdf'"), 1) << "never queued again";

  EXPECT_EQ(fixture.store.entry(inFlow->id)->mode, "hybrid");
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE path LIKE '%scan.pdf' AND flowID IS NOT NULL"), 2);
  EXPECT_TRUE(std::filesystem::exists(*flow.exportPath)) << "the delivery file is written again";
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE path LIKE '%orphan.pdf' AND state = 'done'"), 2);
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state <> 'done'"), 0);
}

// Regression: a full disk between recording a file and queueing its job left
// a document without a job, "Not processed" for good, while the file was
// named as not added.
TEST(JobRunInEngine, AFileNotTakenLeavesNoDocumentBehind) {
  EngineFixture fixture;
  fixture.store.writer().write([](Connection& db) {
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON extraction_jobs BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  });
  auto engine = fixture.engine();
  engine->start().get();
  const auto file = fixture.write("a.pdf");
  try {
    engine->submit({file, fixture.write("b.pdf")}, "manual").get();
    ADD_FAILURE() << "the files were taken";
  } catch (const FilesNotTaken& e) {
    EXPECT_EQ(e.files().size(), 2u);
  }
  engine->shutdown();
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM documents"), 0);
}

// The files queued before the disk filled are extracted at once, not at the
// next add or start.
TEST(JobRunInEngine, FilesQueuedBeforeAFileNotTakenAreExtracted) {
  EngineFixture fixture;
  fixture.store.writer().write([](Connection& db) {
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON documents WHEN NEW.path LIKE '%b.pdf'"
               " BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  });
  auto engine = fixture.engine();
  engine->start().get();
  const auto taken = fixture.write("a.pdf");
  const auto refused = fixture.write("b.pdf");
  try {
    engine->submit({taken, refused}, "manual").get();
    ADD_FAILURE() << "every file was taken";
  } catch (const FilesNotTaken& e) {
    EXPECT_EQ(e.files(), std::vector<std::filesystem::path>{refused});
  }
  EXPECT_TRUE(fixture.log.waitForFinished(1, 20s));
  engine->shutdown();
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state = 'done'"), 1);
}

// Regression: when the log row of a saved result could not be written, the
// job went back to the queue and was extracted again, and the event said
// "failed" for a saved, verified document.
TEST(JobRunInEngine, ASavedDocumentWhoseLogRowFailsIsReportedAndNeverRunAgain) {
  EngineFixture fixture;
  fixture.store.writer().write([](Connection& db) {
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON flow_executions BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  });
  auto engine = fixture.engine();
  engine->start().get();
  const auto file = fixture.write("a.pdf");
  engine->submit({file}, "manual").get();
  ASSERT_TRUE(fixture.log.waitForFinished(1));
  engine->shutdown();
  const auto finished = lastFinished(fixture.log);
  EXPECT_EQ(finished.outcome, Outcome::verified);
  ASSERT_TRUE(finished.documentID);
  EXPECT_TRUE(fixture.store.entry(*finished.documentID)->result);
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state = 'done'"), 1);
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs"), 1);
  EXPECT_EQ(fixture.pipeline.runs(), 1);
}

// Regression: on a full disk a job whose result could not be saved could
// not be put back in the queue either: it stayed "running" until the next
// start, and its document was never extracted. Now the engine puts it back
// once there is space, and it runs again, without a restart.
TEST(JobRunInEngine, AJobTheFullDiskLeftRunningRunsAgainOnceThereIsSpace) {
  FullDisk::install();
  EngineFixture fixture;
  Gate gate;
  AutomationEngine::Seams seams;
  seams.pipelines = gate.pipelines();
  AutomationEngine engine(fixture.store, AutomationEngine::Settings(), nullptr, seams);
  engine.addListener(fixture.log.listener());
  engine.start().get();
  engine.submit({fixture.write("a.pdf")}, "manual").get();
  ASSERT_TRUE(gate.reached(1));
  {
    FullDisk::Filled full;
    gate.release();
    ASSERT_TRUE(fixture.log.waitForFinished(1));
    EXPECT_EQ(lastFinished(fixture.log).outcome, Outcome::failed);
    EXPECT_EQ(lastFinished(fixture.log).refused, "database or disk is full");
  }
  // Back in the queue with its back-off, then run again.
  ASSERT_TRUE(fixture.log.waitForFinished(2));
  engine.shutdown();
  EXPECT_EQ(lastFinished(fixture.log).outcome, Outcome::verified);
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state = 'done'"), 1);
  ASSERT_EQ(fixture.store.entries().size(), 1u);
  EXPECT_TRUE(fixture.store.entries()[0].result);
}

// Regression: a start on a full disk ended at the first write the store
// refused: a job an earlier process left running stayed so, the flows'
// folders were never looked at, and nothing ran until the application was
// started again. Now the start says why, and the engine catches up once
// there is space.
TEST(JobRunInEngine, AStartOnAFullDiskCatchesUpOnceThereIsSpace) {
  FullDisk::install();
  EngineFixture fixture;
  Flow flow("Inbox", (fixture.folder.path() / "files").string(), "rules");
  fixture.store.saveFlow(flow);
  const auto waiting = fixture.write("waiting.pdf");
  std::filesystem::last_write_time(waiting, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // Not in the flow's folder: a file the user added, whose job an earlier
  // process left running.
  fixture.store.addDocumentAndEnqueue(fixture.write("mine/left.pdf").string(), "manual");
  ASSERT_TRUE(fixture.store.claimNextJob(systemNow()));
  auto engine = fixture.engine();
  {
    FullDisk::Filled full;
    EXPECT_THROW(engine->start().get(), SQLite::Exception);
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state = 'running'"), 1);
    EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs"), 1);
  }
  ASSERT_TRUE(fixture.log.waitForFinished(2));
  engine->shutdown();
  EXPECT_EQ(fixture.count("SELECT COUNT(*) FROM extraction_jobs WHERE state = 'done'"), 2);
  EXPECT_EQ(fixture.store.entries().size(), 2u);
}

// Regression: a delivery file that could not be written (its disk full)
// stayed without the flow's new document until the flow's next document or
// correction, however long that took. It is written once there is space,
// and the failure is told once.
TEST(JobRunInEngine, ADeliveryTheFullDiskRefusedIsWrittenOnceThereIsSpace) {
  EngineFixture fixture;
  const Flow flow = deliveringFlow(fixture, 1);
  std::atomic<bool> full{true};
  FileOperations::setFaultHook([&](FileOperations::Step step) {
    return full && step == FileOperations::Step::writeTemporary ? ENOSPC : 0;
  });
  AutomationEngine::Seams seams;
  seams.pipelines = fixture.pipeline.factory();
  seams.retryInterval = 20ms;
  AutomationEngine engine(fixture.store, AutomationEngine::Settings(), nullptr, seams);
  engine.addListener(fixture.log.listener());
  engine.start().get();
  ASSERT_TRUE(fixture.log.waitForFinished(1));
  std::this_thread::sleep_for(100ms);  // a few refused tries
  EXPECT_FALSE(std::filesystem::exists(*flow.exportPath));
  full = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(*flow.exportPath) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  engine.shutdown();
  FileOperations::setFaultHook({});
  EXPECT_NE(bytesOf(*flow.exportPath).find("invoice.pdf"), std::string::npos) << "the document is in";
  EXPECT_EQ(fixture.store.exportHistory(10).size(), 1u);
  const auto rows = fixture.store.executions(10);
  ASSERT_EQ(rows.size(), 2u);
  const auto failed = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.outcome == Outcome::failed; });
  ASSERT_NE(failed, rows.end());
  EXPECT_EQ(failed->detail, std::string("Extraction saved; delivery failed: ") + std::strerror(ENOSPC) + " (" +
                                *flow.exportPath + ")");
}

}  // namespace
}  // namespace velbro::testing
