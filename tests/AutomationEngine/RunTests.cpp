// The engine's run of one job as its listeners and the store see it.
#include <gtest/gtest.h>

#include "AutomationEngine/AutomationEngine.h"
#include "EngineTestSupport.h"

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

}  // namespace
}  // namespace velbro::testing
