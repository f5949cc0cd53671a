// The database access layer of the library: SQLite connections, one
// transaction per call, named migrations, and binding and reading values.
//
// A Database on a file holds one writer connection and up to five read-only
// connections (write-ahead log, so readers see the last commit while a write
// runs). write() runs its body in one IMMEDIATE transaction on the writer,
// one body at a time; read() runs its body in one transaction on a reader,
// so all its queries see one snapshot. Both commit when the body returns and
// roll back when it throws, and rethrow what it threw. The in-memory variant
// has a single connection that serves reads and writes one at a time.
//
// Every connection, right after opening, enforces foreign keys and waits up
// to kBusyTimeout for a lock held by another connection or process instead
// of failing at once.
//
// post() hands a write to the database's writer thread and returns at once,
// so a caller that must not wait for the disk (the GUI thread) never does.
// Checkpoints of the write-ahead log run on a thread of their own, on a
// connection of their own, never inside a commit.
//
// Thread safety: a Database may be shared by any number of threads. A
// Connection and the Query objects it hands out belong to the one body
// running on it; never keep them past the body's return.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Persistence/Timestamp.h"

struct sqlite3;

namespace velbro {

// A stored row that does not map onto its record: a NULL in a required
// column, an unknown enumeration text, an unreadable time text.
class RowDecodingError : public std::runtime_error {
 public:
  RowDecodingError(const std::string& table, const std::string& column);
};

// The library file is damaged: SQLite's quick check found a fault, or a
// statement met SQLITE_CORRUPT or SQLITE_NOTADB. what() is SQLite's own
// description. Once found, the database refuses every write.
class LibraryDamagedError : public std::runtime_error {
 public:
  explicit LibraryDamagedError(const std::string& description) : std::runtime_error(description) {}
};

// A write asked of a database opened read-only.
class LibraryReadOnlyError : public std::runtime_error {
 public:
  LibraryReadOnlyError() : std::runtime_error("the library is read-only") {}
};

// A quick check stopped by interruptChecks() before it finished: no verdict
// on the file, which the check only read.
class CheckInterruptedError : public std::runtime_error {
 public:
  CheckInterruptedError() : std::runtime_error("the library's check was stopped") {}
};

// A migration whose foreign-key check found rows without their parent.
class MigrationError : public std::runtime_error {
 public:
  explicit MigrationError(const std::string& identifier);
};

// A value bound as BLOB (JSON documents, bookmarks); plain texts bind as TEXT.
struct BlobRef {
  const std::string& bytes;
};
inline BlobRef blob(const std::string& bytes) { return BlobRef{bytes}; }

class Connection;

// One prepared statement in use: bind with bind(), step with next() (rows)
// or run() (changes). Reset on destruction so it holds no lock afterwards.
class Query {
 public:
  Query(SQLite::Statement& statement, const std::string& table);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Binds every argument in order to ?1, ?2, ...: texts, integers, doubles,
  // bools (0 or 1), Timestamps (stored text form), BlobRef, and optionals
  // of those (absent as NULL).
  template <class... Args>
  Query& bind(const Args&... args) {
    int index = 0;
    (bindOne(++index, args), ...);
    return *this;
  }

  // Steps to the next row; false when there is none.
  bool next();
  // Runs to completion; the number of rows changed.
  int run();

  // Reading the current row by column name. A missing column or NULL is an
  // absent optional; the required forms throw RowDecodingError for it.
  std::optional<std::string> optText(std::string_view column);
  std::string text(std::string_view column);
  std::optional<std::int64_t> optInteger(std::string_view column);
  std::int64_t integer(std::string_view column);
  std::optional<double> optReal(std::string_view column);
  bool boolean(std::string_view column);
  std::optional<Timestamp> optTime(std::string_view column);
  Timestamp time(std::string_view column);
  // Reads BLOB and TEXT columns alike, byte for byte.
  std::optional<std::string> optBytes(std::string_view column);
  // The same without a copy: valid until the query steps or ends.
  std::optional<std::string_view> optView(std::string_view column);
  std::string bytes(std::string_view column);
  // Column 0 of the current row, for single-value queries.
  std::int64_t firstInteger();

  [[noreturn]] void failColumn(std::string_view column) const;

 private:
  int indexOf(std::string_view column);

  void bindOne(int index, const std::string& value);
  void bindOne(int index, std::string_view value);
  void bindOne(int index, const char* value) { bindOne(index, std::string_view(value)); }
  void bindOne(int index, std::int64_t value);
  void bindOne(int index, int value) { bindOne(index, static_cast<std::int64_t>(value)); }
  void bindOne(int index, double value);
  void bindOne(int index, bool value) { bindOne(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  void bindOne(int index, Timestamp value);
  void bindOne(int index, BlobRef value);
  void bindOne(int index, std::nullopt_t);
  template <class T>
  void bindOne(int index, const std::optional<T>& value) {
    if (value)
      bindOne(index, *value);
    else
      bindOne(index, std::nullopt);
  }

  SQLite::Statement& statement_;
  const std::string& table_;
  std::vector<std::string> names_;  // column names, read on first use
};

// Text and blob cells of some rows copied out of a query as it steps, to
// be read later on any thread as the query reads them (by column name; a
// NULL or missing column is absent, the required forms throw
// RowDecodingError): rows decoded apart from their fetch.
class CopiedRows {
 public:
  CopiedRows() = default;
  CopiedRows(const std::vector<std::string_view>* columns, const std::string* table)
      : columns_(columns), table_(table) {}

  // Copies the current row of `query`.
  void add(Query& query);
  std::size_t size() const { return columns_ && !columns_->empty() ? cells_.size() / columns_->size() : 0; }

  class Row {
   public:
    Row(const CopiedRows& rows, std::size_t at) : rows_(rows), at_(at) {}
    std::optional<std::string_view> optView(std::string_view column) const;
    std::optional<std::string> optText(std::string_view column) const;
    std::string text(std::string_view column) const;
    std::optional<Timestamp> optTime(std::string_view column) const;
    Timestamp time(std::string_view column) const;

   private:
    [[noreturn]] void failColumn(std::string_view column) const;
    const CopiedRows& rows_;
    std::size_t at_;
  };
  Row row(std::size_t at) const { return Row(*this, at); }

 private:
  struct Cell {
    std::size_t begin = 0, size = 0;
    bool null = true;
  };
  const std::vector<std::string_view>* columns_ = nullptr;
  const std::string* table_ = nullptr;
  std::string bytes_;
  std::vector<Cell> cells_;
};

// One SQLite connection with its prepared statements.
class Connection {
 public:
  Connection(const std::string& file, int flags);

  // A prepared statement for `sql`, reused across calls. `table` only names
  // the table in decoding errors.
  Query query(const std::string& sql, const std::string& table = {});
  // Runs SQL without arguments and without rows to read (schema, pragmas).
  void execute(const std::string& sql);
  std::int64_t lastInsertRowID() const;
  SQLite::Database& raw() { return database_; }

 private:
  struct Prepared {
    std::unique_ptr<SQLite::Statement> statement;
    std::string table;
  };
  SQLite::Database database_;
  std::unordered_map<std::string, Prepared> statements_;
};

// A named migration: its body runs once per database inside a transaction.
struct Migration {
  std::string identifier;
  std::function<void(Connection&)> body;
  // False for a migration that only speeds up writing (indexes, kept
  // counts): a read-only library without it still reads whole.
  bool neededForReading = true;
};

class Database {
 public:
  // How long a connection waits for a lock another connection or process
  // holds: long enough for a checkpoint or a slow writer, short enough that
  // a stuck peer surfaces as an error instead of a hang.
  static constexpr std::chrono::milliseconds kBusyTimeout{10'000};
  static constexpr std::size_t kMaxReaders = 5;

  // Opens (creating when missing) the database file, switches it to the
  // write-ahead log and applies the pending migrations in order. Each runs
  // in its own transaction with foreign keys tested before commit: rows it
  // leaves without their parent fail it, rows that missed their parent
  // before it ran do not. A failing one is rolled back, the ones before it
  // stay, and its error is thrown. A new file is created with mode 0600,
  // and so SQLite gives the same mode to its -wal and -shm files.
  //
  // Read-only opens the existing file without writing anything (no log
  // switch, no migrations: pending ones are an error) and refuses writes.
  // readOnlyFolder is the same for a file in a folder that cannot be
  // written: SQLite can make no shared index beside the file there, so
  // while no write-ahead log lies beside it (nothing can make one) the file
  // is read as unchanging. A log without its index (its writer ended) is
  // read from a private copy of the two files, made at the opening.
  // Before it would migrate a file that holds tables, the file is checked
  // as by quickCheck(), so an update never writes into a damaged library.
  // `told` hears of such an update's steps (the check, then each pending
  // migration) as each begins, with how many there are.
  enum class Access { readWrite, readOnly, readOnlyFolder };
  using Steps = std::function<void(std::size_t step, std::size_t steps)>;
  static std::unique_ptr<Database> open(const std::filesystem::path& file, const std::vector<Migration>& migrations,
                                        Access access = Access::readWrite, const Steps& told = {});
  // The steps open() would take to update the existing file (see `told`):
  // none for a missing, new or current file, or one that cannot be read
  // here (open() then says why). Reads only; cheap.
  static std::size_t updateSteps(const std::filesystem::path& file, const std::vector<Migration>& migrations);
  static std::unique_ptr<Database> inMemory(const std::vector<Migration>& migrations);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs SQLite's quick check over the whole file; on a fault, throws
  // LibraryDamagedError, and from then on the database refuses writes.
  // Throws CheckInterruptedError once interruptChecks() was called.
  void quickCheck();
  // Stops the quick check under way soon (the application quits; a large
  // library's check reads for seconds), and every one asked later. Any
  // thread.
  void interruptChecks() { checksInterrupted_.store(true); }
  // Whether open() checked the file before updating it, and the update
  // then ended: a check made now would read the whole file again.
  bool checkedAtOpen() const { return checkedAtOpen_; }
  // The damage found so far: SQLite's description of it.
  std::optional<std::string> damage() const;
  // Called once, on the thread that finds it, when damage is first found
  // (its checkpoint thread may be the one, at any time).
  void setDamageHandler(std::function<void(const std::string&)> handler);
  bool isReadOnly() const { return readOnly_; }
  // Whether the disk is full as far as the library knows: a write was
  // refused for want of space, and since then no write has committed and
  // the file's disk has not gained kSpaceFreed. Cheap (one statfs); any
  // thread.
  bool diskFull() const;
  static constexpr std::int64_t kSpaceFreed = 256 * 1024;

  // The name of the migration bookkeeping table.
  static constexpr const char* kMigrationsTable = "velbro_migrations";

  // Runs after every write posted before the call, on the calling thread.
  template <class Body>
  auto write(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
    awaitPosted();
    std::lock_guard lock(writerMutex_);
    refuseWrites();
    return watched([&] { return inTransaction(*writer_, "BEGIN IMMEDIATE", body); });
  }

  // The body of a write run on the writer thread, and what is told of its
  // end: the error that ended it, or none once it committed.
  using Posted = std::function<void(Connection&)>;
  using Done = std::function<void(std::exception_ptr)>;
  // Runs `body` as write() does, on the writer thread after every write
  // posted before it, and returns at once; `done` is called on the writer
  // thread when it has ended; without `done`, an error that ended it is
  // written to the standard error. Throws at once, posting nothing, when the
  // database refuses writes (damaged, read-only). Once the database is
  // being destroyed, the write runs on the calling thread instead, after
  // the writes posted before it (on the writer thread, from a `done`, it is
  // still queued there).
  void post(Posted body, Done done = {});
  // Waits until every write posted before the call has ended. The
  // destructor waits so too: a write posted is never dropped.
  void drain();

  // A read on the writer connection between writes: it alone sees the
  // temporary tables of that connection.
  template <class Body>
  auto readOnWriter(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
    std::lock_guard lock(writerMutex_);
    return watched([&] { return inTransaction(*writer_, "BEGIN", body); });
  }

  template <class Body>
  auto read(Body&& body) -> std::invoke_result_t<Body&, Connection&> {
    return watched([&] {
      Lease lease(*this);
      return inTransaction(lease.connection(), "BEGIN", body);
    });
  }

 private:
  // Runs `body` in a transaction begun by `begin`; it commits when `body`
  // returns and rolls back when it throws.
  template <class Body>
  static auto inTransaction(Connection& connection, const char* begin, Body& body)
      -> std::invoke_result_t<Body&, Connection&> {
    Transaction transaction(connection, begin);
    if constexpr (std::is_void_v<std::invoke_result_t<Body&, Connection&>>) {
      body(connection);
      transaction.commit();
    } else {
      auto result = body(connection);
      transaction.commit();
      return result;
    }
  }

  Database(std::filesystem::path file, std::unique_ptr<Connection> writer, bool readOnly = false,
           std::string readerName = {}, int readerFlags = 0);

  // Runs `work`; an SQLite error that says the file is damaged is noted,
  // and one that says the disk is full asks for a checkpoint, before it is
  // passed on.
  template <class Work>
  auto watched(Work&& work) -> std::invoke_result_t<Work&> {
    try {
      return work();
    } catch (const SQLite::Exception& e) {
      noteFailure(e);
      throw;
    }
  }
  void noteFailure(const SQLite::Exception& e);
  void noteIfDamage(const SQLite::Exception& e);
  void noteDamage(const std::string& description);
  // Throws instead of writing into a damaged or read-only library.
  void refuseWrites() const;

  // `told` hears of each migration that runs, as step `first` onwards.
  void migrate(const std::vector<Migration>& migrations, const Steps& told = {}, std::size_t first = 0,
               std::size_t steps = 0);

  // Waits for the writes posted so far, unless called on the writer thread.
  void awaitPosted();
  void runPosted();
  // Tells `done` how a posted write ended, or says an error no one hears.
  static void reportEnd(const std::exception_ptr& error, const Done& done);
  // Called by SQLite after each commit on the writer connection, with the
  // pages the log holds: past kCheckpointPages the checkpoint thread runs.
  static int committed(void* database, ::sqlite3*, const char*, int pages);
  // Has the checkpoint thread run one, soon.
  void askCheckpoint();
  void runCheckpoints();
  void stopThreads();

  // Begins on construction; rolls back on destruction unless committed.
  class Transaction {
   public:
    Transaction(Connection& connection, const char* begin);
    ~Transaction();
    void commit();

   private:
    Connection& connection_;
    bool open_ = true;
  };

  // A reader borrowed for one read(); the in-memory database lends its writer.
  class Lease {
   public:
    explicit Lease(Database& database);
    ~Lease();
    Connection& connection() { return *connection_; }

   private:
    Database& database_;
    std::unique_ptr<Connection> owned_;
    Connection* connection_ = nullptr;
    std::unique_lock<std::mutex> writerLock_;
  };

  // A private copy of the library that its connections read, when it has
  // one (see open()); first, so that it goes after every connection.
  struct Snapshot {
    std::filesystem::path folder;
    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot();
  } snapshot_;
  const std::filesystem::path file_;  // empty for the in-memory database
  const bool readOnly_;
  bool checkedAtOpen_ = false;
  // How reader connections open the file.
  const std::string readerName_;
  const int readerFlags_;

  std::atomic<bool> checksInterrupted_{false};
  // How many of SQLite's steps a check takes between two looks at it.
  static constexpr int kCheckSteps = 1000;

  mutable std::mutex damageMutex_;
  std::optional<std::string> damage_;  // guarded by damageMutex_
  std::function<void(const std::string&)> damageHandler_;  // guarded by damageMutex_

  // Set by a write refused for want of space, with the bytes the disk had
  // free then (-1 when unknown); cleared by a commit or by space freed.
  mutable std::atomic<bool> full_{false};
  std::atomic<std::int64_t> freeWhenFull_{-1};
  // A write was refused for want of space and no checkpoint has copied the
  // whole log into the file since.
  std::atomic<bool> checkpointOwed_{false};
  void noteFull();

  std::mutex writerMutex_;
  std::unique_ptr<Connection> writer_;  // guarded by writerMutex_

  // The writer thread and the writes waiting for it, started with the
  // first post.
  struct Posts {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<Posted, Done>> waiting;  // guarded by mutex
    std::uint64_t asked = 0;                      // guarded by mutex
    std::uint64_t ended = 0;                      // guarded by mutex
    bool stopping = false;                        // guarded by mutex
    bool running = false;                         // guarded by mutex: the thread's loop
    int onCallers = 0;                            // guarded by mutex: writes run by post()'s callers
    std::thread thread;
    std::thread::id id;
  } posts_;

  // SQLite's own threshold for a checkpoint, as its automatic one keeps.
  static constexpr int kCheckpointPages = 1000;
  // The checkpoint thread, started with the first log that outgrows the
  // threshold, and its connection.
  struct Checkpoints {
    std::mutex mutex;
    std::condition_variable changed;
    bool due = false;       // guarded by mutex
    bool stopping = false;  // guarded by mutex
    std::thread thread;
    std::unique_ptr<Connection> connection;  // the thread's alone while it runs
  } checkpoints_;

  std::mutex readersMutex_;
  std::condition_variable readerFreed_;
  std::vector<std::unique_ptr<Connection>> idleReaders_;  // guarded by readersMutex_
  std::size_t openReaders_ = 0;                           // guarded by readersMutex_
};

}  // namespace velbro
