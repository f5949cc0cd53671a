#include "AutomationEngine/JobRun.h"
#include "AutomationEngine/FlowFiling.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "FilingTestSupport.h"

namespace velbro::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = FlowExecution::Outcome;

class JobRunTest : public FlowFixture {
 public:
  // The job as the loop hands it over: claimed, running.
  ExtractionJob claim(const fs::path& path, std::optional<std::string> flowID) {
    store->enqueue(path.string(), flowID);
    auto job = store->claimNextJob(clock.now());
    EXPECT_TRUE(job);
    return *job;
  }
  ExtractionJob jobRow(std::int64_t id) {
    ExtractionJob found;
    store->writer().read([&](Connection& db) {
      auto row = db.query("SELECT * FROM extraction_jobs WHERE id = ?", ExtractionJob::databaseTableName);
      row.bind(id);
      if (row.next()) found = ExtractionJob::fromRow(row);
    });
    return found;
  }
};

// Regression: a document whose file had moved away lost every stored value
// when it was extracted again. A stored result and its corrections stay; only
// a document never extracted gets the missing-file result.
TEST_F(JobRunTest, FileGoneFailsForGoodAndKeepsAStoredResult) {
  for (const bool extracted : {true, false}) {
    SCOPED_TRACE(extracted ? "with a stored result" : "never extracted");
    const std::string name = extracted ? "moved.pdf" : "new.pdf";
    std::string id;
    if (extracted) {
      id = addDocument(name, invoiceResult("A"));
      store->setCorrection(id, FieldKey::totalAmount, "120.00");
    } else {
      id = store->addDocument((folder() / name).string(), "manual").id;
    }
    fs::remove(folder() / name);
    auto job = claim(folder() / name, std::nullopt);
    JobRun::recordMissingFile(*store, job);
    EXPECT_EQ(jobRow(*job.id).state, ExtractionJob::State::failed);
    EXPECT_EQ(jobRow(*job.id).lastError, "file no longer exists");
    auto entry = store->entry(id);
    ASSERT_TRUE(entry->result);
    EXPECT_EQ(entry->result->fields.size(), 10u);
    if (extracted) {
      EXPECT_FALSE(entry->result->processingError);
      EXPECT_EQ((*entry->result)[FieldKey::documentNumber].value, "A");
      EXPECT_EQ(entry->corrections.at(FieldKey::totalAmount), "120.00");
      EXPECT_EQ(entry->document.path, (folder() / name).string()) << "left where the library had it";
    } else {
      EXPECT_EQ(entry->result->processingError, "The file was moved or deleted.");
      for (const FieldResult& field : entry->result->fields) EXPECT_EQ(field.status, FieldStatus::missing);
      EXPECT_EQ(entry->mode, "rules");
    }
    auto rows = store->executions(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].documentID, std::nullopt);
    EXPECT_EQ(rows[0].fileName, name);
    EXPECT_EQ(rows[0].detail, "file no longer exists");
  }
}

// Regression: re-extracting a document whose file could not be read this
// time (a worker that could not start, a file locked or being synced)
// replaced its stored values with an empty failed result: it left the Data
// view, the exports and the accountant's package for good. Now the run fails
// (retried, then logged) and the stored result stays; only content read anew,
// or a document never read, takes the failed result.
TEST_F(JobRunTest, AReadThatFailsKeepsTheValuesReadBefore) {
  auto failed = [](std::optional<std::string> hash) {
    auto result = invoiceResult("X", hash);
    result.processingError = "the extraction worker could not be started";
    result.contentHash = std::move(hash);
    for (FieldResult& field : result.fields) field = FieldResult::missing(field.field);
    return result;
  };
  struct Case {
    const char* what;
    std::optional<DocumentResult> stored;
    DocumentResult run;
    bool kept;
  };
  auto unreadable = invoiceResult("U");
  unreadable.processingError = "The file is encrypted.";
  const std::vector<Case> cases = {
      {"file not read", invoiceResult("A"), failed(std::nullopt), true},
      {"same content, extraction failed", invoiceResult("A"), failed("hash-A"), true},
      {"other content that fails", invoiceResult("A"), failed("hash-other"), false},
      {"never read", std::nullopt, failed(std::nullopt), false},
      {"read before with an error", unreadable, failed(std::nullopt), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string(c.what) + ".pdf";
    const auto path = writeFile(name);
    const std::string id = c.stored ? addDocument(name, *c.stored) : store->addDocument(path.string(), flow.id).id;
    if (c.stored) store->setCorrection(id, FieldKey::totalAmount, "120.00");
    const auto before = store->entry(id);
    auto job = claim(path, std::nullopt);
    const auto run = [&] {
      return JobRun::complete(*store, job, store->entry(id)->document, c.run, "rules", std::chrono::steady_clock::now(),
                              std::nullopt, CSVFormat::standard());
    };
    if (c.kept) {
      EXPECT_THROW(run(), std::runtime_error);
      const auto after = store->entry(id);
      ASSERT_TRUE(after->result);
      EXPECT_EQ(after->result->processingError, before->result->processingError);
      EXPECT_EQ((*after->result)[FieldKey::documentNumber].value, "A");
      EXPECT_EQ(after->document.contentHash, "hash-A");
      EXPECT_EQ(after->corrections.at(FieldKey::totalAmount), "120.00");
      EXPECT_EQ(jobRow(*job.id).state, ExtractionJob::State::running) << "left to the run's retry";
    } else {
      EXPECT_EQ(run().outcome, Outcome::failed);
      EXPECT_EQ(store->entry(id)->result->processingError, c.run.processingError);
      EXPECT_EQ(jobRow(*job.id).state, ExtractionJob::State::done);
    }
  }
}

TEST_F(JobRunTest, OutcomeTable) {
  auto noDue = invoiceResult("N");
  noDue.fields[3] = FieldResult::missing(FieldKey::dueDate);
  auto noTotal = invoiceResult("T");
  noTotal.fields[6] = FieldResult::missing(FieldKey::totalAmount);
  noTotal.fields[0].status = FieldStatus::needsReview;
  auto broken = invoiceResult("E");
  broken.processingError = "The file is encrypted.";
  struct Case {
    const char* what;
    DocumentResult result;
    Outcome outcome;
    std::optional<std::string> detail;
  };
  const std::vector<Case> cases = {
      {"processing error", broken, Outcome::failed, "The file is encrypted."},
      {"missing due date only", noDue, Outcome::verified, std::nullopt},
      {"open fields in result order", noTotal, Outcome::needsReview, "vendor_name, total_amount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string id = addDocument(std::string(c.what) + ".pdf", c.result);
    auto decision = JobRun::decide(*store, store->entry(id)->document, c.result);
    EXPECT_EQ(decision.outcome, c.outcome);
    EXPECT_EQ(decision.detail, c.detail);
  }
}

// A field the user corrected for this content needs no review; one
// corrected for other content, which the save drops, still does.
TEST_F(JobRunTest, FieldsCorrectedForTheSameContentNeedNoReview) {
  auto open = invoiceResult("C", "first");
  open.fields[0].status = FieldStatus::needsReview;
  open.fields[6] = FieldResult::missing(FieldKey::totalAmount);
  const std::string id = addDocument("c.pdf", open);
  const auto decided = [&](const DocumentResult& result) {
    const auto decision = JobRun::decide(*store, store->entry(id)->document, result);
    return std::pair(decision.outcome, decision.detail);
  };
  store->setCorrection(id, FieldKey::vendorName, "ACME GmbH");
  EXPECT_EQ(decided(open), std::pair(Outcome::needsReview, std::optional<std::string>("total_amount")));
  store->setCorrection(id, FieldKey::totalAmount, "119.00");
  EXPECT_EQ(decided(open), std::pair(Outcome::verified, std::optional<std::string>()));
  auto changed = open;
  changed.contentHash = "second";
  EXPECT_EQ(decided(changed), std::pair(Outcome::needsReview, std::optional<std::string>("vendor_name, total_amount")));
}

// Regression: re-extracting the first of two copies called it a duplicate of
// its own later copy.
TEST_F(JobRunTest, OnlyTheLaterCopyIsADuplicate) {
  std::string first = addDocument("first.pdf", invoiceResult("A", "same"));
  std::string second = addDocument("second.pdf", invoiceResult("A", "same"));
  auto later = JobRun::decide(*store, store->entry(second)->document, invoiceResult("A", "same"));
  EXPECT_EQ(later.outcome, Outcome::duplicate);
  EXPECT_EQ(later.detail, "same content as first.pdf");
  EXPECT_EQ(JobRun::decide(*store, store->entry(first)->document, invoiceResult("A", "same")).outcome,
            Outcome::verified);
}

TEST_F(JobRunTest, VerifiedFlowJobIsLoggedFinishedFiledAndDelivered) {
  flow.exportPath = (temp.path() / "delivery.csv").string();
  store->saveFlow(flow);
  auto path = writeFile("scan.pdf");
  auto job = claim(path, flow.id);
  auto document = store->addDocument(job.path, flow.id);
  auto decision = JobRun::complete(*store, job, document, invoiceResult("INV-1"), "rules",
                                   std::chrono::steady_clock::now(), flow, CSVFormat::standard());
  EXPECT_EQ(decision.outcome, Outcome::verified);
  EXPECT_EQ(jobRow(*job.id).state, ExtractionJob::State::done);
  EXPECT_EQ(store->entry(document.id)->document.path, (folder() / "ACME" / "2025-03-01_ACME_INV-1.pdf").string());
  EXPECT_TRUE(fs::exists(*flow.exportPath));
  auto rows = store->executions(5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].flowID, flow.id);
  EXPECT_EQ(rows[0].fileName, "scan.pdf");
  EXPECT_TRUE(rows[0].durationMs && *rows[0].durationMs >= 0);
  EXPECT_EQ(store->exportHistory(5).size(), 1u);
}

// Regression: two flows given one delivery file (the save dialog proposes
// "<flow name>.csv", and two flows may share a name) overwrote each other's
// rows at every delivery. A library that already holds them so gets the
// failed delivery in the activity instead of a rewrite.
TEST_F(JobRunTest, ADeliveryFileAnotherFlowUsesIsNeverRewritten) {
  fs::create_directories(temp.path() / "out");
  fs::create_directory_symlink(temp.path() / "out", temp.path() / "link");
  flow.exportPath = (temp.path() / "out" / "Inbox.csv").string();
  store->saveFlow(flow);
  Flow twin("Inbox 2", (temp.path() / "second").string(), "rules");
  twin.exportPath = (temp.path() / "link" / "." / "Inbox.csv").string();  // the same file, spelt otherwise
  store->saveFlow(twin);

  auto job = claim(writeFile("scan.pdf"), flow.id);
  auto document = store->addDocument(job.path, flow.id);
  auto decision = JobRun::complete(*store, job, document, invoiceResult("INV-1"), "rules",
                                   std::chrono::steady_clock::now(), flow, CSVFormat::standard());
  EXPECT_EQ(decision.outcome, Outcome::verified);
  EXPECT_FALSE(fs::exists(*flow.exportPath)) << "not written";
  EXPECT_TRUE(store->exportHistory(5).empty());
  const auto rows = store->executions(5);
  const auto failure = std::find_if(rows.begin(), rows.end(), [](const FlowExecution& row) {
    return row.detail == "Extraction saved; delivery failed: the flow \u201CInbox 2\u201D delivers to the same file";
  });
  ASSERT_NE(failure, rows.end());
  EXPECT_EQ(failure->outcome, Outcome::failed);
  EXPECT_EQ(failure->flowID, flow.id);

  // Told apart from the other flow, the file is written again.
  twin.exportPath = (temp.path() / "out" / "Inbox 2.csv").string();
  store->saveFlow(twin);
  FlowFiling::exportFlow(*store, flow, CSVFormat::standard());
  EXPECT_TRUE(fs::exists(*flow.exportPath));
}

// Regression: a delivery file that is a symbolic link was replaced by a
// regular file, and the file it led to was never written again, silently.
TEST_F(JobRunTest, DeliveryFileThatIsALinkIsRefusedAndLoggedEachTime) {
  fs::create_directories(temp.path() / "out");
  flow.exportPath = (temp.path() / "out" / "Inbox.csv").string();
  store->saveFlow(flow);
  const fs::path target = temp.path() / "synced" / "Inbox.csv";
  fs::create_directories(target.parent_path());
  fs::create_symlink(target, *flow.exportPath);
  const std::string expected = "Extraction saved; delivery failed: the delivery file \u201C" + *flow.exportPath +
                               "\u201D is a symbolic link; choose the file it leads to as the flow\u2019s delivery file";
  // The link's file missing, then present: neither is written, nor the link replaced.
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present);
    if (present) std::ofstream(target) << "the user's own";
    auto job = claim(writeFile(present ? "b.pdf" : "a.pdf"), flow.id);
    auto document = store->addDocument(job.path, flow.id);
    auto decision = JobRun::complete(*store, job, document, invoiceResult(present ? "B" : "A"), "rules",
                                     std::chrono::steady_clock::now(), flow, CSVFormat::standard());
    EXPECT_EQ(decision.outcome, Outcome::verified);
    EXPECT_TRUE(fs::is_symlink(*flow.exportPath));
    EXPECT_EQ(fs::exists(target), present);
    if (present) {
      EXPECT_EQ(fileBytes(target), "the user's own");
    }
    EXPECT_TRUE(store->exportHistory(5).empty());
    const auto rows = store->executions(10);
    const auto refusals = std::count_if(rows.begin(), rows.end(), [&](const FlowExecution& row) {
      return row.detail == expected && row.outcome == Outcome::failed && row.flowID == flow.id &&
             row.documentID == document.id;
    });
    EXPECT_EQ(refusals, 1);
  }
  EXPECT_THROW(FlowFiling::exportFlow(*store, flow, CSVFormat::standard()), FlowFiling::DeliveryThroughLink);
}

// Regression: a filing refused because the vendor folder is a symbolic link
// leading outside left the document in the inbox without a word.
TEST_F(JobRunTest, FilingRefusedForALinkLeadingOutsideIsLoggedWithItsReason) {
  fs::create_directories(temp.path() / "private");
  fs::create_directory_symlink(temp.path() / "private", folder() / "ACME");
  auto job = claim(writeFile("scan.pdf"), flow.id);
  auto document = store->addDocument(job.path, flow.id);
  auto decision = JobRun::complete(*store, job, document, invoiceResult("INV-1"), "rules",
                                   std::chrono::steady_clock::now(), flow, CSVFormat::standard());
  EXPECT_EQ(decision.outcome, Outcome::verified);
  EXPECT_TRUE(fs::is_empty(temp.path() / "private"));
  EXPECT_EQ(store->entry(document.id)->document.path, job.path);
  const auto rows = store->executions(5);
  const auto failure = std::find_if(rows.begin(), rows.end(), [](const FlowExecution& row) {
    return row.detail ==
           "Extraction saved; renaming failed: the folder \u201CACME\u201D leads outside the flow\u2019s folder";
  });
  ASSERT_NE(failure, rows.end());
  EXPECT_EQ(failure->outcome, Outcome::failed);
  EXPECT_EQ(failure->documentID, document.id);
}

TEST_F(JobRunTest, FailedFilingAndDeliveryAddRowsButKeepTheOutcome) {
  flow.exportPath = (temp.path() / "no-such-folder" / "delivery.csv").string();
  store->saveFlow(flow);
  writeFile("ACME", "a file where the vendor folder would go");
  auto path = writeFile("scan.pdf");
  auto job = claim(path, flow.id);
  auto document = store->addDocument(job.path, flow.id);
  auto decision = JobRun::complete(*store, job, document, invoiceResult("INV-1"), "rules",
                                   std::chrono::steady_clock::now(), flow, CSVFormat::standard());
  EXPECT_EQ(decision.outcome, Outcome::verified);
  EXPECT_EQ(jobRow(*job.id).state, ExtractionJob::State::done);
  auto rows = store->executions(5);
  ASSERT_EQ(rows.size(), 3u);
  std::vector<std::string> details;
  for (const auto& row : rows) details.push_back(row.detail.value_or(""));
  auto has = [&](const std::string& prefix) {
    return std::any_of(details.begin(), details.end(), [&](const std::string& d) { return d.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("Extraction saved; renaming failed: ")) << ::testing::PrintToString(details);
  EXPECT_TRUE(has("Extraction saved; delivery failed: No such file or directory")) << ::testing::PrintToString(details);
}

// Regression: with the result saved and the job's end recorded, a log row
// that could not be written queued the job again (extracted twice) and the
// run said "failed" for a saved document. Now the end is recorded once, with
// the result, and a row that cannot be written is only missing.
TEST_F(JobRunTest, ALogRowThatCannotBeWrittenLeavesTheJobDone) {
  flow.exportPath = (temp.path() / "no-such-folder" / "delivery.csv").string();
  store->saveFlow(flow);
  store->writer().write([](Connection& db) {
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON flow_executions BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  });
  auto path = writeFile("scan.pdf");
  auto job = claim(path, flow.id);
  auto document = store->addDocument(job.path, flow.id);
  JobRun::Decision decision;
  ASSERT_NO_THROW(decision = JobRun::complete(*store, job, document, invoiceResult("INV-1"), "rules",
                                              std::chrono::steady_clock::now(), flow, CSVFormat::standard()));
  EXPECT_EQ(decision.outcome, Outcome::verified);
  EXPECT_FALSE(decision.removed);
  EXPECT_EQ(jobRow(*job.id).state, ExtractionJob::State::done);
  EXPECT_TRUE(store->entry(document.id)->result);
  // A later failure of the run cannot queue the finished job again.
  JobRun::recordFailure(*store, job, std::make_exception_ptr(std::runtime_error("late")));
  EXPECT_EQ(jobRow(*job.id).state, ExtractionJob::State::done);
  EXPECT_EQ(store->pendingJobCount(), 0);
}

// The save and the job's end go together: a save that fails leaves the job
// running for the run's retry, not done without a result.
TEST_F(JobRunTest, ASaveThatFailsLeavesTheJobToItsRetry) {
  store->writer().write([](Connection& db) {
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON extracted_fields BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  });
  auto path = writeFile("scan.pdf");
  auto job = claim(path, std::nullopt);
  auto document = store->addDocument(job.path, "manual");
  EXPECT_THROW(JobRun::complete(*store, job, document, invoiceResult("INV-1"), "rules",
                                std::chrono::steady_clock::now(), std::nullopt, CSVFormat::standard()),
               SQLite::Exception);
  EXPECT_EQ(jobRow(*job.id).state, ExtractionJob::State::running);
  EXPECT_FALSE(store->entry(document.id)->result);
  EXPECT_TRUE(store->executions(1).empty());
}

// A run the library refused for want of space is no fault of the document:
// however often it is refused, it goes back to the queue without counting
// the attempt, never failed for good.
TEST_F(JobRunTest, RunsRefusedForWantOfSpaceAreNeverFailedForGood) {
  auto path = writeFile("scan.pdf");
  auto job = claim(path, std::nullopt);
  const auto full = std::make_exception_ptr(SQLite::Exception("database or disk is full", SQLITE_FULL));
  for (int refusal = 1; refusal <= 5; ++refusal) {
    SCOPED_TRACE(refusal);
    EXPECT_FALSE(JobRun::recordFailure(*store, job, full));
    const auto row = jobRow(*job.id);
    EXPECT_EQ(row.state, ExtractionJob::State::queued);
    EXPECT_EQ(row.attempts, 0);
    ASSERT_TRUE(row.notBefore);
    EXPECT_EQ(*row.notBefore, clock.now() + std::chrono::seconds(5));
    clock.set(*row.notBefore);
    job = *store->claimNextJob(clock.now());
  }
}

TEST_F(JobRunTest, FailedRunsRetryWithBackOffAndStopAtTheThirdAttempt) {
  auto path = writeFile("scan.pdf");
  auto job = claim(path, std::nullopt);
  auto error = std::make_exception_ptr(std::runtime_error("database is locked"));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    JobRun::recordFailure(*store, job, error);
    auto row = jobRow(*job.id);
    EXPECT_EQ(row.lastError, "database is locked");
    if (attempt < 3) {
      EXPECT_EQ(row.state, ExtractionJob::State::queued);
      ASSERT_TRUE(row.notBefore);
      clock.set(*row.notBefore);
      job = *store->claimNextJob(clock.now());
    } else {
      EXPECT_EQ(row.state, ExtractionJob::State::failed);
    }
  }
  auto rows = store->executions(5);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].detail, "database is locked");
  EXPECT_EQ(rows[0].documentID, std::nullopt);
}

}  // namespace
}  // namespace velbro::testing
