#include "Persistence/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>

namespace velbro {

RowDecodingError::RowDecodingError(const std::string& table, const std::string& column)
    : std::runtime_error("row does not decode: " + (table.empty() ? std::string("column") : table) + "." + column) {}

MigrationError::MigrationError(const std::string& identifier)
    : std::runtime_error("migration " + identifier + " left rows without their parent") {}

// ---- Query ----

Query::Query(SQLite::Statement& statement, const std::string& table) : statement_(statement), table_(table) {
  statement_.tryReset();
  statement_.clearBindings();
}

Query::~Query() { statement_.tryReset(); }

bool Query::next() { return statement_.executeStep(); }

int Query::run() { return statement_.exec(); }

int Query::indexOf(std::string_view column) {
  if (names_.empty()) {
    int count = statement_.getColumnCount();
    names_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) names_.emplace_back(statement_.getColumnName(i));
  }
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == column) return static_cast<int>(i);
  return -1;
}

void Query::failColumn(std::string_view column) const { throw RowDecodingError(table_, std::string(column)); }

std::optional<std::string> Query::optText(std::string_view column) {
  auto view = optView(column);
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::optional<std::string_view> Query::optView(std::string_view column) {
  int index = indexOf(column);
  if (index < 0) return std::nullopt;
  SQLite::Column value = statement_.getColumn(index);
  if (value.isNull()) return std::nullopt;
  const void* bytes = value.getBlob();
  return std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(value.getBytes()));
}

std::string Query::text(std::string_view column) {
  auto value = optText(column);
  if (!value) failColumn(column);
  return std::move(*value);
}

std::optional<std::string> Query::optBytes(std::string_view column) { return optText(column); }

std::string Query::bytes(std::string_view column) { return text(column); }

std::optional<std::int64_t> Query::optInteger(std::string_view column) {
  int index = indexOf(column);
  if (index < 0) return std::nullopt;
  SQLite::Column value = statement_.getColumn(index);
  if (value.isNull()) return std::nullopt;
  if (!value.isInteger()) failColumn(column);
  return value.getInt64();
}

std::int64_t Query::integer(std::string_view column) {
  auto value = optInteger(column);
  if (!value) failColumn(column);
  return *value;
}

std::optional<double> Query::optReal(std::string_view column) {
  int index = indexOf(column);
  if (index < 0) return std::nullopt;
  SQLite::Column value = statement_.getColumn(index);
  if (value.isNull()) return std::nullopt;
  if (!value.isInteger() && !value.isFloat()) failColumn(column);
  return value.getDouble();
}

bool Query::boolean(std::string_view column) { return integer(column) != 0; }

std::optional<Timestamp> Query::optTime(std::string_view column) {
  auto value = optText(column);
  if (!value) return std::nullopt;
  auto time = timestampFromText(*value);
  if (!time) failColumn(column);
  return time;
}

Timestamp Query::time(std::string_view column) {
  auto value = optTime(column);
  if (!value) failColumn(column);
  return *value;
}

void CopiedRows::add(Query& query) {
  for (std::string_view column : *columns_) {
    Cell cell;
    if (auto value = query.optView(column)) {
      cell = {bytes_.size(), value->size(), false};
      bytes_.append(*value);
    }
    cells_.push_back(cell);
  }
}

std::optional<std::string_view> CopiedRows::Row::optView(std::string_view column) const {
  const std::vector<std::string_view>& columns = *rows_.columns_;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] != column) continue;
    const Cell& cell = rows_.cells_[at_ * columns.size() + i];
    if (cell.null) return std::nullopt;
    return std::string_view(rows_.bytes_).substr(cell.begin, cell.size);
  }
  return std::nullopt;
}

std::optional<std::string> CopiedRows::Row::optText(std::string_view column) const {
  auto view = optView(column);
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::string CopiedRows::Row::text(std::string_view column) const {
  auto value = optText(column);
  if (!value) failColumn(column);
  return std::move(*value);
}

std::optional<Timestamp> CopiedRows::Row::optTime(std::string_view column) const {
  auto value = optView(column);
  if (!value) return std::nullopt;
  auto time = timestampFromText(*value);
  if (!time) failColumn(column);
  return time;
}

Timestamp CopiedRows::Row::time(std::string_view column) const {
  auto value = optTime(column);
  if (!value) failColumn(column);
  return *value;
}

void CopiedRows::Row::failColumn(std::string_view column) const {
  throw RowDecodingError(rows_.table_ ? *rows_.table_ : std::string(), std::string(column));
}

std::int64_t Query::firstInteger() { return statement_.getColumn(0).getInt64(); }

void Query::bindOne(int index, const std::string& value) { statement_.bind(index, value); }
void Query::bindOne(int index, std::string_view value) { statement_.bind(index, std::string(value)); }
void Query::bindOne(int index, std::int64_t value) { statement_.bind(index, value); }
void Query::bindOne(int index, double value) { statement_.bind(index, value); }
void Query::bindOne(int index, Timestamp value) { statement_.bind(index, timestampText(value)); }
void Query::bindOne(int index, BlobRef value) {
  statement_.bind(index, value.bytes.data(), static_cast<int>(value.bytes.size()));
}
void Query::bindOne(int index, std::nullopt_t) { statement_.bind(index); }

// ---- Connection ----

Connection::Connection(const std::string& file, int flags)
    : database_(file, flags, static_cast<int>(Database::kBusyTimeout.count())) {
  // Per connection, and a no-op inside a transaction: set before any.
  database_.exec("PRAGMA foreign_keys = ON");
}

Query Connection::query(const std::string& sql, const std::string& table) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    Prepared prepared{std::make_unique<SQLite::Statement>(database_, sql), table};
    it = statements_.emplace(sql, std::move(prepared)).first;
  }
  return Query(*it->second.statement, it->second.table);
}

void Connection::execute(const std::string& sql) { database_.exec(sql); }

std::int64_t Connection::lastInsertRowID() const { return database_.getLastInsertRowid(); }

// ---- Database ----

namespace {

// The library holds invoices, IBANs and tax IDs: only its owner may read it.
void createPrivateFile(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
  ::close(fd);
}

// A file that was created earlier with a wider mode is narrowed to the owner.
void keepPrivate(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
    ::chmod(file.c_str(), info.st_mode & 0700);
}

// The migrations not yet recorded in the file; all of them when it has no
// bookkeeping table yet.
std::size_t pendingMigrations(Connection& db, const std::vector<Migration>& migrations, bool forReading = false) {
  {
    auto table = db.query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    table.bind(Database::kMigrationsTable);
    table.next();
    if (table.firstInteger() == 0) return migrations.size();
  }
  std::size_t pending = 0;
  for (const Migration& migration : migrations) {
    if (forReading && !migration.neededForReading) continue;
    auto applied = db.query(std::string("SELECT COUNT(*) FROM ") + Database::kMigrationsTable + " WHERE identifier = ?");
    applied.bind(migration.identifier);
    applied.next();
    if (applied.firstInteger() == 0) ++pending;
  }
  return pending;
}

// The file as an SQLite URI that reads it as immutable, every byte of the
// path outside the unreserved set escaped so that none reads as a
// parameter.
std::string immutableURI(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : std::filesystem::absolute(file).string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri + "?immutable=1";
}

std::string quotedName(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Every parent that some row refers to and that is not there: its table
// and the key the row holds.
std::set<std::string> missingParents(Connection& db) {
  struct Violation {
    std::string table, parent;
    std::int64_t rowid, key;
  };
  std::vector<Violation> found;
  {
    auto check = db.query("PRAGMA foreign_key_check");
    while (check.next())
      found.push_back({check.text("table"), check.text("parent"), check.integer("rowid"), check.integer("fkid")});
  }
  std::set<std::string> missing;
  for (const Violation& v : found) {
    std::string columns;
    {
      auto list = db.query("SELECT \"from\" FROM pragma_foreign_key_list(?) WHERE id = ? ORDER BY seq");
      list.bind(v.table, v.key);
      while (list.next()) columns += (columns.empty() ? "quote(" : " || ',' || quote(") + quotedName(list.text("from")) + ")";
    }
    auto key = db.query("SELECT " + columns + " AS parentKey FROM " + quotedName(v.table) + " WHERE rowid = ?");
    key.bind(v.rowid);
    missing.insert(v.parent + '\n' + (key.next() ? key.text("parentKey") : std::string()));
  }
  return missing;
}

// The library file and its log copied into a new folder only this user
// can enter; the folder, for the caller to remove.
std::filesystem::path privateCopy(const std::filesystem::path& file) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velbro-library-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "cannot copy the library");
  const std::filesystem::path folder = pattern;
  try {
    for (const char* suffix : {"", "-wal"}) {
      const std::filesystem::path copy = folder / (file.filename().string() + suffix);
      std::filesystem::copy_file(file.string() + suffix, copy);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    throw;
  }
  return folder;
}

bool holdsTables(Connection& db) {
  auto tables = db.query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'");
  tables.next();
  return tables.firstInteger() != 0;
}

}  // namespace

Database::Database(std::filesystem::path file, std::unique_ptr<Connection> writer, bool readOnly,
                   std::string readerName, int readerFlags)
    : file_(std::move(file)),
      readOnly_(readOnly),
      readerName_(readerName.empty() ? file_.string() : std::move(readerName)),
      readerFlags_(readerFlags == 0 ? SQLite::OPEN_READONLY : readerFlags),
      writer_(std::move(writer)) {}

Database::Snapshot::~Snapshot() {
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

Database::~Database() {
  stopThreads();
  if (!damage()) return;
  // Closing the last connection would copy the log into the damaged file:
  // it stays byte for byte instead.
  auto keepLog = [](Connection& connection) {
    sqlite3_db_config(connection.raw().getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  };
  keepLog(*writer_);
  if (checkpoints_.connection) keepLog(*checkpoints_.connection);
  for (auto& reader : idleReaders_) keepLog(*reader);
}

void Database::stopThreads() {
  // What was posted is written before the writer thread ends.
  {
    std::lock_guard lock(posts_.mutex);
    posts_.stopping = true;
  }
  posts_.changed.notify_all();
  if (posts_.thread.joinable()) posts_.thread.join();
  {
    // A write that a caller runs itself uses the writer connection: the
    // members go only once it has ended.
    std::unique_lock lock(posts_.mutex);
    posts_.changed.wait(lock, [&] { return posts_.onCallers == 0; });
  }
  {
    std::lock_guard lock(checkpoints_.mutex);
    checkpoints_.stopping = true;
  }
  checkpoints_.changed.notify_all();
  if (checkpoints_.thread.joinable()) checkpoints_.thread.join();
}

void Database::post(Posted body, Done done) {
  refuseWrites();
  {
    std::unique_lock lock(posts_.mutex);
    // A write posted by the writer thread itself (from a `done`) still runs
    // there: its loop ends only once nothing waits.
    const bool onWriter = posts_.running && std::this_thread::get_id() == posts_.id;
    if (posts_.stopping && !onWriter) {
      // The writer thread is ending or gone: a thread started now would
      // never be joined. Written here, as write() would, after the writes
      // asked before it.
      const std::uint64_t asked = posts_.asked;
      ++posts_.onCallers;
      posts_.changed.wait(lock, [&] { return posts_.ended >= asked; });
      lock.unlock();
      std::exception_ptr error;
      try {
        std::lock_guard writing(writerMutex_);
        refuseWrites();
        watched([&] { inTransaction(*writer_, "BEGIN IMMEDIATE", body); });
      } catch (...) {
        error = std::current_exception();
      }
      reportEnd(error, done);
      lock.lock();
      --posts_.onCallers;
      posts_.changed.notify_all();
      return;
    }
    posts_.waiting.emplace_back(std::move(body), std::move(done));
    ++posts_.asked;
    if (!posts_.thread.joinable()) {
      posts_.running = true;
      posts_.thread = std::thread([this] { runPosted(); });
      posts_.id = posts_.thread.get_id();
    }
  }
  posts_.changed.notify_all();
}

void Database::runPosted() {
  std::unique_lock lock(posts_.mutex);
  for (;;) {
    posts_.changed.wait(lock, [&] { return posts_.stopping || !posts_.waiting.empty(); });
    if (posts_.waiting.empty()) {  // stopping, with nothing left to write
      posts_.running = false;
      return;
    }
    auto [body, done] = std::move(posts_.waiting.front());
    posts_.waiting.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
      std::lock_guard writing(writerMutex_);
      refuseWrites();
      watched([&] { inTransaction(*writer_, "BEGIN IMMEDIATE", body); });
    } catch (...) {
      error = std::current_exception();
    }
    // Told before it counts as ended: whoever waits for it hears of it
    // first (an error no one asked about was said before drain() returned).
    reportEnd(error, done);
    lock.lock();
    ++posts_.ended;
    posts_.changed.notify_all();
  }
}

void Database::reportEnd(const std::exception_ptr& error, const Done& done) {
  if (done) return done(error);
  if (!error) return;
  // No one asked to hear of it: the change is lost, and that is said.
  std::string what = "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  const std::string line = "velbro: a change could not be written to the library: " + what + "\n";
  std::fputs(line.c_str(), stderr);
}

void Database::drain() {
  std::unique_lock lock(posts_.mutex);
  // From a `done`, on the writer thread: the write telling its end is one
  // of those waited for, and ends only after it.
  if (posts_.running && std::this_thread::get_id() == posts_.id) return;
  const std::uint64_t asked = posts_.asked;
  posts_.changed.wait(lock, [&] { return posts_.ended >= asked; });
}

void Database::awaitPosted() {
  {
    std::lock_guard lock(posts_.mutex);
    if (posts_.ended == posts_.asked || std::this_thread::get_id() == posts_.id) return;
  }
  drain();
}

namespace {

// Bytes free for this user on the disk of `file`; -1 when unknown.
std::int64_t freeBytes(const std::filesystem::path& file) {
  struct statvfs disk {};
  if (file.empty() || ::statvfs(file.parent_path().c_str(), &disk) != 0) return -1;
  return static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
}

// Past this many pages the log is measured against the space left.
constexpr int kMeasuredPages = 64;
// SQLite's default page size, which the library keeps.
constexpr std::int64_t kPageBytes = 4096;

}  // namespace

int Database::committed(void* context, ::sqlite3*, const char*, int pages) {
  auto* database = static_cast<Database*>(context);
  database->full_.store(false);
  // On a small disk the log must not take the space the file needs to take
  // the log in: past a quarter of what is left it is copied in. After a
  // full disk, every commit asks until the whole log is in the file.
  bool due = pages >= kCheckpointPages || database->checkpointOwed_.load();
  if (!due && pages >= kMeasuredPages) {
    const std::int64_t left = freeBytes(database->file_);
    const std::int64_t logged = static_cast<std::int64_t>(pages) * kPageBytes;
    due = left >= 0 && 4 * logged > left;
  }
  if (due) database->askCheckpoint();
  return SQLITE_OK;
}

void Database::askCheckpoint() {
  if (file_.empty() || readOnly_) return;
  {
    std::lock_guard lock(checkpoints_.mutex);
    if (checkpoints_.stopping) return;
    checkpoints_.due = true;
    if (!checkpoints_.thread.joinable()) checkpoints_.thread = std::thread([this] { runCheckpoints(); });
  }
  checkpoints_.changed.notify_all();
}

void Database::runCheckpoints() {
  std::unique_lock lock(checkpoints_.mutex);
  for (;;) {
    checkpoints_.changed.wait(lock, [&] { return checkpoints_.stopping || checkpoints_.due; });
    if (checkpoints_.stopping) return;
    checkpoints_.due = false;
    lock.unlock();
    // A damaged file is never written into, not even by a checkpoint.
    if (!damage()) {
      try {
        if (!checkpoints_.connection) {
          checkpoints_.connection = std::make_unique<Connection>(file_.string(), SQLite::OPEN_READWRITE);
          // The copy into the file reaches the disk before the log restarts.
          checkpoints_.connection->execute("PRAGMA synchronous = FULL");
        }
        // Passive: copies what no reader still needs and waits for no one;
        // what is left goes with the next one. After a full disk it waits
        // for the readers and holds the writers off until the whole log is
        // in the file, so that the next write starts the log over: a log
        // that goes on growing meanwhile takes the space the file needs,
        // for good. The log keeps its size, space the library still holds.
        const int mode = checkpointOwed_.load() ? SQLITE_CHECKPOINT_RESTART : SQLITE_CHECKPOINT_PASSIVE;
        int logged = -1;
        int copied = -1;
        const int result =
            sqlite3_wal_checkpoint_v2(checkpoints_.connection->raw().getHandle(), nullptr, mode, &logged, &copied);
        // The whole log is in the file: the next write starts the log over.
        if (result == SQLITE_OK && logged >= 0 && copied == logged) checkpointOwed_.store(false);
      } catch (const SQLite::Exception& e) {
        // The next commit asks again.
        noteIfDamage(e);
      }
    }
    lock.lock();
  }
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& file, const std::vector<Migration>& migrations,
                                         Access access, const Steps& told) {
  if (access != Access::readWrite) {
    std::error_code missing;
    const bool logged = std::filesystem::exists(file.string() + "-wal", missing);
    const bool unchanging = access == Access::readOnlyFolder && !logged;
    // A log whose index is gone needs one made beside it, which a folder
    // that cannot be written refuses: the two files are read from a copy.
    std::filesystem::path snapshot;
    if (access == Access::readOnlyFolder && logged && !std::filesystem::exists(file.string() + "-shm", missing))
      snapshot = privateCopy(file);
    const std::string name = unchanging ? immutableURI(file) : snapshot.empty() ? file.string()
                                                                                : (snapshot / file.filename()).string();
    const int flags = SQLite::OPEN_READONLY | (unchanging ? SQLite::OPEN_URI : 0);
    std::unique_ptr<Connection> reader;
    try {
      reader = std::make_unique<Connection>(name, flags);
    } catch (...) {
      if (!snapshot.empty()) std::filesystem::remove_all(snapshot, missing);
      throw;
    }
    std::unique_ptr<Database> database(new Database(file, std::move(reader), true, name, flags));
    database->snapshot_.folder = std::move(snapshot);
    if (database->watched([&] { return pendingMigrations(*database->writer_, migrations, true); }) != 0)
      throw std::runtime_error("the library needs an update, which a read-only library cannot take");
    return database;
  }
  if (!std::filesystem::exists(file)) createPrivateFile(file);
  auto writer = std::make_unique<Connection>(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  writer->execute("PRAGMA journal_mode = WAL");
  // Every commit reaches the disk before it returns: the accountant's data
  // outranks write speed.
  writer->execute("PRAGMA synchronous = FULL");
  for (const char* suffix : {"", "-wal", "-shm"}) keepPrivate(file.string() + suffix);
  std::unique_ptr<Database> database(new Database(file, std::move(writer)));
  // Checkpoints leave the commits: a commit that copied the log into the
  // file would hold its writer (and whoever waits for it) for the file's
  // flush to the disk.
  sqlite3_wal_hook(database->writer_->raw().getHandle(), &Database::committed, database.get());
  const std::size_t pending = database->watched([&] {
    return holdsTables(*database->writer_) ? pendingMigrations(*database->writer_, migrations) : 0;
  });
  if (pending != 0) {
    if (told) told(0, pending + 1);
    database->quickCheck();
  }
  database->watched([&] { database->migrate(migrations, pending != 0 ? told : Steps(), 1, pending + 1); });
  database->checkedAtOpen_ = pending != 0;
  return database;
}

std::size_t Database::updateSteps(const std::filesystem::path& file, const std::vector<Migration>& migrations) {
  std::error_code missing;
  if (!std::filesystem::exists(file, missing)) return 0;
  try {
    Connection db(file.string(), SQLite::OPEN_READONLY);
    if (!holdsTables(db)) return 0;
    const std::size_t pending = pendingMigrations(db, migrations);
    return pending == 0 ? 0 : pending + 1;
  } catch (const std::exception&) {
    return 0;
  }
}

void Database::quickCheck() {
  // On a reader: the check reads every page, and would hold up the writer
  // connection's own reads (the library's change account) all that while.
  std::string verdict;
  try {
    verdict = read([this](Connection& db) {
      sqlite3* handle = db.raw().getHandle();
      // A non-zero answer ends the statement with SQLITE_INTERRUPT.
      sqlite3_progress_handler(
          handle, kCheckSteps, [](void* stop) { return static_cast<std::atomic<bool>*>(stop)->load() ? 1 : 0; },
          &checksInterrupted_);
      // The reader goes back to the others as it was.
      struct Unhook {
        sqlite3* handle;
        ~Unhook() { sqlite3_progress_handler(handle, 0, nullptr, nullptr); }
      } unhook{handle};
      auto check = db.query("PRAGMA quick_check(1)");
      return check.next() ? check.text("quick_check") : std::string("ok");
    });
  } catch (const SQLite::Exception& e) {
    if ((e.getErrorCode() & 0xff) == SQLITE_INTERRUPT && checksInterrupted_.load()) throw CheckInterruptedError();
    throw;
  }
  if (verdict == "ok") return;
  noteDamage(verdict);
  throw LibraryDamagedError(verdict);
}

std::optional<std::string> Database::damage() const {
  std::lock_guard lock(damageMutex_);
  return damage_;
}

void Database::noteIfDamage(const SQLite::Exception& e) {
  const int code = e.getErrorCode() & 0xff;
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) noteDamage(e.what());
}

void Database::noteFailure(const SQLite::Exception& e) {
  noteIfDamage(e);
  // A log that cannot grow on a full disk is copied into the file, where
  // its pages mostly are already: the log then starts over in the space it
  // has, and writes that change rows already there go through again,
  // before any space is freed. The checkpoint waits for no one. Until one
  // has copied the whole log, every commit asks for another: a log left to
  // grow takes all the space freed, and the file can then never take it
  // (a library on a small disk stayed full for good).
  if ((e.getErrorCode() & 0xff) == SQLITE_FULL) {
    noteFull();
    checkpointOwed_.store(true);
    askCheckpoint();
  }
}

void Database::noteFull() {
  freeWhenFull_.store(freeBytes(file_));
  full_.store(true);
}

bool Database::diskFull() const {
  if (!full_.load()) return false;
  const std::int64_t then = freeWhenFull_.load();
  if (then >= 0 && freeBytes(file_) >= then + kSpaceFreed) full_.store(false);
  return full_.load();
}

void Database::noteDamage(const std::string& description) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(damageMutex_);
    if (damage_) return;
    damage_ = description;
    handler = damageHandler_;
  }
  if (handler) handler(description);
}

void Database::setDamageHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(damageMutex_);
  damageHandler_ = std::move(handler);
}

void Database::refuseWrites() const {
  if (auto found = damage()) throw LibraryDamagedError(*found);
  if (readOnly_) throw LibraryReadOnlyError();
}

std::unique_ptr<Database> Database::inMemory(const std::vector<Migration>& migrations) {
  auto connection = std::make_unique<Connection>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  std::unique_ptr<Database> database(new Database({}, std::move(connection)));
  database->migrate(migrations);
  return database;
}

void Database::migrate(const std::vector<Migration>& migrations, const Steps& told, std::size_t first,
                       std::size_t steps) {
  std::lock_guard lock(writerMutex_);
  Connection& db = *writer_;
  db.execute(std::string("CREATE TABLE IF NOT EXISTS ") + kMigrationsTable + " (identifier TEXT NOT NULL PRIMARY KEY)");
  // The parents missing after one migration are those missing before the
  // next: each check of the whole library (a large one takes a second) is
  // made once.
  std::optional<std::set<std::string>> missing;
  std::size_t step = first;
  for (const Migration& migration : migrations) {
    // Foreign keys are tested once, at the end, by the check below, so a
    // body may rebuild tables in any order. A library may hold rows whose
    // parent went earlier (deleted by hand with foreign keys off): the
    // migration answers only for parents it made go missing and for rows it
    // pointed at a parent no other row missed before. Enforcement is off
    // for the whole transaction (it cannot change inside one), and on again
    // after it, also after a rollback.
    db.execute("PRAGMA foreign_keys = OFF");
    struct Enforce {
      Connection& db;
      ~Enforce() { db.raw().tryExec("PRAGMA foreign_keys = ON"); }
    } enforce{db};
    Transaction transaction(db, "BEGIN IMMEDIATE");
    {
      auto applied = db.query(std::string("SELECT COUNT(*) FROM ") + kMigrationsTable + " WHERE identifier = ?");
      applied.bind(migration.identifier);
      applied.next();
      if (applied.firstInteger() != 0) continue;  // rolls back the empty transaction
    }
    if (told) told(step++, steps);
    const std::set<std::string> missingBefore = missing ? std::move(*missing) : missingParents(db);
    missing.reset();
    migration.body(db);
    db.query(std::string("INSERT INTO ") + kMigrationsTable + " (identifier) VALUES (?)")
        .bind(migration.identifier)
        .run();
    std::set<std::string> missingAfter = missingParents(db);
    for (const std::string& parent : missingAfter) {
      if (!missingBefore.contains(parent)) throw MigrationError(migration.identifier);
    }
    transaction.commit();
    missing = std::move(missingAfter);
  }
}

Database::Transaction::Transaction(Connection& connection, const char* begin) : connection_(connection) {
  connection_.execute(begin);
}

Database::Transaction::~Transaction() {
  if (open_) connection_.raw().tryExec("ROLLBACK");
}

void Database::Transaction::commit() {
  connection_.execute("COMMIT");
  open_ = false;
}

Database::Lease::Lease(Database& database) : database_(database) {
  if (database_.file_.empty()) {
    writerLock_ = std::unique_lock(database_.writerMutex_);
    connection_ = database_.writer_.get();
    return;
  }
  std::unique_lock lock(database_.readersMutex_);
  database_.readerFreed_.wait(lock, [&] {
    return !database_.idleReaders_.empty() || database_.openReaders_ < kMaxReaders;
  });
  if (!database_.idleReaders_.empty()) {
    owned_ = std::move(database_.idleReaders_.back());
    database_.idleReaders_.pop_back();
  } else {
    ++database_.openReaders_;
    lock.unlock();
    try {
      owned_ = std::make_unique<Connection>(database_.readerName_, database_.readerFlags_);
    } catch (...) {
      lock.lock();
      --database_.openReaders_;
      database_.readerFreed_.notify_one();
      throw;
    }
  }
  connection_ = owned_.get();
}

Database::Lease::~Lease() {
  if (!owned_) return;
  std::lock_guard lock(database_.readersMutex_);
  database_.idleReaders_.push_back(std::move(owned_));
  database_.readerFreed_.notify_one();
}

}  // namespace velbro
