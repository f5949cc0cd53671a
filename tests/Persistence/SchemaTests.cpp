#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "Persistence/Schema.h"
#include "StoreTestSupport.h"

namespace velbro {
namespace {

using testing::TempFolder;

// Each column as "name TYPE [notnull] [default X] [pkN]", in table order.
std::string describeColumns(Connection& db, const std::string& table) {
  std::string out;
  // ORDER BY cid keeps declaration order, so each expectation reads in the table's own column
  // order.
  auto row = db.query("SELECT * FROM pragma_table_info(?) ORDER BY cid");
  row.bind(table);
  while (row.next()) {
    out += row.text("name") + " " + row.text("type");
    if (row.integer("notnull")) out += " notnull";
    // dflt_value is NULL for columns without a default, so only a column like flows.enabled gains
    // a suffix, giving "enabled BOOLEAN notnull default 1".
    if (auto value = row.optText("dflt_value")) out += " default " + *value;
    // pk is 0 for columns outside the primary key and otherwise the column's position in it, so
    // extracted_fields shows "documentID ... pk1" and "field ... pk2".
    if (auto pk = row.integer("pk")) out += " pk" + std::to_string(pk);
    // Every column, the last included, ends in ", ", which is why each expected string ends that
    // way.
    out += ", ";
  }
  return out;
}

std::string describeForeignKeys(Connection& db, const std::string& table) {
  std::string out;
  auto row = db.query("SELECT * FROM pragma_foreign_key_list(?)");
  row.bind(table);
  while (row.next()) {
    // "to" is NULL when the key names only the parent table, i.e. its primary key; value_or prints
    // that case as "(pk)".
    out += row.text("from") + "->" + row.text("table") + "(" + row.optText("to").value_or("pk") + ") delete " +
           row.text("on_delete") + " update " + row.text("on_update") + ", ";
  }
  return out;
}

// Named (non-automatic) indexes as "name(column) unique?".
std::string describeIndexes(Connection& db, const std::string& table) {
  std::string out;
  std::vector<std::pair<std::string, bool>> indexes;
  {
    // origin 'c' keeps indexes made by CREATE INDEX and drops those SQLite makes for primary keys
    // and UNIQUE constraints; ordering by name keeps the output stable.
    auto row = db.query("SELECT * FROM pragma_index_list(?) WHERE origin = 'c' ORDER BY name");
    row.bind(table);
    while (row.next()) indexes.emplace_back(row.text("name"), row.integer("unique") != 0);
  }
  // The list statement has gone out of scope at the end of the block above before any per-index
  // query is prepared.
  for (const auto& [name, unique] : indexes) {
    auto column = db.query("SELECT name FROM pragma_index_info(?)");
    column.bind(name);
    while (column.next()) out += name + "(" + column.text("name") + ")" + (unique ? " unique" : "") + ", ";
  }
  return out;
}

// One expected table; each string is exactly what the matching describe function prints, and empty
// when the table has no foreign keys or named indexes.
struct TableExpectation {
  const char* table;
  const char* columns;
  const char* foreignKeys;
  const char* indexes;
};

// The file format: what every migrated library holds, column by column.
const TableExpectation kTables[] = {
    {"documents",
     "id TEXT notnull pk1, path TEXT notnull, fileName TEXT notnull, format TEXT, contentHash TEXT, "
     "source TEXT notnull, addedAt DATETIME notnull, ",
     "", "documents_on_contentHash(contentHash), "},
    {"extracted_records",
     "documentID TEXT notnull pk1, mode TEXT notnull, templateID TEXT, templateVersion INTEGER, "
     "processingError TEXT, resultJSON BLOB notnull, extractedAt DATETIME notnull, ",
     "documentID->documents(pk) delete CASCADE update NO ACTION, ", ""},
    {"extracted_fields",
     "documentID TEXT notnull pk1, field TEXT notnull pk2, value TEXT, status TEXT notnull, method TEXT, "
     "evidenceJSON BLOB, ",
     "documentID->documents(pk) delete CASCADE update NO ACTION, ", ""},
    {"corrections",
     "documentID TEXT notnull pk1, field TEXT notnull pk2, value TEXT notnull, contentHash TEXT, "
     "createdAt DATETIME notnull, evidenceJSON BLOB, ",
     "documentID->documents(pk) delete CASCADE update NO ACTION, ", ""},
    {"templates", "id TEXT notnull pk1, version INTEGER notnull, definitionJSON BLOB notnull, createdAt DATETIME notnull, ",
     "", ""},
    {"flows",
     "id TEXT notnull pk1, name TEXT notnull, folderPath TEXT notnull, bookmark BLOB, mode TEXT notnull, "
     "enabled BOOLEAN notnull default 1, exportPath TEXT, exportFormat TEXT, createdAt DATETIME notnull, "
     "fileNamePattern TEXT, ",
     "", ""},
    {"extraction_jobs",
     "id INTEGER notnull pk1, path TEXT notnull, flowID TEXT, state TEXT notnull, attempts INTEGER notnull default 0, "
     "lastError TEXT, notBefore DATETIME, enqueuedAt DATETIME notnull, updatedAt DATETIME notnull, ",
     "flowID->flows(pk) delete CASCADE update NO ACTION, ",
     "extraction_jobs_on_path_state(path), extraction_jobs_on_path_state(state), extraction_jobs_on_state(state), "
     "extraction_jobs_on_state_enqueuedAt(state), extraction_jobs_on_state_enqueuedAt(enqueuedAt), "},
    {"flow_executions",
     "id INTEGER notnull pk1, flowID TEXT, documentID TEXT, fileName TEXT notnull, outcome TEXT notnull, "
     "detail TEXT, durationMs DOUBLE, finishedAt DATETIME notnull, ",
     "", "flow_executions_on_finishedAt(finishedAt), "},
    {"export_history",
     "id INTEGER notnull pk1, path TEXT notnull, format TEXT notnull, recordCount INTEGER notnull, "
     "createdAt DATETIME notnull, ",
     "", ""},
    {"correction_history",
     "id INTEGER notnull pk1, documentID TEXT notnull, field TEXT notnull, previousValue TEXT, value TEXT, "
     "contentHash TEXT, createdAt DATETIME notnull, ",
     "documentID->documents(pk) delete CASCADE update NO ACTION, ", ""},
    {"filing_moves", "documentID TEXT notnull pk1, source TEXT notnull, destination TEXT notnull, ",
     "documentID->documents(pk) delete CASCADE update NO ACTION, ", ""},
    {"extraction_job_counts", "pending INTEGER notnull, ", "", ""},
    {"record_summaries", "documentID TEXT notnull pk1, mode TEXT notnull, summary BLOB, ",
     "documentID->extracted_records(pk) delete CASCADE update NO ACTION, ", ""},
};

// Runs on a read connection and returns the lambda's list; rowid order is the order in which the
// identifiers were recorded.
std::vector<std::string> appliedMigrations(Database& database) {
  return database.read([](Connection& db) {
    std::vector<std::string> ids;
    auto row = db.query(std::string("SELECT identifier FROM ") + Database::kMigrationsTable + " ORDER BY rowid");
    while (row.next()) ids.push_back(row.text("identifier"));
    return ids;
  });
}

TEST(Schema, MigratingAnEmptyFileBuildsEveryTableAsTheFileFormatFixes) {
  TempFolder folder;
  VelbroStore store(folder.library());
  store.writer().read([](Connection& db) {
    for (const TableExpectation& expected : kTables) {
      // All thirteen tables share these assertions, so the trace names the table in any failure.
      SCOPED_TRACE(expected.table);
      EXPECT_EQ(describeColumns(db, expected.table), expected.columns);
      EXPECT_EQ(describeForeignKeys(db, expected.table), expected.foreignKeys);
      EXPECT_EQ(describeIndexes(db, expected.table), expected.indexes);
    }
    // Names starting with sqlite_ are SQLite's own tables, so the count covers the library's
    // tables only.
    auto count = db.query("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    count.next();
    EXPECT_EQ(count.firstInteger(), 14);  // thirteen tables and the bookkeeping table
  });
  EXPECT_EQ(appliedMigrations(store.writer()),
            (std::vector<std::string>{"v1", "v2-correction-history", "v3-correction-evidence", "v4-flow-file-naming",
                                      "v5-filing-moves", "v6-job-queue-indexes", "v7-record-summaries"}));
}

// A library whose queue was written before the count was kept starts from
// the jobs it holds.
TEST(Schema, ALibraryWithJobsTakesTheQueueIndexesAndCountsItsPendingJobs) {
  TempFolder folder;
  {
    // The first five migrations; the assertion stops the test if reordering or inserting
    // migrations moves the v5 boundary.
    std::vector<Migration> older(Schema::migrator().begin(), Schema::migrator().begin() + 5);
    ASSERT_EQ(older.back().identifier, "v5-filing-moves");
    auto v5 = Database::open(folder.library(), older);
    v5->write([](Connection& db) {
      // Ids 1 to 5 follow this order; the test expects three of them (two queued, one running) to
      // count as pending.
      for (const char* state : {"queued", "running", "done", "failed", "queued"})
        db.query("INSERT INTO extraction_jobs (path, state, enqueuedAt, updatedAt) VALUES ('/a.pdf', ?, '2025', '2025')")
            .bind(state)
            .run();
    });
  }
  // Opening through the store applies the migrations after v5, so the pending count must be taken
  // from rows already there.
  VelbroStore store(folder.library());
  EXPECT_EQ(appliedMigrations(store.writer()).size(), Schema::migrator().size());
  EXPECT_EQ(store.pendingJobCount(), 3);
  // Job 2 is the running one, so finishing it takes the count from 3 to 2, showing the kept count
  // moves after the backfill.
  store.finishJob(2);
  EXPECT_EQ(store.pendingJobCount(), 2);
}

// Rows whose parent was deleted by hand, with foreign keys off, were not
// made by the migrations: a library holding them is brought up to date and
// opens, its other documents whole, the stray rows left as they were.
TEST(Schema, AnOlderLibraryWithRowsWithoutTheirParentOpens) {
  // applied is how many migrations the library had when written; strays is SQL run outside the
  // store.
  struct Case {
    std::size_t applied;
    const char* strays;  // run with foreign keys off
  };
  // Deleting D2 leaves its correction without a parent; deleting F1 leaves the queued job's flowID
  // without one.
  const Case cases[] = {
      {1, "DELETE FROM documents WHERE id = 'D2'"},  // its corrections are copied into the history
      {5, "DELETE FROM documents WHERE id = 'D2'"},
      {5, "DELETE FROM flows WHERE id = 'F1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.strays) + " at migration " + std::to_string(c.applied));
    TempFolder folder;
    {
      std::vector<Migration> older(Schema::migrator().begin(), Schema::migrator().begin() + c.applied);
      auto database = Database::open(folder.library(), older);
      database->write([](Connection& db) {
        db.execute(
            "INSERT INTO documents VALUES ('D1', '/a.pdf', 'a.pdf', 'pdf', 'h1', 'manual', '2025-03-01 10:00:00.000');"
            "INSERT INTO documents VALUES ('D2', '/b.pdf', 'b.pdf', 'pdf', 'h2', 'F1', '2025-03-01 10:00:00.000');"
            "INSERT INTO corrections (documentID, field, value, createdAt)"
            "  VALUES ('D2', 'total_amount', '10.00', '2025-03-01 11:00:00.000');"
            "INSERT INTO flows (id, name, folderPath, mode, enabled, createdAt)"
            "  VALUES ('F1', 'Inbox', '/in', 'rules', 1, '2025-03-01 09:00:00.000');"
            "INSERT INTO extraction_jobs (path, flowID, state, enqueuedAt, updatedAt)"
            "  VALUES ('/in/c.pdf', 'F1', 'queued', '2025', '2025');");
      });
    }
    // A plain connection does not get the store's setting, and SQLite's default is foreign keys
    // off, so the DELETE leaves children in place instead of cascading.
    SQLite::Database(folder.library().string(), SQLite::OPEN_READWRITE).exec(c.strays);
    VelbroStore store(folder.library());
    EXPECT_EQ(appliedMigrations(store.writer()).size(), Schema::migrator().size());
    EXPECT_TRUE(store.entry("D1"));
    store.writer().read([](Connection& db) {
      // Each row here is a child without its parent; a positive count after the update shows the
      // stray rows were kept.
      auto strays = db.query("SELECT COUNT(*) FROM pragma_foreign_key_check");
      strays.next();
      EXPECT_GT(strays.firstInteger(), 0) << "nothing was erased";
    });
  }
  // A migration that leaves a row of its own without its parent still fails
  // beside the stray ones.
  TempFolder folder;
  // A v1 library holding one field row, which then loses its document outside the store.
  Database::open(folder.library(), {Schema::migrator()[0]})->write([](Connection& db) {
    db.execute("INSERT INTO documents VALUES ('D1', '/a.pdf', 'a.pdf', 'pdf', 'h1', 'manual', '2025');"
               "INSERT INTO extracted_fields VALUES ('D1', 'iban', NULL, 'missing', NULL, NULL)");
  });
  SQLite::Database(folder.library().string(), SQLite::OPEN_READWRITE).exec("DELETE FROM documents");
  // After another pending one, which leaves the stray rows as they were.
  const std::vector<Migration> orphaning = {
      Schema::migrator()[0],
      {"unrelated", [](Connection& db) { db.execute("CREATE TABLE unrelated (x INTEGER)"); }},
      {"orphan", [](Connection& db) {
         db.execute("INSERT INTO extracted_fields VALUES ('nobody', 'iban', NULL, 'missing', NULL, NULL)");
       }}};
  EXPECT_THROW(Database::open(folder.library(), orphaning), MigrationError);
}

// An older version's library tells ahead how many steps its update takes,
// and each as it begins: the check of the whole file, then each pending
// migration. A missing, current or read-only library takes none. The
// update's check stands for the start's: only an updated store says so.
TEST(Schema, AnOlderLibrarysUpdateTellsItsStepsAheadAndAsEachBegins) {
  TempFolder folder;
  // No file exists yet, so there is nothing to update.
  EXPECT_EQ(VelbroStore::updateSteps(folder.library()), 0u);
  {
    VelbroStore created(folder.library());
    // A library created by this open is not reported as checked at open.
    EXPECT_FALSE(created.checkedAtOpen());
  }
  EXPECT_EQ(VelbroStore::updateSteps(folder.library()), 0u);
  testing::forgetSummaries(folder.library());
  // Two steps: the whole-file check plus one pending migration.
  EXPECT_EQ(VelbroStore::updateSteps(folder.library()), 2u);
  // With the file read-only the library cannot be updated, so it counts no steps; write permission
  // is restored below for the real update.
  std::filesystem::permissions(folder.library(), std::filesystem::perms::owner_read);
  EXPECT_EQ(VelbroStore::updateSteps(folder.library()), 0u);
  std::filesystem::permissions(folder.library(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  std::vector<std::pair<std::size_t, std::size_t>> told;
  VelbroStore store(folder.library(), systemClock(), [&](std::size_t step, std::size_t steps) { told.emplace_back(step, steps); });
  // Steps are told zero-based with the total: 0 for the check, 1 for the single migration.
  EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}}));
  EXPECT_EQ(appliedMigrations(store.writer()).size(), Schema::migrator().size());
  EXPECT_TRUE(store.checkedAtOpen());
  EXPECT_EQ(VelbroStore::updateSteps(folder.library()), 0u);
  EXPECT_FALSE(VelbroStore(folder.library()).checkedAtOpen()) << "a current library is checked at start";
}

TEST(Schema, AVersionOneLibraryWithCorrectionsIsUpgradedOnOpening) {
  TempFolder folder;
  {
    // In the v1 layout corrections had five columns and flows nine, so these positional inserts
    // match only that layout.
    auto v1 = Database::open(folder.library(), {Schema::migrator()[0]});
    v1->write([](Connection& db) {
      db.execute(
          "INSERT INTO documents VALUES ('D1', '/a.pdf', 'a.pdf', 'pdf', 'h1', 'manual', '2025-03-01 10:00:00.000');"
          "INSERT INTO corrections VALUES ('D1', 'total_amount', '10.00', 'h1', '2025-03-01 11:00:00.000');"
          "INSERT INTO corrections VALUES ('D1', 'currency', 'EUR', NULL, '2025-03-01 12:00:00.000');"
          "INSERT INTO flows VALUES ('F1', 'Inbox', '/in', NULL, 'rules', 1, NULL, NULL, '2025-03-01 09:00:00.000');");
    });
  }
  VelbroStore store(folder.library());
  EXPECT_EQ(appliedMigrations(store.writer()).size(), Schema::migrator().size());
  store.writer().read([](Connection& db) {
    // Each existing correction is copied into the history with previousValue NULL and its hash and
    // time kept; ordering by id gives total_amount first, as inserted.
    auto history = db.query("SELECT * FROM correction_history ORDER BY id");
    std::vector<std::string> rows;
    while (history.next())
      rows.push_back(history.text("field") + "=" + history.text("value") + " prev " +
                     history.optText("previousValue").value_or("NULL") + " hash " +
                     history.optText("contentHash").value_or("NULL") + " at " + history.text("createdAt"));
    EXPECT_EQ(rows, (std::vector<std::string>{"total_amount=10.00 prev NULL hash h1 at 2025-03-01 11:00:00.000",
                                              "currency=EUR prev NULL hash NULL at 2025-03-01 12:00:00.000"}));
  });
  auto entry = store.entry("D1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->corrections.at(FieldKey::totalAmount), "10.00");
  // Corrections from v1 carry no evidence, so the upgraded entry has none.
  EXPECT_TRUE(entry->correctionEvidence.empty());
  auto flows = store.flows();
  ASSERT_EQ(flows.size(), 1u);
  // fileNamePattern did not exist in v1, so the migrated flow has no pattern.
  EXPECT_FALSE(flows[0].fileNamePattern);

  // Opening a fully migrated library runs nothing and changes nothing.
  auto before = store.entries().size();
  VelbroStore again(folder.library());
  EXPECT_EQ(again.entries().size(), before);
  EXPECT_EQ(appliedMigrations(again.writer()).size(), Schema::migrator().size());
}

TEST(Schema, AFailingMigrationKeepsEarlierOnesAndLeavesTheLibraryUnopened) {
  TempFolder folder;
  std::vector<Migration> migrations = {
      Schema::migrator()[0],
      {"broken", [](Connection& db) {
         // This table is created and then the INSERT below throws; its absence later shows the
         // body's work is rolled back as a whole.
         db.execute("CREATE TABLE half_done (x INTEGER)");
         db.execute("INSERT INTO no_such_table VALUES (1)");
       }}};
  // The SQLite exception reaches the caller unwrapped.
  EXPECT_THROW(Database::open(folder.library(), migrations), SQLite::Exception);

  // A body that leaves a row without its parent fails the foreign-key check.
  std::vector<Migration> orphaning = {
      Schema::migrator()[0],
      {"orphan", [](Connection& db) {
         // No document 'nobody' exists, so the row has no parent.
         db.execute("INSERT INTO extracted_fields VALUES ('nobody', 'iban', NULL, 'missing', NULL, NULL)");
       }}};
  try {
    Database::open(folder.library(), orphaning);
    FAIL() << "expected the foreign-key check to fail";
  } catch (const MigrationError& error) {
    // The message names the failing migration's identifier.
    EXPECT_STREQ(error.what(), "migration orphan left rows without their parent");
  }

  // Only v1 is recorded: neither failed migration left a trace in the bookkeeping table.
  auto database = Database::open(folder.library(), {Schema::migrator()[0]});
  EXPECT_EQ(appliedMigrations(*database), std::vector<std::string>{"v1"});
  // The Database is closed before the store opens the same file.
  database.reset();
  // Then the whole migrator completes what is missing.
  VelbroStore store(folder.library());
  // An empty list runs nothing and only reads what is recorded.
  database = Database::open(folder.library(), {});
  EXPECT_EQ(appliedMigrations(*database).size(), Schema::migrator().size());
  database->read([](Connection& db) {
    auto row = db.query("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'half_done'");
    row.next();
    EXPECT_EQ(row.firstInteger(), 0);
    // The orphan row was rolled back with its migration.
    auto fields = db.query("SELECT COUNT(*) FROM extracted_fields");
    fields.next();
    EXPECT_EQ(fields.firstInteger(), 0);
  });
}

TEST(Schema, AFileThatIsNoDatabaseIsRefused) {
  TempFolder folder;
  {
    std::ofstream garbage(folder.library(), std::ios::binary);
    // 4096 bytes of 'x' carry no SQLite header, so opening fails inside SQLite.
    garbage << std::string(4096, 'x');
  }
  EXPECT_THROW(VelbroStore store(folder.library()), SQLite::Exception);
  EXPECT_THROW(VelbroStore store(folder.path()), std::exception) << "a folder is no database";
}

TEST(Schema, EveryConnectionEnforcesForeignKeysAndWaitsForLocks) {
  TempFolder folder;
  VelbroStore store(folder.library());
  // foreign_keys and busy_timeout are per-connection settings, so each connection is checked on
  // its own.
  auto check = [](Connection& db) {
    auto keys = db.query("PRAGMA foreign_keys");
    keys.next();
    EXPECT_EQ(keys.firstInteger(), 1);
    auto timeout = db.query("PRAGMA busy_timeout");
    timeout.next();
    EXPECT_EQ(timeout.firstInteger(), Database::kBusyTimeout.count());
  };
  store.writer().write(check);
  // Several readers at once, so more than one reader connection is checked.
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      store.writer().read([&](Connection& db) {
        check(db);
        // The sleep keeps each read open while the others start, so the reads overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      });
    });
  for (auto& reader : readers) reader.join();
  store.writer().read([](Connection& db) {
    auto mode = db.query("PRAGMA journal_mode");
    mode.next();
    EXPECT_EQ(mode.text("journal_mode"), "wal");
  });
  // The in-memory store gets the same connection settings; its journal mode is not checked.
  auto memory = VelbroStore::inMemory();
  memory->writer().read(check);
}

TEST(Schema, AutoIncrementedIdsAreNeverReused) {
  auto store = VelbroStore::inMemory();
  auto first = store->enqueue("/a.pdf");
  auto second = store->enqueue("/b.pdf");
  ASSERT_TRUE(first && second);
  // After the table empties, plain rowid assignment would hand out 1 again; 3 shows ids keep
  // counting past deleted rows.
  EXPECT_EQ(*first->id, 1);
  store->writer().write([](Connection& db) { db.execute("DELETE FROM extraction_jobs"); });
  auto third = store->enqueue("/c.pdf");
  EXPECT_EQ(*third->id, 3);
}

TEST(Schema, DefaultsApplyWhenAColumnIsLeftOut) {
  auto store = VelbroStore::inMemory();
  store->writer().write([](Connection& db) {
    // enabled and attempts are left out, so their defaults, 1 and 0, apply.
    db.execute("INSERT INTO flows (id, name, folderPath, mode, createdAt) VALUES ('F', 'n', '/f', 'rules', '2025-01-01 00:00:00.000');"
               "INSERT INTO extraction_jobs (path, state, enqueuedAt, updatedAt) VALUES ('/p', 'queued', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000')");
  });
  EXPECT_TRUE(store->flows().at(0).enabled);
  auto job = store->claimNextJob(testing::at("2025-01-01 00:00:00.000"));
  ASSERT_TRUE(job);
  // Default 0 plus one for this claim gives 1.
  EXPECT_EQ(job->attempts, 1);
}

TEST(Location, FollowsTheOverrideAndKeepsTheFolderPrivate) {
  TempFolder folder;
  // setenv changes the whole process, so both variables are saved and restored at the end.
  const char* saved = std::getenv("VELBRO_LIBRARY_DIRECTORY");
  std::string savedValue = saved ? saved : "";
  const char* savedData = std::getenv("XDG_DATA_HOME");
  std::string savedDataValue = savedData ? savedData : "";

  // a/b does not exist yet; defaultURL is expected to create it with mode 0700 but not the
  // database file.
  auto missing = folder.path() / "a" / "b";
  ::setenv("VELBRO_LIBRARY_DIRECTORY", missing.c_str(), 1);
  EXPECT_EQ(VelbroStore::defaultURL(), missing / "velbro.sqlite");
  struct stat info {};
  ASSERT_EQ(::stat(missing.c_str(), &info), 0);
  // Masking with 0777 keeps only the permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(missing / "velbro.sqlite"));

  // Empty means unset: the data folder's Velbro folder.
  ::setenv("VELBRO_LIBRARY_DIRECTORY", "", 1);
  ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
  // An empty override falls back to XDG_DATA_HOME/Velbro/velbro.sqlite.
  EXPECT_EQ(VelbroStore::defaultURL(), folder.path() / "Velbro" / "velbro.sqlite");

  // The database and its companions are for the owner only.
  {
    VelbroStore store(VelbroStore::defaultURL());
    store.addDocument("/x.pdf", "manual");
    // The empty suffix is the database itself; -wal and -shm are the WAL files, present while the
    // store is open after a write, and each must be 0600.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      auto file = (folder.path() / "Velbro" / "velbro.sqlite").string() + suffix;
      ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
  }

  // Put back each variable as it was, or unset it if it had not been set.
  if (saved) ::setenv("VELBRO_LIBRARY_DIRECTORY", savedValue.c_str(), 1); else ::unsetenv("VELBRO_LIBRARY_DIRECTORY");
  if (savedData) ::setenv("XDG_DATA_HOME", savedDataValue.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace velbro
