/*
 * Tests the compact summaries kept beside each extracted record. Their byte encoding must
 * round-trip and reject bytes it did not write. Counts and compact entries read from them must
 * agree with decoding the full stored JSON, even after writes made with SQL alone. Older libraries
 * are built with only the migrations before the summaries, so opening them with VelbroStore runs
 * the summary migration. Its results are checked against the records, with damaged JSON, damaged
 * summaries, a kill partway through and a read-only file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "Persistence/RecordSummaries.h"
#include "Persistence/Schema.h"
#include "StoreTestSupport.h"
#include "VelbroCore/ResultJSON.h"

namespace velbro {
namespace {

using testing::TempFolder;
using testing::tenFieldResult;

// Runs one single-value query, such as a COUNT(*), in a read and returns its first column as an
// integer.
std::int64_t count(Database& database, const std::string& sql) {
  return database.read([&](Connection& db) {
    auto row = db.query(sql);
    row.next();
    return row.firstInteger();
  });
}

// The migrations a library had before the summaries.
std::vector<Migration> beforeSummaries() {
  // Keeps the migrator's migrations in order up to, but not including, the summaries one; if that
  // identifier were absent, all would be kept.
  std::vector<Migration> older;
  for (const Migration& migration : Schema::migrator()) {
    if (migration.identifier == "v7-record-summaries") break;
    older.push_back(migration);
  }
  return older;
}

// Every compact entry is what decoding the whole stored result gives, and
// every stored record has a summary.
void expectCompactEntriesMatchTheRecords(VelbroStore& store) {
  // The entries decoded from the full JSON, compacted here, are the reference; both lists must
  // come in the same order for the check by index.
  const auto whole = store.entries();
  const auto kept = store.compactEntries();
  ASSERT_EQ(kept.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(whole[i].document.path);
    const LibraryEntry expected = compact(whole[i]);
    EXPECT_EQ(kept[i].document, expected.document);
    EXPECT_EQ(kept[i].mode, expected.mode);
    EXPECT_EQ(kept[i].result, expected.result);
  }
  // Every record row has a summaries row, including one whose JSON does not decode.
  EXPECT_EQ(count(store.writer(), "SELECT COUNT(*) FROM record_summaries"),
            count(store.writer(), "SELECT COUNT(*) FROM extracted_records"));
}

// A library from before the summaries with `documents` documents, every
// seventh not read yet and every eleventh record's JSON damaged.
void makeOlderLibrary(const std::filesystem::path& file, const std::string& json, int documents) {
  // Opened with the older migrations only, so the summaries migration has not run on this file.
  auto older = Database::open(file, beforeSummaries());
  older->write([&](Connection& db) {
    for (int i = 0; i < documents; ++i) {
      const std::string id = "D" + std::to_string(i);
      db.query("INSERT INTO documents VALUES (?, ?, 'a.pdf', 'pdf', NULL, 'manual', '2025-03-01 10:00:00.000')")
          .bind(id, "/in/" + id + ".pdf")
          .run();
      // Documents 0, 7, 14 and on get no record. The others get one in rules mode when odd and
      // hybrid when even. When the index divides by 11, as 11 or 22 do, the JSON is cut off after
      // its first key and no longer decodes; 77 has no record at all.
      if (i % 7 == 0) continue;
      db.query("INSERT INTO extracted_records VALUES (?, ?, NULL, NULL, NULL, ?, '2025-03-01 10:00:00.000')")
          .bind(id, i % 2 ? "rules" : "hybrid", blob(i % 11 ? json : std::string("{\"fields\":")))
          .run();
    }
  });
}

DocumentResult realResult() {
  std::ifstream in(std::string(VELBRO_FIXTURES) + "/results/german-invoice.json", std::ios::binary);
  return decodeDocumentResult(std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST(RecordSummaries, KeepEveryValueOfTheCompactResult) {
  CompactResult empty;
  CompactResult full(realResult());
  // odd covers the edges: empty texts, reset optionals, a non-ASCII error with quotes and a
  // newline, a value with an embedded NUL byte, and a field repeated out of order.
  CompactResult odd = full;
  odd.fileName = "";
  odd.format = DocumentFormat::xml;
  odd.templateID = "";
  odd.processingError = "Ünreadable \"page\"\n";
  odd.contentHash.reset();
  odd.fields[0].value = std::string("a\0b", 3);
  odd.fields[1].value = "";
  odd.fields[2].value.reset();
  odd.fields[3].method.reset();
  odd.fields[4].method = ExtractionMethod::foundationModels;
  odd.fields[5].status = FieldStatus::needsReview;
  odd.fields.push_back(odd.fields[0]);  // a field twice, out of order
  CompactResult long_ = full;
  // 70000 is above 65535 as well as 255, so neither a one-byte nor a two-byte length could hold
  // it.
  long_.fields[0].value = std::string(70000, 'x');  // lengths beyond one byte
  for (const CompactResult& result : {empty, full, odd, long_}) {
    EXPECT_EQ(decodeSummary(encodeSummary(result)), result);
  }
}

TEST(RecordSummaries, BytesTheEncoderDidNotWriteAreNoSummary) {
  CompactResult result(realResult());
  result.fileName = "invoice";  // so that each replaced text below is found where meant
  const std::string bytes = encodeSummary(result);
  // Every strict prefix, from empty to one byte short, must be refused by both readers.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(decodeSummary(bytes.substr(0, n))) << "prefix of " << n;
    EXPECT_FALSE(summaryFacts(bytes.substr(0, n))) << "prefix of " << n;
  }
  // Swaps the first occurrence of what; if it is not found, find gives npos and
  // std::string::replace throws out_of_range, so a text that no longer occurs fails the test.
  auto replaced = [&](std::string_view what, std::string_view with) {
    std::string changed = bytes;
    changed.replace(changed.find(what), what.size(), with);
    return changed;
  };
  // Each case changes the valid bytes in one place: a byte appended, the first byte set to another
  // value, or one letter of a stored status, field key or format.
  const std::pair<const char*, std::string> cases[] = {
      {"trailing byte", bytes + '\0'},
      {"another layout", "\x02" + bytes.substr(1)},
      {"unknown status", replaced("verified", "verifiex")},
      {"unknown field", replaced("vendor_name", "vendor_namx")},
      {"unknown format", replaced("pdf", "pdx")},
  };
  for (const auto& [name, changed] : cases) {
    EXPECT_FALSE(decodeSummary(changed)) << name;
    EXPECT_FALSE(summaryFacts(changed)) << name;
  }
}

// The counts read apart from the entries count as the entries do: later
// copies and corrected fields leave the review out, a record written past
// the store is read from its JSON, one whose JSON does not decode has no
// result.
TEST(RecordSummaries, TheCountsReadApartCountAsTheEntriesDo) {
  TempFolder folder;
  VelbroStore store(folder.library());
  // Each added document gets a ten-field result with totalAmount set to needs review, saved in
  // rules mode; the hash decides which documents are copies.
  auto add = [&](const std::string& name, const std::string& source, const std::string& hash) {
    DocumentResult result = tenFieldResult(name, hash);
    for (FieldResult& field : result.fields)
      if (field.field == FieldKey::totalAmount) field.status = FieldStatus::needsReview;
    const std::string id = store.addDocument("/in/" + name + ".pdf", source).id;
    store.saveResult(result, id, "rules");
    return id;
  };
  // first and copy share the hash "same", so both count as duplicates.
  add("first", "manual", "same");
  add("copy", "manual", "same");
  store.setCorrection(add("corrected", "manual", "c"), FieldKey::totalAmount, "2.00");
  // past is an F1 document whose record is later rewritten by SQL that changes no value.
  const std::string pastTheStore = add("past", "F1", "p");
  const std::string damaged = add("damaged", "manual", "d");
  store.addDocument("/in/unread.pdf", "manual");
  store.saveResult(tenFieldResult("verified", "v"), store.addDocument("/in/verified.pdf", "F1").id, "rules");
  store.writer().write([&](Connection& db) {
    db.query("UPDATE extracted_records SET mode = mode WHERE documentID = ?").bind(pastTheStore).run();
    db.query("UPDATE extracted_records SET resultJSON = '{' WHERE documentID = ?").bind(damaged).run();
  });
  // Seven documents: five manual (first, copy, corrected, damaged, unread) and two F1 (past,
  // verified). Six have records, but damaged's '{' does not decode, so five count as records. To
  // review are first and past; copy is a later copy and corrected has its field corrected.
  const auto counts = store.libraryCounts();
  ASSERT_TRUE(counts);
  using Kind = VelbroStore::LibraryCounts::Kind;
  EXPECT_EQ(counts->count(), 7);
  EXPECT_EQ(counts->count(std::nullopt, Kind::toReview), 2);
  EXPECT_EQ(counts->count("F1"), 2);
  EXPECT_EQ(counts->count("manual"), 5);
  EXPECT_EQ(counts->count(std::nullopt, Kind::duplicate), 2) << "the first copy and the later one";
  // Kinds combine as all of them: only first is both to review and a duplicate, while copy is a
  // duplicate only.
  EXPECT_EQ(counts->count("manual", Kind::toReview | Kind::duplicate), 1);
  EXPECT_EQ(counts->count(std::nullopt, Kind::verified), 2) << "the corrected one and the verified one";
  EXPECT_EQ(counts->count(std::nullopt, Kind::record), 5);
}

// Writes that go past the store (an older version, SQL by hand) leave no
// summary that could show what the record no longer holds.
TEST(RecordSummaries, ARecordWrittenPastTheStoreIsReadFromItsJSON) {
  DocumentResult other = tenFieldResult("other", "hash-other");
  other.fileName = "other.pdf";
  const std::string otherJSON = encodeDocumentResult(other);
  // Each case changes the first document's record or summary with SQL alone, outside the store.
  const struct Case {
    const char* name;
    std::function<void(Connection&, const std::string&)> write;
  } cases[] = {
      {"new JSON",
       [&](Connection& db, const std::string& id) {
         db.query("UPDATE extracted_records SET resultJSON = ? WHERE documentID = ?").bind(blob(otherJSON), id).run();
       }},
      {"damaged JSON",
       [](Connection& db, const std::string& id) {
         db.query("UPDATE extracted_records SET resultJSON = '{' WHERE documentID = ?").bind(id).run();
       }},
      {"new mode",
       [](Connection& db, const std::string& id) {
         // Only the mode changes; the compact entry must report the new one.
         db.query("UPDATE extracted_records SET mode = 'hybrid' WHERE documentID = ?").bind(id).run();
       }},
      {"removed and written again",
       [&](Connection& db, const std::string& id) {
         db.query("DELETE FROM extracted_records WHERE documentID = ?").bind(id).run();
         db.query("INSERT INTO extracted_records VALUES (?, 'ai', NULL, NULL, NULL, ?, '2025-03-01 10:00:00.000')")
             .bind(id, blob(otherJSON))
             .run();
       }},
      {"replaced",
       [&](Connection& db, const std::string& id) {
         // On a key conflict SQLite's INSERT OR REPLACE deletes the old row and inserts a new one.
         db.query("INSERT OR REPLACE INTO extracted_records VALUES (?, 'ai', NULL, NULL, NULL, ?, '2025-03-01 10:00:00.000')")
             .bind(id, blob(otherJSON))
             .run();
       }},
      {"removed",
       [](Connection& db, const std::string& id) {
         db.query("DELETE FROM extracted_records WHERE documentID = ?").bind(id).run();
       }},
      {"summary damaged",
       [](Connection& db, const std::string& id) {
         db.query("UPDATE record_summaries SET summary = x'0103' WHERE documentID = ?").bind(id).run();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new in-memory store for each case keeps one case's writes from reaching the next.
    auto store = VelbroStore::inMemory();
    const std::string id = store->addDocument("/in/a.pdf", "manual").id;
    store->saveResult(tenFieldResult("first", "hash-first"), id, "rules");
    const std::string kept = store->addDocument("/in/b.pdf", "manual").id;
    store->saveResult(tenFieldResult("kept", "hash-kept"), kept, "rules");
    // The second document is left alone, so its summary must go on matching as well.
    store->writer().write([&](Connection& db) { c.write(db, id); });
    const auto entries = store->compactEntries();
    ASSERT_EQ(entries.size(), 2u);
    for (const LibraryEntry& entry : entries) {
      // The full entry for one id, compacted, gives the expected mode and result.
      const std::optional<FullLibraryEntry> whole = store->entry(entry.id());
      ASSERT_TRUE(whole);
      const LibraryEntry expected = compact(*whole);
      EXPECT_EQ(entry.mode, expected.mode);
      EXPECT_EQ(entry.result, expected.result);
    }
    // Through the partial reads too.
    EXPECT_EQ(store->compactEntries(1).front().result, entries.front().result);
    // Both documents are manual, so the read by source must still return both.
    EXPECT_EQ(store->compactEntriesFrom("manual").size(), 2u);
  }
}

// A library from before the summaries: every record, also one whose JSON
// no longer decodes, takes its summary when the library is opened, in
// batches larger than one thread's share.
TEST(RecordSummaries, AnOlderLibraryTakesASummaryOfEveryRecord) {
  TempFolder folder;
  // Of the 2500 documents, 195 have JSON that no longer decodes: those whose index divides by 11
  // but not by 7, 228 minus 33.
  makeOlderLibrary(folder.library(), encodeDocumentResult(realResult()), 2500);
  VelbroStore store(folder.library());
  expectCompactEntriesMatchTheRecords(store);
  // A record whose JSON does not decode gets a row with a NULL summary, so the NULLs match the
  // damaged records one for one.
  EXPECT_EQ(count(store.writer(), "SELECT COUNT(*) FROM record_summaries WHERE summary IS NULL"),
            count(store.writer(), "SELECT COUNT(*) FROM extracted_records WHERE CAST(resultJSON AS TEXT) = '{\"fields\":'"));
  EXPECT_GT(count(store.writer(), "SELECT COUNT(*) FROM record_summaries WHERE summary IS NULL"), 0);
}

// A large read decodes its summaries on several threads: summaries that do
// not decode, scattered among them, are read from their records, and room
// asked for ahead of the entries holds default entries only.
TEST(RecordSummaries, ALargeReadTakesEachDamagedSummaryFromItsRecord) {
  TempFolder folder;
  makeOlderLibrary(folder.library(), encodeDocumentResult(realResult()), 2500);
  VelbroStore store(folder.library());
  store.writer().write([](Connection& db) {
    // Damages the summaries of the documents whose number divides by 13, spread through the
    // library, among rows that have one.
    db.execute("UPDATE record_summaries SET summary = x'0103' WHERE summary IS NOT NULL AND "
               "CAST(substr(documentID, 2) AS INTEGER) % 13 = 0");
  });
  ASSERT_GT(count(store.writer(), "SELECT COUNT(*) FROM record_summaries WHERE summary = x'0103'"), 100);
  expectCompactEntriesMatchTheRecords(store);
  std::size_t told = 0;
  // The callback is told how many entries were read and returns how much room to add; the 7
  // default entries come first, then the entries in the order of a plain read.
  const auto roomy = store.compactEntries([&](std::size_t read) {
    told = read;
    return std::size_t{7};
  });
  const auto plain = store.compactEntries();
  EXPECT_EQ(told, plain.size());
  ASSERT_EQ(roomy.size(), plain.size() + 7);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(roomy[i].document, StoredDocument()) << i;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(roomy[7 + i].document, plain[i].document);
    EXPECT_EQ(roomy[7 + i].result, plain[i].result);
  }
}

// The summaries are made in one transaction: a process killed while making
// them leaves the library as it was, and the next start makes them all.
TEST(RecordSummaries, AStartKilledWhileMakingThemLeavesALibraryTheNextStartCompletes) {
  TempFolder folder;
  makeOlderLibrary(folder.library(), encodeDocumentResult(realResult()), 4000);
  // A fixed seed gives the same kill delays, 0 to 60 ms, on every run.
  std::mt19937 random(20250302);
  std::uniform_int_distribution<int> delayMs(0, 60);
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 1) testing::forgetSummaries(folder.library());
    // The migration as shipped, after a word that it has begun.
    const auto status = testing::killedAfterReady(
        [&](const std::function<void()>& ready) {
          std::vector<Migration> migrations = beforeSummaries();
          migrations.push_back({"v7-record-summaries", [&](Connection& db) {
                                  // ready is signalled when the migration begins, so the delay
                                  // counts from there; whether the kill lands before, during or
                                  // after addRecordSummaries varies by round.
                                  ready();
                                  addRecordSummaries(db);
                                }});
          // Opening runs the migrations, the summaries one last.
          Database::open(folder.library(), migrations);
        },
        std::chrono::milliseconds(delayMs(random)));
    ASSERT_TRUE(status) << "the migration did not begin";

    // Wherever the kill landed, a full open must find a sound file and complete the summaries.
    VelbroStore store(folder.library());
    store.writer().read([](Connection& db) {
      // SQLite's integrity_check returns a single row reading ok for a sound file.
      auto check = db.query("PRAGMA integrity_check");
      ASSERT_TRUE(check.next());
      EXPECT_EQ(check.text("integrity_check"), "ok");
    });
    expectCompactEntriesMatchTheRecords(store);
  }
}

// A library that cannot be written, from before the summaries, still reads
// its results.
TEST(RecordSummaries, AReadOnlyLibraryWithoutThemReadsItsRecords) {
  namespace fs = std::filesystem;
  TempFolder folder;
  const std::string json = encodeDocumentResult(tenFieldResult("x"));
  {
    auto older = Database::open(folder.library(), beforeSummaries());
    older->write([&](Connection& db) {
      db.execute(
          "INSERT INTO documents VALUES ('D1', '/a.pdf', 'a.pdf', 'pdf', 'h1', 'manual', '2025-03-01 10:00:00.000')");
      db.query("INSERT INTO extracted_records VALUES ('D1', 'rules', NULL, NULL, NULL, ?, '2025-03-01 10:00:00.000')").bind(blob(json)).run();
    });
  }
  // With owner_read alone the file cannot be written, so the store cannot add the missing
  // summaries and must read the records' JSON.
  fs::permissions(folder.library(), fs::perms::owner_read);
  VelbroStore store(folder.library());
  ASSERT_TRUE(store.isReadOnly());
  const auto entries = store.compactEntries();
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].result);
  EXPECT_EQ(entries[0].result->fields[0].value, "vendor_name-x");
}

}  // namespace
}  // namespace velbro
