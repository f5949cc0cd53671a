/*
 * Exercises the library store's correction history, posted writes, templates, flows and logs
 * against an in-memory or temporary-folder store. A ManualClock fixes every timestamp, so rows can
 * be compared whole and in a known order. Most tests change state through VelbroStore and read it
 * back through its own queries. A few tests bypass it with raw SQL to damage rows and check that
 * reads skip them.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "StoreTestSupport.h"
#include "VelbroCore/ResultJSON.h"

namespace velbro {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::makeResult;
using testing::ManualClock;

// One correction_history row; the defaulted equality lets a whole history be compared in one
// EXPECT_EQ, with nullopt standing for a NULL column.
struct HistoryRow {
  std::string field;
  std::optional<std::string> previousValue, value, contentHash;
  std::string createdAt;
  friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// Rows in id order, which is the order the corrections were written.
std::vector<HistoryRow> history(VelbroStore& store) {
  return store.writer().read([](Connection& db) {
    std::vector<HistoryRow> rows;
    auto row = db.query("SELECT * FROM correction_history ORDER BY id");
    while (row.next())
      rows.push_back({row.text("field"), row.optText("previousValue"), row.optText("value"),
                      row.optText("contentHash"), row.text("createdAt")});
    return rows;
  });
}

TEST(Corrections, EveryCallAppendsHistoryWithTheValueItReplaced) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  std::string id = store->addDocument("/in/a.pdf", "manual").id;
  // Extracted values for content hash h1: total 10.00 and a missing IBAN. Every history row below
  // carries that hash.
  store->saveResult(makeResult({{FieldKey::totalAmount, "10.00", FieldStatus::needsReview},
                                {FieldKey::iban, "DE00", FieldStatus::missing}},
                               "h1"),
                    id, "rules");
  Evidence picked{.sourceText = "12.00", .section = "page:1", .location = 7, .length = 5};

  struct Call {
    FieldKey field;
    std::optional<std::string> value;
    std::optional<Evidence> evidence;
    HistoryRow expected;
  };
  // previousValue is the field's effective value before the call: the latest correction if there
  // is one, otherwise the extracted value. For the total that gives 10.00, then 12.00, then 12.50,
  // with timestamps one second apart.
  const Call calls[] = {
      // First correction: the extracted value is what it replaced.
      {FieldKey::totalAmount, "12.00", picked, {"total_amount", "10.00", "12.00", "h1", "2025-03-01 10:00:00.000"}},
      // Second: the first correction's value.
      {FieldKey::totalAmount, "12.50", std::nullopt, {"total_amount", "12.00", "12.50", "h1", "2025-03-01 10:00:01.000"}},
      // Confirming the same value still leaves a row.
      {FieldKey::totalAmount, "12.50", std::nullopt, {"total_amount", "12.50", "12.50", "h1", "2025-03-01 10:00:02.000"}},
      // A missing extracted field has no value to replace.
      {FieldKey::iban, "DE89370400440532013000", std::nullopt, {"iban", std::nullopt, "DE89370400440532013000", "h1", "2025-03-01 10:00:03.000"}},
      // Removal, and removal of what was never made.
      {FieldKey::iban, std::nullopt, std::nullopt, {"iban", "DE89370400440532013000", std::nullopt, "h1", "2025-03-01 10:00:04.000"}},
      {FieldKey::dueDate, std::nullopt, std::nullopt, {"due_date", std::nullopt, std::nullopt, "h1", "2025-03-01 10:00:05.000"}},
  };
  std::vector<HistoryRow> expected;
  for (const Call& call : calls) {
    store->setCorrection(id, call.field, call.value, call.evidence);
    expected.push_back(call.expected);
    clock.advance(1s);
  }
  // The IBAN was removed and the due date was never set, so only the total remains corrected. Its
  // last call had no evidence, which drops the evidence from the first call.
  EXPECT_EQ(history(*store), expected);
  auto entry = store->entry(id);
  EXPECT_EQ(entry->corrections, (std::map<FieldKey, std::string>{{FieldKey::totalAmount, "12.50"}}));
  EXPECT_TRUE(entry->correctionEvidence.empty()) << "set again without evidence, the evidence is gone";

  store->setCorrection(id, FieldKey::currency, "EUR", picked);
  EXPECT_EQ(store->entry(id)->correctionEvidence.at(FieldKey::currency), picked);

  // A later result for other content drops the corrections, not their history.
  auto rows = history(*store).size();
  // A result for content h2 clears the corrections but keeps the same number of history rows.
  store->saveResult(makeResult({}, "h2"), id, "rules");
  EXPECT_TRUE(store->entry(id)->corrections.empty());
  EXPECT_EQ(history(*store).size(), rows);
}

TEST(Corrections, AnUnknownDocumentWritesNothing) {
  auto store = VelbroStore::inMemory();
  // An unknown id throws for a removal as well as for a set, and no history row is left behind.
  EXPECT_THROW(store->setCorrection("NO-SUCH-ID", FieldKey::iban, "X"), SQLite::Exception);
  EXPECT_THROW(store->setCorrection("NO-SUCH-ID", FieldKey::iban, std::nullopt), SQLite::Exception);
  EXPECT_TRUE(history(*store).empty());
  std::string id = store->addDocument("/in/a.pdf", "manual").id;
  // Evidence JSON cannot hold fails after the history insert: both undone.
  Evidence bad{.sourceText = "\xff\xfe", .section = "page:1"};
  EXPECT_THROW(store->setCorrection(id, FieldKey::iban, "X", bad), ResultJSONError);
  // Both the history table and the corrections are checked, since the history row was inserted
  // before the throw.
  EXPECT_TRUE(history(*store).empty());
  EXPECT_TRUE(store->entry(id)->corrections.empty());
}

// A correction posted while the writer is held (a slow disk, a long write)
// returns at once; posted and direct writes keep the order they were asked
// in, and a store closed before they ran writes them first.
TEST(Corrections, PostedWritesReturnAtOnceKeepTheirOrderAndOutliveTheStore) {
  testing::TempFolder folder;
  std::string id;
  std::vector<std::string> told;
  std::mutex toldMutex;
  {
    VelbroStore store(folder.library());
    id = store.addDocument("/in/a.pdf", "manual").id;
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    // Blocks the writer until release is set; held is copied into the job, so it stays valid for
    // as long as the job waits.
    store.writer().post([held](Connection&) { held.wait(); });
    // Builds a completion callback that records its label, adding " failed" when the write reports
    // an exception. The mutex guards told against concurrent callbacks.
    auto tell = [&](std::string what) {
      return [&, what](std::exception_ptr error) {
        std::lock_guard lock(toldMutex);
        told.push_back(what + (error ? " failed" : ""));
      };
    };
    store.setCorrectionLater(id, FieldKey::vendorName, "First", std::nullopt, tell("first"));
    store.setCorrectionLater(id, FieldKey::vendorName, "Second", std::nullopt, tell("second"));
    // This write fails inside the queue and is reported only through its callback; the writes
    // after it still run.
    store.setCorrectionLater("NO-SUCH-ID", FieldKey::vendorName, "X", std::nullopt, tell("unknown"));
    // A direct write asked now follows the posted ones.
    std::thread direct([&] { store.setCorrection(id, FieldKey::iban, "DE00"); });
    // Checked while the writer is still held, so the two posted corrections and the direct one are
    // all still waiting.
    EXPECT_TRUE(history(store).empty()) << "nothing was written past the held writer";
    // Release lets the queue run in the order the writes were asked for: First, Second, the
    // unknown id, then the direct DE00.
    release.set_value();
    direct.join();
    // Posted after the direct write has returned, and never waited on. The store's destruction at
    // the closing brace must still write it and call its callback.
    store.setCorrectionLater(id, FieldKey::vendorName, "Last", std::nullopt, tell("last"));
  }
  EXPECT_EQ(told, (std::vector<std::string>{"first", "second", "unknown failed", "last"}));
  VelbroStore reopened(folder.library());
  std::vector<std::optional<std::string>> values;
  for (const HistoryRow& row : history(reopened)) values.push_back(row.value);
  // The failed unknown-id write adds no row, and the direct write's history row sits between the
  // posted ones.
  EXPECT_EQ(values, (std::vector<std::optional<std::string>>{"First", "Second", "DE00", "Last"}));
  EXPECT_EQ(reopened.entry(id)->corrections.at(FieldKey::vendorName), "Last");
}

// A posted write no one waits to hear of still says why it failed: its
// change is lost, and the standard error names the cause.
TEST(Corrections, APostedWriteThatFailsUnheardSaysWhy) {
  testing::TempFolder folder;
  VelbroStore store(folder.library());
  ::testing::internal::CaptureStderr();
  // An empty callback: nobody hears of this failure except through standard error.
  store.setCorrectionLater("NO-SUCH-ID", FieldKey::vendorName, "X", std::nullopt, {});
  store.writer().post([](Connection& db) { db.execute("INSERT INTO no_such_table VALUES (1)"); });
  // Drains the queue before stderr is read, so both failures have printed by then.
  store.finishWrites();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("a change could not be written to the library: "), std::string::npos) << said;
  EXPECT_NE(said.find("no such table: no_such_table"), std::string::npos) << said;
}

// Only the id and the version vary, so a re-save with a new version can be told apart through full
// equality.
TemplateDefinition makeTemplate(const std::string& id, int version) {
  return TemplateDefinition{.id = id,
                            .version = version,
                            .vendorName = "Vendor " + id,
                            .vendorAnchors = {"Vendor"},
                            .versionAnchors = {"Invoice No:"},
                            .dateOrder = DateOrder::dayFirst,
                            .currency = std::nullopt,
                            .fieldPatterns = {{FieldKey::documentNumber, "Invoice No: (\\S+)"}},
                            .isUserDefined = true};
}

TEST(Templates, NewestSavedFirstAndDamagedRowsSkipped) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  // Saved a second apart so their save times order them. Re-saving user-a at 10:00:03 puts it
  // first.
  for (const char* id : {"user-a", "user-b", "user-c"}) {
    store->saveTemplate(makeTemplate(id, 1));
    clock.advance(1s);
  }
  // Saving again replaces the definition and moves it to the front.
  store->saveTemplate(makeTemplate("user-a", 2));
  store->writer().write([](Connection& db) {
    // Replaces user-b's definition with JSON that does not decode as a template. The read then
    // returns two of the three rows.
    db.query("UPDATE templates SET definitionJSON = ? WHERE id = 'user-b'").bind(blob(std::string("{\"id\":1}"))).run();
  });
  auto templates = store->userTemplates();
  ASSERT_EQ(templates.size(), 2u);
  EXPECT_EQ(templates[0], makeTemplate("user-a", 2));
  EXPECT_EQ(templates[1].id, "user-c");
  store->deleteTemplate("user-a");
  // Deleting an id that does not exist is not an error and changes nothing.
  store->deleteTemplate("user-missing");
  EXPECT_EQ(store->userTemplates().size(), 1u);
}

TEST(Flows, SavedInPlaceOldestFirst) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  Flow first("Inbox", "/in", "rules", std::nullopt, clock.now());
  first.fileNamePattern = "{year}/{vendor}";
  store->saveFlow(first);
  // Created a second after the first, so it lists second. Its two-byte non-text value must come
  // back unchanged.
  Flow second("Scans", "/scans", "hybrid", std::string("\x00\x01", 2), clock.now() + 1s);
  store->saveFlow(second);
  ASSERT_TRUE(store->enqueue("/in/a.pdf", first.id));

  // Editing keeps the row (and so its queued jobs); an absent pattern is NULL.
  first.name = "Renamed";
  first.enabled = false;
  first.exportPath = "/out/inbox.csv";
  first.exportFormat = "csv";
  first.fileNamePattern.reset();
  store->saveFlow(first);
  // The edited flow keeps its place and compares equal field by field, including the reset pattern
  // read back as absent.
  EXPECT_EQ(store->flows(), (std::vector<Flow>{first, second}));
  // The job queued for the first flow survives the edit, because the flow's row is updated rather
  // than replaced.
  EXPECT_EQ(store->pendingJobCount(), 1);
  store->deleteFlow("NO-SUCH-FLOW");
  EXPECT_EQ(store->flows().size(), 2u);
}

TEST(Logs, ExecutionsAndExportsNewestFirstWithinTheLimit) {
  ManualClock clock(at("2025-03-01 10:00:00.000"));
  auto store = VelbroStore::inMemory(clock.clock());
  using O = FlowExecution::Outcome;
  const O outcomes[] = {O::verified, O::needsReview, O::failed, O::duplicate};
  // One execution per outcome, a second apart. Only index 2 has a detail, and the duration is 12.5
  // × i, so index 2 logs 25.0.
  for (int i = 0; i < 4; ++i) {
    FlowExecution execution(std::nullopt, "D" + std::to_string(i), "f" + std::to_string(i) + ".pdf", outcomes[i],
                            i == 2 ? std::optional<std::string>("boom") : std::nullopt, 12.5 * i, clock.now());
    store->log(execution);
    EXPECT_FALSE(execution.id) << "the caller's value is not changed";
    store->logExport("/out/" + std::to_string(i) + ".csv", "csv", i);
    clock.advance(1s);
  }
  auto executions = store->executions(3);
  // A limit of 3 from 4 rows, newest first: f3, f2, f1. So [1] is f2, with "boom", and f3 has id 4
  // as the fourth insert.
  ASSERT_EQ(executions.size(), 3u);
  EXPECT_EQ(executions[0].fileName, "f3.pdf");
  EXPECT_EQ(executions[0].outcome, O::duplicate);
  EXPECT_EQ(executions[1].detail, "boom");
  EXPECT_EQ(executions[1].durationMs, 25.0);
  EXPECT_EQ(*executions[0].id, 4);
  EXPECT_TRUE(store->executions(0).empty());
  // A zero or negative limit gives no rows rather than all of them.
  EXPECT_TRUE(store->executions(-1).empty());
  auto exports = store->exportHistory(10);
  ASSERT_EQ(exports.size(), 4u);
  EXPECT_EQ(exports[0].path, "/out/3.csv");
  // The newest export is i = 3, so it has 3 records and was logged at 10:00:03.
  EXPECT_EQ(exports[0].recordCount, 3);
  EXPECT_EQ(exports[0].createdAt, at("2025-03-01 10:00:03.000"));

  // An outcome text outside the four leaves that row out, named.
  store->writer().write([](Connection& db) { db.execute("UPDATE flow_executions SET outcome = 'Verified' WHERE id = 4"); });
  // 'Verified' differs from the stored spelling, so row 4 fails to decode. The row is dropped from
  // the result and named by table, column and file name.
  EXPECT_EQ(store->executions(10).size(), 3u);
  EXPECT_EQ(store->takeLeftOutRows(), std::vector<std::string>{"row does not decode: flow_executions.outcome (f3.pdf)"});
}

}  // namespace
}  // namespace velbro
