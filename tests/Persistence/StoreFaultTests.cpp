#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <future>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "Persistence/Schema.h"
#include "StoreTestSupport.h"
#include "support/FullDisk.h"

namespace velbro {
namespace {

using namespace std::chrono_literals;
using testing::FullDisk;
using testing::TempFolder;
using testing::tenFieldResult;

// The suffix every field value of the document's stored rows shares, or a
// description of the mix when they disagree.
std::string fieldGeneration(Connection& db, const std::string& documentID) {
  std::set<std::string> suffixes;
  int rows = 0;
  auto row = db.query("SELECT field, value FROM extracted_fields WHERE documentID = ?");
  row.bind(documentID);
  while (row.next()) {
    ++rows;
    std::string value = row.text("value");
    suffixes.insert(value.substr(value.rfind('-') + 1));
  }
  if (rows != 10 || suffixes.size() != 1) return "torn: " + std::to_string(rows) + " rows";
  return *suffixes.begin();
}

TEST(StoreFaults, AWriterKilledAtRandomMomentsLosesNothingCommitted) {
  TempFolder folder;
  std::vector<std::string> ids;
  {
    VelbroStore store(folder.library());
    for (int i = 0; i < 4; ++i) {
      ids.push_back(store.addDocument("/in/" + std::to_string(i) + ".pdf", "manual").id);
      store.saveResult(tenFieldResult("0", "hash-0"), ids.back(), "rules");
    }
  }
  int committedRounds = 0;
  std::mt19937 random(20250301);
  std::uniform_int_distribution<int> delayMs(0, 40);
  for (int round = 1; round <= 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // No store is open in the parent at the fork; the child opens its own
    // and says when its first round of writes is in.
    const auto status = testing::killedAfterReady(
        [&](const std::function<void()>& ready) {
          VelbroStore store(folder.library());
          for (int n = 0;; ++n) {
            std::string generation = std::to_string(round) + "g" + std::to_string(n);
            for (const std::string& id : ids) {
              store.saveResult(tenFieldResult(generation, "hash-" + generation), id, "rules");
              store.setCorrection(id, FieldKey::iban, "IBAN-" + generation);
            }
            if (n == 0) ready();
          }
        },
        std::chrono::milliseconds(delayMs(random)));
    ASSERT_TRUE(status) << "the writer could not write";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "the writer stopped by itself";

    VelbroStore store(folder.library());
    store.writer().read([&](Connection& db) {
      auto check = db.query("PRAGMA integrity_check");
      ASSERT_TRUE(check.next());
      EXPECT_EQ(check.text("integrity_check"), "ok");
      for (const std::string& id : ids) {
        std::string generation = fieldGeneration(db, id);
        EXPECT_EQ(generation.find("torn"), std::string::npos) << generation;
        // The record, the document's hash and the field rows are one save.
        auto record = db.query(
            "SELECT d.contentHash AS hash, r.resultJSON AS json FROM documents d JOIN extracted_records r"
            " ON r.documentID = d.id WHERE d.id = ?");
        record.bind(id);
        ASSERT_TRUE(record.next());
        EXPECT_EQ(record.optText("hash"), "hash-" + generation);
        if (generation != "0") ++committedRounds;
        EXPECT_NE(record.bytes("json").find("vendor_name-" + generation + "\""), std::string::npos);
      }
    });
  }
  EXPECT_GT(committedRounds, 0) << "the writer never committed: the test proved nothing";
}

TEST(StoreFaults, AHeldWriteLockDelaysWritesAndNeverBlocksReaders) {
  TempFolder folder;
  VelbroStore store(folder.library());
  store.addDocument("/in/a.pdf", "manual");

  // Another connection, as another process would hold it, inside a write.
  SQLite::Database other(folder.library().string(), SQLite::OPEN_READWRITE);
  other.exec("BEGIN IMMEDIATE");
  other.exec(
      "INSERT INTO documents VALUES ('OTHER', '/in/other.pdf', 'other.pdf', NULL, NULL, 'manual',"
      " '2025-03-01 10:00:00.000')");

  std::atomic<bool> written{false};
  std::exception_ptr failure;
  std::thread writer([&] {
    try {
      store.addDocument("/in/b.pdf", "manual");
      written = true;
    } catch (...) {
      failure = std::current_exception();
    }
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(written) << "the write waits for the lock";
  EXPECT_EQ(store.entries().size(), 1u) << "readers see the last commit";
  other.exec("COMMIT");
  writer.join();
  EXPECT_FALSE(failure);
  EXPECT_TRUE(written);
  EXPECT_EQ(store.entries().size(), 3u);
}

// Regression: a damaged library opened as an empty one and was written into.
TEST(StoreFaults, DamageFoundByTheQuickCheckOrAnyStatementStopsEveryWrite) {
  TempFolder folder;
  testing::makeDamagedLibrary(folder.library());
  const std::string damaged = testing::fileBytes(folder.library());
  {
    // The quick check finds it.
    VelbroStore store(folder.library());
    std::vector<std::string> seen;
    store.onDamage([&](const std::string& description) { seen.push_back(description); });
    EXPECT_THROW(store.checkIntegrity(), LibraryDamagedError);
    ASSERT_TRUE(store.damage());
    EXPECT_EQ(seen, std::vector<std::string>{*store.damage()});
    EXPECT_THROW(store.addDocument("/in/new.pdf", "manual"), LibraryDamagedError);
    EXPECT_THROW(store.enqueue("/in/new.pdf"), LibraryDamagedError);
  }
  EXPECT_EQ(testing::fileBytes(folder.library()), damaged);
  {
    // Without the check, the first statement that meets it (SQLITE_CORRUPT)
    // does the same.
    VelbroStore store(folder.library());
    std::vector<std::string> seen;
    store.onDamage([&](const std::string& description) { seen.push_back(description); });
    EXPECT_THROW(store.entries(), SQLite::Exception);
    ASSERT_TRUE(store.damage());
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_THROW(store.addDocument("/in/new.pdf", "manual"), LibraryDamagedError);
    EXPECT_THROW(store.saveResult(tenFieldResult("x"), "ID", "rules"), LibraryDamagedError);
  }
  EXPECT_EQ(testing::fileBytes(folder.library()), damaged) << "the file is left byte for byte";

  // A sound library passes and stays writable.
  TempFolder sound;
  VelbroStore store(sound.library());
  store.addDocument("/in/a.pdf", "manual");
  EXPECT_NO_THROW(store.checkIntegrity());
  EXPECT_FALSE(store.damage());
}

// The damage handler is set while a read on another thread finds the
// damage: it is called at most once, whole, with what was found (a handler
// copied while it was replaced was torn).
TEST(StoreFaults, ADamageHandlerSetWhileAReadFindsTheDamageIsCalledOnceWhole) {
  TempFolder folder;
  testing::makeDamagedLibrary(folder.library(), 60);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    VelbroStore store(folder.library());
    std::mutex seenMutex;
    std::vector<std::string> seen;
    // Large enough to live on the heap, where a torn copy shows.
    const std::string mark(512, 'm');
    std::thread reader([&] {
      try {
        store.entries();
      } catch (const SQLite::Exception&) {
      }
    });
    for (int i = 0; i < 200; ++i) {
      store.onDamage([&, mark](const std::string& description) {
        std::lock_guard lock(seenMutex);
        seen.push_back(mark.size() == 512 ? description : "torn");
      });
    }
    reader.join();
    ASSERT_TRUE(store.damage());
    std::lock_guard lock(seenMutex);
    EXPECT_LE(seen.size(), 1u);
    if (!seen.empty()) {
      EXPECT_EQ(seen.front(), *store.damage());
    }
  }
}

// A quit stops the library's check under way (a large library's check
// reads for seconds): stopped, it says so, never that the library is
// damaged, and it leaves the library sound and writable, its readers as
// they were.
TEST(StoreFaults, AStoppedCheckGivesNoVerdictAndLeavesTheLibraryAsItWas) {
  TempFolder folder;
  {
    VelbroStore store(folder.library());
    for (int i = 0; i < 20; ++i) {
      const std::string id = store.addDocument("/in/" + std::to_string(i) + ".pdf", "manual").id;
      store.saveResult(tenFieldResult(std::to_string(i)), id, "rules");
    }
  }
  {
    VelbroStore store(folder.library());
    std::vector<std::string> seen;
    store.onDamage([&](const std::string& description) { seen.push_back(description); });
    store.interruptChecks();
    EXPECT_THROW(store.checkIntegrity(), CheckInterruptedError);
    EXPECT_FALSE(store.damage());
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(store.entries().size(), 20u) << "a read after it runs whole";
    EXPECT_NO_THROW(store.addDocument("/in/new.pdf", "manual"));
  }
  VelbroStore reopened(folder.library());
  EXPECT_NO_THROW(reopened.checkIntegrity());
  EXPECT_EQ(reopened.entries().size(), 21u);
}

// A write posted while the library closes is not dropped and keeps its
// order: once the writer thread stops taking writes, it runs on the
// caller's thread (a thread started then would never be joined), after
// the writes asked before it.
TEST(StoreFaults, AWritePostedAfterTheWriterStoppedRunsOnTheCallersThreadInOrder) {
  TempFolder folder;
  const std::vector<Migration> table = {{"numbers", [](Connection& db) { db.execute("CREATE TABLE numbers (n INTEGER)"); }}};
  Database* database = Database::open(folder.library(), table).release();
  const auto insert = [](int n) {
    return [n](Connection& db) { db.query("INSERT INTO numbers (n) VALUES (?)").bind(n).run(); };
  };
  // The writer thread is held after a write, with the next one waiting.
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  database->post(insert(0), [held](std::exception_ptr) { held.wait(); });
  database->post(insert(1));

  std::thread closing([database] { delete database; });
  // The poster posts until a post waits: it has seen the database closing
  // and waits for the held writes, to run its own write itself. Posts stop
  // there: the destructor cannot end before the writer is let go, and a
  // post after it had ended would use a destroyed database.
  std::atomic<bool> ranHere{false};
  std::atomic<int> posted{0};
  std::atomic<bool> inPost{false};
  int last = 1;
  std::thread poster([&] {
    const auto caller = std::this_thread::get_id();
    while (!ranHere) {
      inPost = true;
      database->post(insert(++last), [&, caller](std::exception_ptr error) {
        EXPECT_FALSE(error);
        if (std::this_thread::get_id() == caller) ranHere = true;
      });
      inPost = false;
      ++posted;
      if (!ranHere) std::this_thread::sleep_for(1ms);
    }
  });
  for (int seen = -1; seen != posted || !inPost;) {
    seen = posted;
    std::this_thread::sleep_for(200ms);
  }
  release.set_value();
  poster.join();
  closing.join();
  EXPECT_TRUE(ranHere) << "every write ran on the writer thread: the test proved nothing";

  std::vector<int> written;
  Database::open(folder.library(), table)->read([&](Connection& db) {
    auto row = db.query("SELECT n FROM numbers ORDER BY rowid");
    while (row.next()) written.push_back(static_cast<int>(row.integer("n")));
  });
  std::vector<int> asked(static_cast<std::size_t>(last) + 1);
  std::iota(asked.begin(), asked.end(), 0);
  EXPECT_EQ(written, asked);
}

// A library file or folder without write permission opens read-only on
// purpose, as long as there is a file to read. (By permission bits, so that
// it holds for root too.)
TEST(StoreFaults, ReadOnlyFileOrFolderOpensReadOnly) {
  namespace fs = std::filesystem;
  constexpr fs::perms kReadOnly = fs::perms::owner_read;
  constexpr fs::perms kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec;
  const struct Case {
    const char* name;
    fs::perms file;
    fs::perms folder;
    bool keepWriterOpen;  // a log with rows beside the file
  } cases[] = {
      {"read-only file", kReadOnly, fs::perms::owner_all, false},
      {"read-only folder", fs::perms::owner_read | fs::perms::owner_write, kReadOnlyFolder, false},
      {"read-only file and folder", kReadOnly, kReadOnlyFolder, false},
      {"read-only folder with a log beside", fs::perms::owner_read | fs::perms::owner_write, kReadOnlyFolder, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    // Characters that mean something in an SQLite URI.
    const fs::path folder = root.path() / "Library ?mode=rwc#%41";
    fs::create_directories(folder);
    const fs::path library = folder / VelbroStore::kFileName;
    std::optional<VelbroStore> writer(std::in_place, library);
    writer->addDocument("/in/a.pdf", "manual");
    if (!c.keepWriterOpen) writer.reset();
    fs::permissions(library, c.file);
    fs::permissions(folder, c.folder);
    const std::string before = testing::fileBytes(library);
    {
      VelbroStore store(library);
      EXPECT_TRUE(store.isReadOnly());
      EXPECT_EQ(store.entries().size(), 1u);
      EXPECT_EQ(store.compactEntries().size(), 1u);  // on a second connection
      EXPECT_THROW(store.addDocument("/in/b.pdf", "manual"), LibraryReadOnlyError);
      EXPECT_THROW(store.recoverInterruptedJobs(), LibraryReadOnlyError);
    }
    EXPECT_EQ(testing::fileBytes(library), before);
    writer.reset();
    fs::permissions(folder, fs::perms::owner_all);
  }
}

// A log left without its index (its writer ended) in a folder that cannot
// be written: SQLite would need to make the index there. The library opens
// read-only with what the log holds, and nothing is made beside it.
TEST(StoreFaults, AReadOnlyFolderWithALogButNoIndexOpensReadOnly) {
  namespace fs = std::filesystem;
  TempFolder root;
  const fs::path written = root.path() / "written", folder = root.path() / "Library";
  fs::create_directories(written);
  fs::create_directories(folder);
  {
    VelbroStore writer(written / VelbroStore::kFileName);
    writer.addDocument("/in/a.pdf", "manual");
    for (const char* suffix : {"", "-wal"}) {
      fs::copy_file(written / (std::string(VelbroStore::kFileName) + suffix),
                    folder / (std::string(VelbroStore::kFileName) + suffix));
    }
  }
  const fs::path library = folder / VelbroStore::kFileName;
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  {
    VelbroStore store(library);
    EXPECT_TRUE(store.isReadOnly());
    EXPECT_EQ(store.entries().size(), 1u) << "the document the log holds";
    EXPECT_EQ(store.compactEntries().size(), 1u);  // on a second connection
    EXPECT_THROW(store.addDocument("/in/b.pdf", "manual"), LibraryReadOnlyError);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  fs::permissions(folder, fs::perms::owner_all);
}

// A library last written before the queue's indexes and kept count still
// opens read-only: they only speed up writing, which it cannot take.
TEST(StoreFaults, AReadOnlyLibraryWithoutTheQueuesIndexesStillOpens) {
  namespace fs = std::filesystem;
  TempFolder folder;
  {
    std::vector<Migration> older(Schema::migrator().begin(), Schema::migrator().begin() + 5);
    ASSERT_EQ(older.back().identifier, "v5-filing-moves");
    auto v5 = Database::open(folder.library(), older);
    v5->write([](Connection& db) {
      db.execute(
          "INSERT INTO documents VALUES ('D1', '/a.pdf', 'a.pdf', 'pdf', 'h1', 'manual', '2025-03-01 10:00:00.000');"
          "INSERT INTO extraction_jobs (path, state, enqueuedAt, updatedAt) VALUES ('/a.pdf', 'queued', '2025', '2025');"
          "INSERT INTO extraction_jobs (path, state, enqueuedAt, updatedAt) VALUES ('/b.pdf', 'done', '2025', '2025');");
    });
  }
  const std::pair<fs::perms, fs::perms> cases[] = {
      {fs::perms::owner_read, fs::perms::owner_all},                                            // read-only file
      {fs::perms::owner_read | fs::perms::owner_write, fs::perms::owner_read | fs::perms::owner_exec},  // folder
  };
  for (const auto& [file, folderPerms] : cases) {
    fs::permissions(folder.library(), file);
    fs::permissions(folder.path(), folderPerms);
    {
      VelbroStore store(folder.library());
      EXPECT_TRUE(store.isReadOnly());
      EXPECT_EQ(store.compactEntries().size(), 1u);
      EXPECT_EQ(store.pendingJobCount(), 1);
    }
    fs::permissions(folder.path(), fs::perms::owner_all);
  }
}

// A folder that cannot be written and holds no library has nothing to read
// and nowhere to make one.
TEST(StoreFaults, AReadOnlyFolderWithoutALibrarySaysSo) {
  TempFolder folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  try {
    VelbroStore store(folder.library());
    ADD_FAILURE() << "opened in a folder that cannot be written";
  } catch (const LibraryFolderNotWritable& e) {
    EXPECT_EQ(std::string(e.what()), "the library folder " + folder.path().string() + " cannot be written");
  }
  EXPECT_FALSE(std::filesystem::exists(folder.library()));
  std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
}

// What the library holds, as one text: documents, results' field rows,
// corrections, jobs, log rows, export history, templates, flows and moves.
std::string holdings(VelbroStore& store) {
  return store.writer().read([](Connection& db) {
    std::string out;
    for (const char* sql : {
             "SELECT path || ' ' || IFNULL(contentHash, '-') AS v FROM documents ORDER BY path",
             "SELECT field || '=' || IFNULL(value, '-') AS v FROM extracted_fields ORDER BY documentID, field",
             "SELECT field || '=' || value AS v FROM corrections ORDER BY documentID, field",
             "SELECT COUNT(*) AS v FROM correction_history",
             "SELECT path || ' ' || state || ' ' || attempts AS v FROM extraction_jobs ORDER BY id",
             "SELECT COUNT(*) AS v FROM flow_executions", "SELECT COUNT(*) AS v FROM export_history",
             "SELECT id AS v FROM templates ORDER BY id", "SELECT id || ' ' || name AS v FROM flows ORDER BY id",
             "SELECT documentID AS v FROM filing_moves ORDER BY documentID"}) {
      auto row = db.query(sql);
      while (row.next()) out += row.optText("v").value_or("") + "\n";
      out += "--\n";
    }
    return out;
  });
}

std::string integrity(VelbroStore& store) {
  return store.writer().read([](Connection& db) {
    auto check = db.query("PRAGMA integrity_check");
    return check.next() ? check.text("integrity_check") : std::string("no answer");
  });
}

// A full disk refuses every write of the library (SQLITE_FULL, from the
// log that cannot grow): each is rolled back whole and reported, nothing
// already stored changes, and once space is back the very same store, on
// the very same connections, takes every one of them, with no restart.
TEST(StoreFaults, AFullDiskRefusesEachWriteKeepsWhatWasStoredAndWritesAgainOnceFreed) {
  FullDisk::install();
  TempFolder folder;
  VelbroStore store(folder.library());
  const std::string id = store.addDocument("/in/a.pdf", "manual").id;
  store.saveResult(tenFieldResult("0", "hash-0"), id, "rules");
  store.setCorrection(id, FieldKey::iban, "IBAN-0");
  Flow flow("Inbox", "/in", "rules");
  store.saveFlow(flow);
  store.enqueue("/in/a.pdf", flow.id);
  store.enqueue("/in/b.pdf");
  const auto claimed = store.claimNextJob(systemNow());
  ASSERT_TRUE(claimed);

  const struct {
    const char* what;
    std::function<void()> write;
  } writes[] = {
      {"a new document", [&] { store.addDocumentAndEnqueue("/in/c.pdf", "manual"); }},
      {"a result", [&] { store.saveResult(tenFieldResult("1", "hash-1"), id, "rules"); }},
      {"a result and its job's end", [&] { store.saveResultAndFinish(tenFieldResult("2", "hash-2"), id, "rules", *claimed->id); }},
      {"a correction", [&] { store.setCorrection(id, FieldKey::iban, "IBAN-1"); }},
      {"a correction on the writer thread",
       [&] {
         std::promise<std::exception_ptr> done;
         store.setCorrectionLater(id, FieldKey::currency, "EUR", std::nullopt,
                                  [&](std::exception_ptr error) { done.set_value(error); });
         if (auto error = done.get_future().get()) std::rethrow_exception(error);
       }},
      {"a failed job", [&] { store.failJob(*claimed->id, "no luck", 3); }},
      {"a claim", [&] { store.claimNextJob(systemNow()); }},
      {"a log row", [&] { store.log(FlowExecution(flow.id, id, "a.pdf", FlowExecution::Outcome::verified, std::nullopt)); }},
      {"an export", [&] { store.logExport("/out/a.csv", "csv", 1); }},
      {"a template",
       [&] {
         TemplateDefinition definition;
         definition.id = "t1";
         definition.vendorName = "ACME";
         store.saveTemplate(definition);
       }},
      {"a filing move", [&] { store.beginMove({id, "/in/a.pdf", "/in/2025/a.pdf"}); }},
      {"a removal", [&] { store.removeDocuments({id}); }},
  };
  const std::string before = holdings(store);
  {
    FullDisk::Filled full;
    for (const auto& w : writes) {
      SCOPED_TRACE(w.what);
      try {
        w.write();
        ADD_FAILURE() << "written on a full disk";
      } catch (const SQLite::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), SQLITE_FULL) << e.what();
      }
      EXPECT_EQ(holdings(store), before);
    }
  }
  EXPECT_GT(FullDisk::refused(), 0);
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    EXPECT_NO_THROW(w.write());
  }
  EXPECT_EQ(integrity(store), "ok");
  EXPECT_EQ(store.compactEntries().size(), 1u) << "c.pdf is in, a.pdf removed last";
}

// Regression: on a full disk the log that could not grow was copied into
// the library only once it held 1,000 pages, which it never reached, so
// every write stayed refused until space was freed, the log's own space
// included. Refused for want of space, the library copies the log into the
// file at once; the log starts over in the space it has, and writes that
// only change rows already there (a job claimed and put back, again and
// again) go through on the still full disk.
TEST(StoreFaults, AFullLogStartsOverOnceCopiedIntoTheFile) {
  FullDisk::install();
  TempFolder folder;
  VelbroStore store(folder.library());
  store.enqueue("/in/a.pdf");
  // Every page the writes below touch is in the file, and the log is empty.
  SQLite::Database(folder.library().string(), SQLite::OPEN_READWRITE).exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const auto cycle = [&] {
    const auto job = store.claimNextJob(systemNow() + std::chrono::hours(1));
    store.deferJob(*job->id, 0);
  };
  for (int i = 0; i < 20; ++i) cycle();  // the log grows
  FullDisk::Filled full;
  bool refused = false;
  for (int i = 0; i < 1000 && !refused; ++i) {
    try {
      cycle();
    } catch (const SQLite::Exception& e) {
      ASSERT_EQ(e.getErrorCode(), SQLITE_FULL);
      refused = true;
    }
  }
  ASSERT_TRUE(refused) << "the log never filled its space";
  bool written = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!written && std::chrono::steady_clock::now() < deadline) {
    try {
      cycle();
      written = true;
    } catch (const SQLite::Exception&) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_TRUE(written) << "still refused on a log that could start over";
  EXPECT_EQ(store.pendingJobCount(), 1);
  EXPECT_EQ(integrity(store), "ok");
}

// A library closed, or opened for an update, while the disk is full: the
// log that could not be copied into the file keeps every commit, an update
// that cannot be written leaves the file as it was, and both open whole
// once space is back.
TEST(StoreFaults, ClosingOrUpdatingOnAFullDiskLosesNothing) {
  FullDisk::install();
  TempFolder folder;
  {
    std::optional<VelbroStore> store(std::in_place, folder.library());
    for (int i = 0; i < 40; ++i) {
      const std::string id = store->addDocument("/in/" + std::to_string(i) + ".pdf", "manual").id;
      store->saveResult(tenFieldResult(std::to_string(i), "hash-" + std::to_string(i)), id, "rules");
    }
    const int refusedBefore = FullDisk::refused();
    FullDisk::Filled full;
    store.reset();
    EXPECT_GT(FullDisk::refused(), refusedBefore) << "the closing checkpoint could not grow the file";
  }
  {
    VelbroStore store(folder.library());
    EXPECT_EQ(store.compactEntries().size(), 40u);
    EXPECT_EQ(integrity(store), "ok");
  }
  // An older library's update on a full disk.
  TempFolder older;
  {
    std::vector<Migration> v5(Schema::migrator().begin(), Schema::migrator().begin() + 5);
    Database::open(older.library(), v5)->write([](Connection& db) {
      db.execute("INSERT INTO documents VALUES ('D1', '/a.pdf', 'a.pdf', 'pdf', 'h1', 'manual', '2025-03-01 10:00:00.000')");
    });
  }
  const std::string file = testing::fileBytes(older.library());
  {
    FullDisk::Filled full;
    EXPECT_THROW(VelbroStore store(older.library()), SQLite::Exception);
  }
  EXPECT_EQ(testing::fileBytes(older.library()), file);
  VelbroStore store(older.library());
  EXPECT_EQ(store.compactEntries().size(), 1u);
  EXPECT_EQ(integrity(store), "ok");
}

// A library on a small disk of its own: a tmpfs, which only root mounts.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& folder, const char* size) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const std::string options = std::string("size=") + size + ",mode=0700";
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_;
};

// Regression: on a 2 MB disk the library's log took the space freed after
// the disk was full, and the file could never take the log back in: every
// write stayed refused for good. Filled and freed again and again, the
// library takes new documents after each freeing, and keeps every one.
TEST(StoreFaults, OnASmallDiskEachFreeingIsTakenByTheLibraryNotItsLog) {
  TempFolder folder;
  const std::filesystem::path disk = folder.path() / "disk";
  SmallDisk small(disk, "2m");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs could be mounted here: " << small.why();
  // Space to free later, taken before the library.
  const auto filler = [&](int round) { return disk / ("filler-" + std::to_string(round)); };
  for (int round = 0; round < 3; ++round) std::ofstream(filler(round), std::ios::binary) << std::string(256 * 1024, 'f');
  int stored = 0;
  {
    VelbroStore store(disk / "velbro.sqlite");
    // Adds documents until the disk refuses them; how many went in.
    const auto fill = [&] {
      int added = 0;
      for (int refused = 0; refused < 20;) {
        try {
          const std::string id = store.addDocumentAndEnqueue("/in/" + std::to_string(stored) + ".pdf", "manual").id;
          store.saveResult(tenFieldResult(std::to_string(stored), "hash-" + std::to_string(stored)), id, "rules");
          ++stored;
          ++added;
          refused = 0;
        } catch (const SQLite::Exception& e) {
          EXPECT_EQ(e.getErrorCode() & 0xff, SQLITE_FULL) << e.what();
          // A document added whose result was refused stays, without one.
          stored = static_cast<int>(store.compactEntries().size());
          ++refused;
          std::this_thread::sleep_for(10ms);  // the log's copy into the file
        }
      }
      return added;
    };
    ASSERT_GT(fill(), 0);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::filesystem::remove(filler(round));
      EXPECT_GT(fill(), 0) << "nothing went into the space freed";
    }
    EXPECT_EQ(static_cast<int>(store.compactEntries().size()), stored);
    EXPECT_EQ(integrity(store), "ok");
  }
  VelbroStore reopened(disk / "velbro.sqlite");
  EXPECT_EQ(static_cast<int>(reopened.compactEntries().size()), stored);
}

}  // namespace
}  // namespace velbro
