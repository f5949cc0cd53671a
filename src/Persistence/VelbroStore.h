// VelbroStore: the one object through which the application reaches its
// library database (documents, results, corrections and their history,
// templates, flows, the persistent job queue, the processing log and the
// export history).
//
// Every operation but the ...Later ones (handed to the library's writer
// thread, for callers that must not wait for the disk) is synchronous, and
// each runs in exactly one transaction: a
// write commits when the operation returns and rolls back when it throws,
// so after any exception the database is as it was before the call. Errors
// are those of the access layer (SQLite::Exception, RowDecodingError), of
// the JSON writers (ResultJSONError, TemplateJSONError) and of the file
// system (std::filesystem::filesystem_error); the store has none of its own.
// A stored JSON value that no longer decodes counts as absent (or is left
// out of a list), never as an error.
//
// Threads: one store is shared by the application model and the automation
// engine without a lock of its own. Writes run one at a time on the single
// writer connection, which makes enqueue's duplicate check and the job
// claim atomic; reads run on reader connections beside a running write and
// see the last commit. The store keeps no state between calls besides its
// database, its clock, on the writer connection a temporary account of
// which documents its writes touched, and the names of rows its reads left
// out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <array>
#include <map>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ExtractionEngine/Templates.h"
#include "Persistence/Database.h"
#include "Persistence/Records.h"
#include "Persistence/Timestamp.h"

namespace velbro {

// The library's folder cannot be written.
class LibraryFolderNotWritable : public std::runtime_error {
 public:
  explicit LibraryFolderNotWritable(const std::filesystem::path& folder)
      : std::runtime_error("the library folder " + folder.string() + " cannot be written") {}
};

class VelbroStore {
 public:
  // The library's file name inside its folder.
  static constexpr const char* kFileName = "velbro.sqlite";
  // The attempt limit the automation engine uses for extraction errors.
  static constexpr int kDefaultMaxAttempts = 3;

  // $VELBRO_LIBRARY_DIRECTORY/velbro.sqlite when the variable is set and not
  // empty (relative to the current directory), else
  // dataFolder()/velbro.sqlite. Missing folders are created with mode 0700.
  // The database file itself is not touched.
  static std::filesystem::path defaultURL();
  // The user's data folder, $XDG_DATA_HOME/Velbro (~/.local/share by
  // default), made private by preparePrivateFolder().
  static std::filesystem::path dataFolder();
  // The one way Velbro makes its private folders: missing folders of the
  // path are created with mode 0700, and the folder itself, when this user
  // owns it, is narrowed to 0700 (an older version made it 0755). Throws
  // std::filesystem::filesystem_error.
  static void preparePrivateFolder(const std::filesystem::path& folder);

  // Opens or creates the library file and applies pending migrations. A
  // file the user may not write (or that has no write permission at all),
  // or one in a folder that cannot be written, is opened read-only on
  // purpose: every write then throws LibraryReadOnlyError. A missing file
  // in a folder that cannot be written throws LibraryFolderNotWritable.
  // `told` hears of the steps of an update an older version's library takes
  // (see Database::open): a large one takes seconds.
  explicit VelbroStore(const std::filesystem::path& file, Clock clock = systemClock(),
                       const Database::Steps& told = {});
  // The steps opening `file` would take to update it; none when it opens
  // at once. Reads only; cheap.
  static std::size_t updateSteps(const std::filesystem::path& file);
  // A fresh in-memory library that vanishes with the store.
  static std::unique_ptr<VelbroStore> inMemory(Clock clock = systemClock());

  // Waits for the writes still posted: none is dropped.
  ~VelbroStore();
  VelbroStore(const VelbroStore&) = delete;
  VelbroStore& operator=(const VelbroStore&) = delete;

  // Waits until every write posted so far (the ...Later operations) has
  // ended.
  void finishWrites() { writer_->drain(); }

  // Runs SQLite's quick check over the whole library, which reads every
  // page (about 0.1 s for 10,000 documents, more on a busy machine, see
  // StoreBench: callers run it off the GUI thread); throws
  // LibraryDamagedError on a fault, CheckInterruptedError once stopped.
  void checkIntegrity() { writer_->quickCheck(); }
  // Stops the check under way, and every later one (see Database).
  void interruptChecks() { writer_->interruptChecks(); }
  // Whether the opening checked the library already, before the update it
  // took (an update that failed or was cut short opens no store).
  bool checkedAtOpen() const { return writer_->checkedAtOpen(); }
  // SQLite's description of the damage found so far, by the quick check or
  // by any statement (SQLITE_CORRUPT, SQLITE_NOTADB). Once damage is found
  // every write throws LibraryDamagedError and the file stays byte for byte.
  std::optional<std::string> damage() const { return writer_->damage(); }
  // Called once, on the thread that finds it, when damage is first found.
  void onDamage(std::function<void(const std::string&)> handler) { writer_->setDamageHandler(std::move(handler)); }
  bool isReadOnly() const { return writer_->isReadOnly(); }
  // Whether the library's disk is full (see Database::diskFull).
  bool diskFull() const { return writer_->diskFull(); }

  // The access layer, for the few callers that need SQL of their own (tests,
  // benchmarks, diagnostics).
  Database& writer() { return *writer_; }

  // ---- Documents and results ----

  // The document of `path` (exact text), or a new one with a fresh id. An
  // existing document is returned unchanged, whatever `source` says now.
  StoredDocument addDocument(const std::string& path, const std::string& source);
  std::optional<StoredDocument> document(const std::string& path);
  // Moves the document and renames its stored result; an unknown id changes
  // nothing, a stored result that no longer decodes is left byte for byte.
  void relocate(const std::string& documentID, const std::string& newPath);
  // A filing move in three steps, so that a kill at any point is mended at
  // the next start: the move is recorded before the file moves, and the new
  // path replaces the record in one transaction once it has.
  struct FilingMove {
    std::string documentID;
    std::string source;
    std::string destination;
  };
  void beginMove(const FilingMove& move);
  // Relocates the document to `placed` and forgets its move; an unknown id
  // changes nothing.
  void finishMove(const std::string& documentID, const std::string& placed);
  void forgetMove(const std::string& documentID);
  std::vector<FilingMove> unfinishedMoves();
  // Deletes the documents with their records, fields, corrections and
  // correction history, and drops the queued jobs of their paths; running
  // and finished jobs and processing-log rows stay.
  void removeDocuments(const std::vector<std::string>& documentIDs);
  // Replaces the document's record and all its field rows, and drops its
  // corrections made for other content. `mode` is an ExtractionMode text.
  void saveResult(const DocumentResult& result, const std::string& documentID, const std::string& mode);
  // saveResult() and finishJob() in one transaction: the result is saved
  // and its job done, or neither.
  void saveResultAndFinish(const DocumentResult& result, const std::string& documentID, const std::string& mode,
                           std::int64_t jobID);
  // The whole library, newest document first, from one snapshot.
  std::vector<FullLibraryEntry> entries();
  std::optional<FullLibraryEntry> entry(const std::string& documentID);
  // The same with compact results, as a library snapshot holds them.
  std::vector<LibraryEntry> compactEntries();
  // The same after default entries, as many as `roomAhead` gives for the
  // number read: room kept in front, made with the read rather than by
  // moving every entry after it.
  std::vector<LibraryEntry> compactEntries(const std::function<std::size_t(std::size_t)>& roomAhead);
  // The first `limit` entries of compactEntries(), in its order.
  std::vector<LibraryEntry> compactEntries(std::size_t limit);
  std::optional<LibraryEntry> compactEntry(const std::string& documentID);
  // What the library's counts show, as the entries of compactEntries() give
  // them, read from one snapshot without making the entries: a fraction of
  // the time for a large library. None for a library without record
  // summaries, where only the entries tell.
  struct LibraryCounts {
    // What the lists and their status filter tell apart of a document, one
    // bit each. To review: a result with a field needing attention without
    // a correction, no processing error, and not a later copy of identical
    // content. Verified: a
    // result with no such field and no processing error. A duplicate: one
    // of identical content with later copies. A record: a result without a
    // processing error.
    enum Kind : std::uint8_t { toReview = 1, verified = 2, duplicate = 4, record = 8 };
    static std::uint8_t kindOf(bool result, bool open, bool failed, bool laterCopy, bool duplicate);
    // Documents by source ("manual" or a flow's id), and of each by kind.
    std::map<std::string, std::array<std::int64_t, 16>> bySource;
    // The documents of `source` (of every source: none) of every kind of
    // `kinds`.
    std::int64_t count(const std::optional<std::string>& source = std::nullopt, std::uint8_t kinds = 0) const;
    friend bool operator==(const LibraryCounts&, const LibraryCounts&) = default;
  };
  std::optional<LibraryCounts> libraryCounts();
  // The entries of compactEntries() whose document came from `source` (a
  // flow's id, or "manual"), in its order.
  std::vector<LibraryEntry> compactEntriesFrom(const std::string& source);
  // The same entries handed to `each` in batches of at most `batchSize`, in
  // that order, so that a large flow's are never all held at once. The
  // documents are those of the call; each batch is read when its turn
  // comes, outside any read of the others, so that a slow `each` (writing
  // a file) holds no reader: a document removed meanwhile is left out, and
  // one changed meanwhile is given as it is then.
  void compactEntriesFrom(const std::string& source, std::size_t batchSize,
                          const std::function<void(std::vector<LibraryEntry>&)>& each);

  // Where the library stood at a read, so that a later read can take only
  // what was written since. Writes through this store are told by document;
  // a write from elsewhere (another process) makes the changes unknown.
  struct LibraryMark {
    std::int64_t change = 0;
    std::int64_t dataVersion = 0;
  };
  struct LibraryChanges {
    LibraryMark mark;                 // for the next read
    std::vector<std::string> order;   // every document id, in the order of entries()
    bool sameOrder = false;           // no document came, went or moved: `order` is left empty
    std::vector<std::string> changed; // added, written, corrected or removed since the mark
    std::vector<LibraryEntry> entries;  // those of `changed` still held
  };
  // The mark to take before a full read of entries(); none when this store
  // keeps no account of its writes (read-only).
  std::optional<LibraryMark> libraryMark();
  // What changed since `since`, from one snapshot; none when that is not
  // known, and then entries() is the read to make.
  std::optional<LibraryChanges> changesSince(const LibraryMark& since);
  // The rows that reads of lists left out since the last call, because
  // they do not decode (a cell edited by hand): each the decoding error
  // with the row's name. The rest of each list is read as usual.
  std::vector<std::string> takeLeftOutRows();
  // The oldest other document with this content hash (by addedAt, then id).
  std::optional<StoredDocument> duplicate(const std::string& documentID, const std::string& contentHash);

  // ---- Job queue ----

  // A new queued job, or none while the path has a queued or running job.
  std::optional<ExtractionJob> enqueue(const std::string& path, const std::optional<std::string>& flowID = {},
                                       const std::optional<Timestamp>& notBefore = {});
  // enqueue() of each path with its flow (none: the user's own), all in one
  // transaction: a write that fails (a full disk) queues none of them. The
  // number of jobs made.
  std::size_t enqueueAll(const std::vector<std::pair<std::string, std::optional<std::string>>>& jobs);
  // addDocument() and enqueue() without a flow in one transaction: a write
  // that fails (a full disk) leaves neither the document nor its job.
  StoredDocument addDocumentAndEnqueue(const std::string& path, const std::string& source);
  // Marks the oldest due job (notBefore absent or <= now) running, counts
  // the attempt and returns it.
  std::optional<ExtractionJob> claimNextJob(Timestamp now);
  void finishJob(std::int64_t jobID);
  // Back to the queue `seconds` from now without counting the attempt.
  void deferJob(std::int64_t jobID, double seconds);
  // Queued again after 5 × 4^(attempts − 1) seconds, or failed for good once
  // attempts reached maxAttempts. An unknown id, or a job already done,
  // changes nothing: a finished job is never extracted again.
  void failJob(std::int64_t jobID, const std::string& error, int maxAttempts);
  // Puts running jobs back in the queue and returns how many; the
  // interrupted run still counts as an attempt.
  int recoverInterruptedJobs();
  // Queued (due or not) and running jobs.
  std::int64_t pendingJobCount();
  // Whether a job of the flow other than `jobID` is queued (due or not) or
  // running. Stops at the first one, so it costs little however long the
  // queue is.
  bool hasPendingJobs(const std::string& flowID, std::int64_t jobID);
  // The paths of those jobs.
  std::set<std::string> queuedPaths();

  // ---- Corrections ----

  // Sets (value) or removes (none) the user's value of one field, and always
  // appends a history row with the value it replaced. Throws the foreign-key
  // error for an unknown document, writing nothing.
  void setCorrection(const std::string& documentID, FieldKey field, const std::optional<std::string>& value,
                     const std::optional<Evidence>& evidence = {});
  // The same on the library's writer thread, after every write asked before
  // it: returns at once, and `done` gets the error that ended the write (none
  // once it committed), on that thread. Throws at once, writing nothing, when
  // the library takes no writes (damaged, read-only).
  void setCorrectionLater(const std::string& documentID, FieldKey field, const std::optional<std::string>& value,
                          const std::optional<Evidence>& evidence, Database::Done done);
  // The fields whose corrections a save of a result of `contentHash` keeps
  // (see saveResult): what the user settled of that content.
  std::set<FieldKey> correctedFields(const std::string& documentID, const std::optional<std::string>& contentHash);

  // ---- Templates, flows and logs ----

  // Most recently saved first; rows that no longer decode are left out.
  std::vector<TemplateDefinition> userTemplates();
  void saveTemplate(const TemplateDefinition& definition);
  void deleteTemplate(const std::string& id);
  // Oldest first, enabled or not.
  std::vector<Flow> flows();
  // Updates the flow in place (its queued jobs survive) or inserts it.
  void saveFlow(const Flow& flow);
  // Deletes the flow and, by cascade, all its jobs; its documents and
  // processing-log rows stay.
  void deleteFlow(const std::string& id);
  void log(const FlowExecution& execution);
  // Newest first, at most `limit`.
  std::vector<FlowExecution> executions(std::int64_t limit);
  void logExport(const std::string& path, const std::string& format, std::int64_t count);
  std::vector<ExportHistoryEntry> exportHistory(std::int64_t limit);

 private:
  VelbroStore(std::unique_ptr<Database> writer, Clock clock);
  void keepChangeLog();
  // The bodies of addDocument() and enqueue(), inside a write.
  StoredDocument addDocumentIn(Connection& db, const std::string& path, const std::string& source);
  std::optional<ExtractionJob> enqueueIn(Connection& db, const std::string& path,
                                         const std::optional<std::string>& flowID,
                                         const std::optional<Timestamp>& notBefore);
  static void finishJobIn(Connection& db, std::int64_t jobID, Timestamp now);
  // The write of setCorrection(), owning what it writes.
  Database::Posted correctionWrite(const std::string& documentID, FieldKey field,
                                   const std::optional<std::string>& value, const std::optional<Evidence>& evidence);
  template <class Result>
  std::optional<BasicLibraryEntry<Result>> readEntry(const std::string& documentID);
  // Notes the rows a read left out, for takeLeftOutRows().
  template <class Rows>
  Rows leaveOut(Rows rows) {
    if (!rows.leftOut.empty()) {
      std::lock_guard lock(leftOutMutex_);
      leftOut_.insert(rows.leftOut.begin(), rows.leftOut.end());
    }
    return rows;
  }

  const std::unique_ptr<Database> writer_;
  const Clock clock_;
  bool changeLog_ = false;  // set once in the constructor
  bool summaries_ = false;  // the library keeps record summaries; set once in the constructor
  std::mutex leftOutMutex_;
  std::set<std::string> leftOut_;
};

}  // namespace velbro
