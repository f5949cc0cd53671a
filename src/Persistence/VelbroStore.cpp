#include "Persistence/VelbroStore.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <type_traits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "ExtractionEngine/DuplicateDetector.h"
#include "Persistence/RecordSummaries.h"
#include "Persistence/Schema.h"
#include "VelbroCore/ResultJSON.h"

namespace velbro {

namespace {

namespace fs = std::filesystem;

// Creates each missing folder of `directory` with mode 0700: the library
// holds invoices, IBANs and tax IDs. Existing folders keep their mode.
void createPrivateDirectories(const fs::path& directory) {
  fs::path current;
  for (const fs::path& part : directory) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
      throw fs::filesystem_error("cannot create the library folder", current,
                                 std::error_code(errno, std::generic_category()));
  }
  if (!fs::is_directory(directory))
    throw fs::filesystem_error("the library folder is not a directory", directory,
                               std::make_error_code(std::errc::not_a_directory));
}

const char* kDocumentColumns = R"("id", "path", "fileName", "format", "contentHash", "source", "addedAt")";

void insertDocument(Connection& db, const StoredDocument& d) {
  db.query(std::string("INSERT INTO documents (") + kDocumentColumns + ") VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bind(d.id, d.path, d.fileName, d.format, d.contentHash, d.source, d.addedAt)
      .run();
}

std::optional<StoredDocument> fetchDocument(Connection& db, const std::string& sql, const std::string& key) {
  auto row = db.query(sql, StoredDocument::databaseTableName);
  row.bind(key);
  if (!row.next()) return std::nullopt;
  return StoredDocument::fromRow(row);
}

// The whole result, or its compact form without building the whole.
template <class Result>
std::optional<Result> decodedResult(const StoredRecord& record) {
  try {
    if constexpr (std::is_same_v<Result, CompactResult>)
      return decodeCompactResult(record.resultJSON);
    else
      return record.result();
  } catch (const ResultJSONError&) {
    return std::nullopt;  // damaged JSON counts as no result
  }
}

template <class Result>
std::vector<std::optional<Result>> decodeAll(const std::vector<const StoredRecord*>& records) {
  std::vector<std::optional<Result>> results(records.size());
  inSlices(records.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      if (records[i]) results[i] = decodedResult<Result>(*records[i]);
  });
  return results;
}

// One entry from its document, its record's mode (if it has a record) with
// the decoded result, and its corrections in fetch order. Unknown field
// texts are skipped; damaged evidence JSON drops only that evidence.
template <class Result>
BasicLibraryEntry<Result> assemble(StoredDocument document, const std::string* mode, std::optional<Result> result,
                                   const std::vector<StoredCorrection>* corrections) {
  BasicLibraryEntry<Result> entry{.document = std::move(document), .corrections = {}};
  if (corrections) {
    for (const StoredCorrection& correction : *corrections) {
      auto key = fieldKeyFromRaw(correction.field);
      if (!key) continue;
      entry.corrections[*key] = correction.value;
      std::optional<Evidence> evidence;
      if (correction.evidenceJSON) {
        try {
          evidence = decodeEvidence(*correction.evidenceJSON);
        } catch (const ResultJSONError&) {
        }
      }
      if (evidence)
        entry.correctionEvidence[*key] = std::move(*evidence);
      else
        entry.correctionEvidence.erase(*key);
    }
  }
  if (mode) {
    entry.mode = *mode;
    entry.result = std::move(result);
  }
  return entry;
}

}  // namespace

fs::path VelbroStore::dataFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (dataHome && *dataHome && fs::path(dataHome).is_absolute()) {
    base = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
      throw fs::filesystem_error("no home folder for the library", std::make_error_code(std::errc::no_such_file_or_directory));
    base = fs::path(home) / ".local" / "share";
  }
  const fs::path folder = base / "Velbro";
  preparePrivateFolder(folder);
  return folder;
}

void VelbroStore::preparePrivateFolder(const fs::path& folder) {
  createPrivateDirectories(folder);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
      (info.st_mode & 077) != 0)
    ::chmod(folder.c_str(), info.st_mode & 0700);
}

fs::path VelbroStore::defaultURL() {
  const char* override = std::getenv("VELBRO_LIBRARY_DIRECTORY");
  if (override && *override) {
    const fs::path directory = fs::absolute(override);
    createPrivateDirectories(directory);
    return directory / kFileName;
  }
  return dataFolder() / kFileName;
}

VelbroStore::VelbroStore(std::unique_ptr<Database> writer, Clock clock)
    : writer_(std::move(writer)), clock_(std::move(clock)) {
  summaries_ = writer_->readOnWriter([](Connection& db) { return holdsRecordSummaries(db); });
  keepChangeLog();
}

namespace {

// The documents whose rows in these tables a write touched, each with the
// number of the last change, and the number of the last change that may
// have moved a document in the library's order: temporary, so the file
// stays as it is and only this connection's writes count.
constexpr const char* kChangeTable = R"sql(
CREATE TEMP TABLE "velbro_changes" ("documentID" TEXT NOT NULL PRIMARY KEY, "seq" INTEGER NOT NULL);
CREATE INDEX temp."velbro_changes_on_seq" ON "velbro_changes"("seq");
CREATE TEMP TABLE "velbro_change_count" ("n" INTEGER NOT NULL, "reordered" INTEGER NOT NULL);
INSERT INTO temp."velbro_change_count" VALUES (0, 0);
)sql";

std::string changeTriggers() {
  const std::pair<const char*, const char*> tables[] = {
      {"documents", "id"}, {"extracted_records", "documentID"}, {"corrections", "documentID"}};
  const std::pair<const char*, std::vector<const char*>> events[] = {
      {"INSERT", {"NEW"}}, {"UPDATE", {"NEW", "OLD"}}, {"DELETE", {"OLD"}}};
  std::string sql;
  for (const auto& [table, column] : tables) {
    for (const auto& [event, rows] : events) {
      sql += std::string("CREATE TEMP TRIGGER \"velbro_") + table + "_" + event + "\" AFTER " + event + " ON \"" +
             table + "\" BEGIN\n";
      // The number from a counter, never from the rows, which the delete
      // may just have lowered; a delete, then an insert, because the
      // conflict clause of the statement that fires a trigger would
      // override one given here.
      for (const char* row : rows) {
        const std::string id = std::string(row) + "." + column;
        sql += "  UPDATE velbro_change_count SET n = n + 1;\n";
        sql += "  DELETE FROM velbro_changes WHERE documentID = " + id + ";\n";
        sql += "  INSERT INTO velbro_changes (documentID, seq) SELECT " + id + ", n FROM velbro_change_count;\n";
      }
      // A document comes, goes, or changes what the order reads.
      if (std::string_view(table) == "documents") {
        sql += "  UPDATE velbro_change_count SET reordered = n";
        sql += std::string_view(event) == "UPDATE" ? " WHERE OLD.id IS NOT NEW.id OR OLD.addedAt IS NOT NEW.addedAt;\n" : ";\n";
      }
      sql += "END;\n";
    }
  }
  return sql;
}

}  // namespace

void VelbroStore::keepChangeLog() {
  if (writer_->isReadOnly()) return;
  try {
    writer_->write([](Connection& db) {
      db.execute(kChangeTable);
      db.execute(changeTriggers());
    });
    changeLog_ = true;
  } catch (const std::exception&) {
    // Without the account every read is a full one.
  }
}

namespace {

// Write access as the user sees it: also a file or folder without any write
// permission counts as not writable, for processes (root) that would pass
// access() regardless.
bool writable(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return true;  // missing: created later
  return (info.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::unique_ptr<Database> openLibrary(const fs::path& file, const Database::Steps& told) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code missing;
  const bool exists = fs::exists(file, missing);
  if (!writable(folder)) {
    // Nothing to read, and nowhere to make the file.
    if (!exists) throw LibraryFolderNotWritable(folder);
    return Database::open(file, Schema::migrator(), Database::Access::readOnlyFolder);
  }
  const bool readOnly = exists && !writable(file);
  return Database::open(file, Schema::migrator(),
                        readOnly ? Database::Access::readOnly : Database::Access::readWrite, told);
}

}  // namespace

VelbroStore::~VelbroStore() {
  // Posted writes call the clock; they end before it goes.
  writer_->drain();
}

VelbroStore::VelbroStore(const fs::path& file, Clock clock, const Database::Steps& told)
    : VelbroStore(openLibrary(file, told), std::move(clock)) {}

std::size_t VelbroStore::updateSteps(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // A library that cannot be written is not updated: it fails to open.
  if (!writable(folder) || !writable(file)) return 0;
  return Database::updateSteps(file, Schema::migrator());
}

std::unique_ptr<VelbroStore> VelbroStore::inMemory(Clock clock) {
  return std::unique_ptr<VelbroStore>(new VelbroStore(Database::inMemory(Schema::migrator()), std::move(clock)));
}

StoredDocument VelbroStore::addDocumentIn(Connection& db, const std::string& path, const std::string& source) {
  if (auto existing = fetchDocument(db, "SELECT * FROM documents WHERE path = ?", path)) return *existing;
  StoredDocument document(path, source, clock_());
  insertDocument(db, document);
  return document;
}

StoredDocument VelbroStore::addDocument(const std::string& path, const std::string& source) {
  return writer_->write([&](Connection& db) { return addDocumentIn(db, path, source); });
}

std::optional<StoredDocument> VelbroStore::document(const std::string& path) {
  return writer_->read([&](Connection& db) { return fetchDocument(db, "SELECT * FROM documents WHERE path = ?", path); });
}

namespace {

void relocateIn(Connection& db, const std::string& documentID, const std::string& newPath) {
  if (!fetchDocument(db, "SELECT * FROM documents WHERE id = ?", documentID)) return;
  std::string fileName = lastPathComponent(newPath);
  db.query("UPDATE documents SET path = ?, fileName = ? WHERE id = ?").bind(newPath, fileName, documentID).run();
  std::optional<StoredRecord> record;
  {
    auto row = db.query("SELECT * FROM extracted_records WHERE documentID = ?", StoredRecord::databaseTableName);
    row.bind(documentID);
    if (row.next()) record = StoredRecord::fromRow(row);
  }
  if (!record) return;
  auto result = decodedResult<DocumentResult>(*record);
  if (!result) return;  // left byte for byte
  result->fileName = fileName;
  std::string json = encodeDocumentResult(*result);
  db.query("UPDATE extracted_records SET resultJSON = ? WHERE documentID = ?").bind(blob(json), documentID).run();
  writeRecordSummary(db, documentID, record->mode, summarizeResult(json));
}

}  // namespace

void VelbroStore::relocate(const std::string& documentID, const std::string& newPath) {
  writer_->write([&](Connection& db) { relocateIn(db, documentID, newPath); });
}

void VelbroStore::beginMove(const FilingMove& move) {
  writer_->write([&](Connection& db) {
    db.query("INSERT OR REPLACE INTO filing_moves (documentID, source, destination) VALUES (?, ?, ?)")
        .bind(move.documentID, move.source, move.destination)
        .run();
  });
}

void VelbroStore::finishMove(const std::string& documentID, const std::string& placed) {
  writer_->write([&](Connection& db) {
    relocateIn(db, documentID, placed);
    db.query("DELETE FROM filing_moves WHERE documentID = ?").bind(documentID).run();
  });
}

void VelbroStore::forgetMove(const std::string& documentID) {
  writer_->write(
      [&](Connection& db) { db.query("DELETE FROM filing_moves WHERE documentID = ?").bind(documentID).run(); });
}

std::vector<VelbroStore::FilingMove> VelbroStore::unfinishedMoves() {
  return writer_->read([](Connection& db) {
    std::vector<FilingMove> moves;
    auto row = db.query("SELECT documentID, source, destination FROM filing_moves ORDER BY documentID");
    while (row.next()) moves.push_back({row.text("documentID"), row.text("source"), row.text("destination")});
    return moves;
  });
}

void VelbroStore::removeDocuments(const std::vector<std::string>& documentIDs) {
  // All ids travel as one bound JSON array: nothing of them enters the SQL text.
  std::string ids = nlohmann::json(documentIDs).dump();
  writer_->write([&](Connection& db) {
    // A queued job would record the removed file again when it runs; a
    // running one finishes on its own and finished ones are history.
    db.query(
          "DELETE FROM extraction_jobs WHERE state = 'queued' AND path IN"
          " (SELECT path FROM documents WHERE id IN (SELECT value FROM json_each(?)))")
        .bind(ids)
        .run();
    db.query("DELETE FROM documents WHERE id IN (SELECT value FROM json_each(?))").bind(ids).run();
  });
}

namespace {

// A result as saveResult() writes it, encoded before the transaction so
// the writer is held only for the rows.
struct EncodedResult {
  explicit EncodedResult(const DocumentResult& result)
      : result(result), json(encodeDocumentResult(result)), summary(summarizeResult(json)) {
    evidence.reserve(result.fields.size());
    for (const FieldResult& field : result.fields)
      evidence.push_back(field.evidence ? std::optional(encodeEvidence(*field.evidence)) : std::nullopt);
    if (result.templateVersion) templateVersion = *result.templateVersion;
  }
  const DocumentResult& result;
  std::string json;
  std::optional<std::string> summary;
  std::vector<std::optional<std::string>> evidence;
  std::optional<std::string> format{std::string(rawValue(result.format))};
  std::optional<std::int64_t> templateVersion;
};

void saveResultIn(Connection& db, const EncodedResult& encoded, const std::string& documentID, const std::string& mode,
                  Timestamp now) {
  const DocumentResult& result = encoded.result;
  db.query("UPDATE documents SET format = ?, contentHash = ? WHERE id = ?")
      .bind(encoded.format, result.contentHash, documentID)
      .run();
  db.query(
        R"(INSERT INTO extracted_records ("documentID", "mode", "templateID", "templateVersion", "processingError", "resultJSON", "extractedAt"))"
        " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(documentID) DO UPDATE SET mode = excluded.mode,"
        " templateID = excluded.templateID, templateVersion = excluded.templateVersion,"
        " processingError = excluded.processingError, resultJSON = excluded.resultJSON,"
        " extractedAt = excluded.extractedAt")
      .bind(documentID, mode, result.templateID, encoded.templateVersion, result.processingError, blob(encoded.json),
            now)
      .run();
  writeRecordSummary(db, documentID, mode, encoded.summary);
  db.query("DELETE FROM extracted_fields WHERE documentID = ?").bind(documentID).run();
  for (std::size_t i = 0; i < result.fields.size(); ++i) {
    const FieldResult& field = result.fields[i];
    // A missing field has no value, whatever the result carries.
    std::optional<std::string> value = field.status == FieldStatus::missing ? std::nullopt : field.value;
    std::optional<std::string> method;
    if (field.method) method = std::string(rawValue(*field.method));
    auto insert = db.query(
        R"(INSERT INTO extracted_fields ("documentID", "field", "value", "status", "method", "evidenceJSON"))"
        " VALUES (?, ?, ?, ?, ?, ?)");
    std::optional<BlobRef> evidenceJSON;
    if (encoded.evidence[i]) evidenceJSON.emplace(blob(*encoded.evidence[i]));
    insert.bind(documentID, rawValue(field.field), value, rawValue(field.status), method, evidenceJSON).run();
  }
  // SQL inequality: corrections without a hash survive every save.
  if (result.contentHash)
    db.query("DELETE FROM corrections WHERE documentID = ? AND contentHash <> ?")
        .bind(documentID, *result.contentHash)
        .run();
}

}  // namespace

void VelbroStore::saveResult(const DocumentResult& result, const std::string& documentID, const std::string& mode) {
  const EncodedResult encoded(result);
  writer_->write([&](Connection& db) { saveResultIn(db, encoded, documentID, mode, clock_()); });
}

void VelbroStore::saveResultAndFinish(const DocumentResult& result, const std::string& documentID,
                                      const std::string& mode, std::int64_t jobID) {
  const EncodedResult encoded(result);
  writer_->write([&](Connection& db) {
    const Timestamp now = clock_();
    saveResultIn(db, encoded, documentID, mode, now);
    finishJobIn(db, jobID, now);
  });
}

namespace {

// A record as its summary keeps it.
struct Summary {
  std::string mode;
  std::optional<CompactResult> result;  // none: the record's JSON does not decode
};

// The rows of some library documents, read in one transaction and decoded
// after it.
struct EntryRows {
  std::vector<StoredDocument> documents;
  // In a compact read of a library that keeps summaries, one per document:
  // its record's summary, when it has one that decodes.
  std::vector<std::optional<Summary>> summaries;
  // The records of the documents without a summary.
  std::unordered_map<std::string, StoredRecord> records;
  std::unordered_map<std::string, std::vector<StoredCorrection>> corrections;
  // Rows that do not decode, named; what they held is not in the rows above.
  std::vector<std::string> leftOut;
};

// The library's order: newest first.
constexpr const char* kLibraryOrder = " ORDER BY addedAt DESC";

// Narrows a query to the documents whose ids are the JSON array bound to it.
constexpr const char* kInIDs = " IN (SELECT value FROM json_each(?))";

// Asks for the pages of a large block to be made in large pages where the
// system lets a program ask: a large library's entries take tens of
// megabytes, and a machine whose page faults are slow (a virtual one)
// spent most of their making in faults of one small page each.
void inLargePages(void* block, std::size_t size) {
  constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Room for `size` elements of `values`, in large pages (inLargePages).
template <class T>
void reserveInLargePages(std::vector<T>& values, std::size_t size) {
  values.reserve(size);
  inLargePages(values.data(), values.capacity() * sizeof(T));
}

// The documents of `row` in its order, rows that do not decode named in
// `rows.leftOut`. Those of a whole read (`all`) are decoded a batch at a
// time on a few threads while the next batch is fetched, each straight
// into its place.
void fetchDocuments(Connection& db, Query& row, bool all, EntryRows& rows) {
  std::size_t count = 0;
  if (all) {
    auto counted = db.query("SELECT COUNT(*) FROM documents");
    counted.next();
    count = static_cast<std::size_t>(std::max<std::int64_t>(0, counted.firstInteger()));
  }
  constexpr std::size_t kBatchRows = 512;
  if (count < 2 * kBatchRows) {
    rows.documents.reserve(count);
    while (row.next()) {
      if (auto document = decodedOrNamed<StoredDocument>(row, rows.leftOut)) rows.documents.push_back(std::move(*document));
    }
    return;
  }
  static const std::vector<std::string_view> columns{"id", "path", "fileName", "format", "contentHash", "source", "addedAt"};
  static const std::string table = StoredDocument::databaseTableName;
  struct Batch {
    std::size_t first = 0;
    CopiedRows copied;
    std::vector<std::string> leftOut;
  };
  reserveInLargePages(rows.documents, count);
  rows.documents.resize(count);
  std::vector<char> decoded(count);
  std::vector<Batch> done;
  std::mutex doneMutex;
  BatchWork<Batch> decoding(
      [&](Batch& batch) {
        for (std::size_t i = 0; i < batch.copied.size(); ++i) {
          CopiedRows::Row copied = batch.copied.row(i);
          if (auto document = decodedOrNamed<StoredDocument>(copied, batch.leftOut)) {
            rows.documents[batch.first + i] = std::move(*document);
            decoded[batch.first + i] = 1;
          }
        }
        if (batch.leftOut.empty()) return;
        std::lock_guard lock(doneMutex);
        done.push_back(Batch{batch.first, {}, std::move(batch.leftOut)});
      },
      3);
  Batch batch{0, CopiedRows(&columns, &table), {}};
  std::size_t fetched = 0;
  while (row.next()) {
    // One transaction: the count holds.
    if (fetched == count) throw std::runtime_error("the library's documents changed while they were read");
    batch.copied.add(row);
    ++fetched;
    if (batch.copied.size() == kBatchRows) decoding.add(std::exchange(batch, Batch{fetched, CopiedRows(&columns, &table), {}}));
  }
  if (batch.copied.size() > 0) decoding.add(std::move(batch));
  decoding.finish();
  // Those that did not decode, named in their order, leave no gap.
  std::sort(done.begin(), done.end(), [](const Batch& a, const Batch& b) { return a.first < b.first; });
  for (Batch& named : done)
    rows.leftOut.insert(rows.leftOut.end(), std::make_move_iterator(named.leftOut.begin()),
                        std::make_move_iterator(named.leftOut.end()));
  rows.documents.resize(fetched);
  if (std::find(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(fetched), 0) !=
      decoded.begin() + static_cast<std::ptrdiff_t>(fetched)) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < fetched; ++i)
      if (decoded[i]) rows.documents[kept++] = std::move(rows.documents[i]);
    rows.documents.resize(kept);
  }
}

// `where` narrows each table to some documents (its one parameter bound to
// `ids`), or is empty for all of them. With `summaries` (a compact read of
// a library that keeps them) records are read only where no summary stands.
EntryRows fetchEntryRows(Connection& db, const std::string& where, const std::string& ids, bool summaries) {
  EntryRows rows;
  {
    auto row = db.query("SELECT * FROM documents" + (where.empty() ? "" : " WHERE id" + where) + kLibraryOrder,
                        StoredDocument::databaseTableName);
    if (!where.empty()) row.bind(ids);
    fetchDocuments(db, row, where.empty(), rows);
  }
  if (summaries) {
    // Each summary decoded as it is fetched, straight from the row, into
    // its document's place: no copies in between to leave the kept results
    // scattered among freed ones.
    std::unordered_map<std::string_view, std::size_t> place;
    place.reserve(rows.documents.size());
    for (std::size_t i = 0; i < rows.documents.size(); ++i) place.emplace(rows.documents[i].id, i);
    reserveInLargePages(rows.summaries, rows.documents.size());
    rows.summaries.resize(rows.documents.size());
    // Summaries are decoded a batch at a time on a few threads while the
    // next batch is fetched, each straight into its document's place:
    // decoding is most of a large library's read, and one buffer of all
    // their bytes cost more in its growth than the fetch.
    struct Coded {
      std::size_t place, begin, size;
    };
    struct Batch {
      std::string bytes;
      std::vector<Coded> coded;
    };
    constexpr std::size_t kBatchRows = 512;
    BatchWork<Batch> decoding(
        [&rows](Batch& batch) {
          for (const Coded& coded : batch.coded) {
            auto result = decodeSummary(std::string_view(batch.bytes).substr(coded.begin, coded.size));
            // None: read from the record instead.
            if (result)
              rows.summaries[coded.place]->result = std::move(*result);
            else
              rows.summaries[coded.place].reset();
          }
        },
        rows.documents.size() < 2 * kBatchRows ? 0 : 3);
    Batch batch;
    {
      auto row = db.query("SELECT documentID, mode, summary FROM record_summaries" +
                              (where.empty() ? "" : " WHERE documentID" + where),
                          "record_summaries");
      if (!where.empty()) row.bind(ids);
      while (row.next()) {
        auto at = place.find(row.optView("documentID").value_or(std::string_view()));
        if (at == place.end()) continue;
        rows.summaries[at->second] = Summary{row.text("mode"), std::nullopt};
        if (auto summary = row.optView("summary")) {
          batch.coded.push_back({at->second, batch.bytes.size(), summary->size()});
          batch.bytes.append(*summary);
          if (batch.coded.size() == kBatchRows) decoding.add(std::exchange(batch, Batch()));
        }
      }
    }
    if (!batch.coded.empty()) decoding.add(std::move(batch));
    decoding.finish();
  }
  std::string recordsWhere = where;
  std::string recordIDs = ids;
  if (summaries) {
    std::vector<std::string> unsummarized;
    for (std::size_t i = 0; i < rows.documents.size(); ++i)
      if (!rows.summaries[i]) unsummarized.push_back(rows.documents[i].id);
    recordsWhere = kInIDs;
    recordIDs = unsummarized.empty() ? "[]" : nlohmann::json(unsummarized).dump();
  }
  if (recordIDs != "[]") {
    auto row = db.query("SELECT * FROM extracted_records" + (recordsWhere.empty() ? "" : " WHERE documentID" + recordsWhere),
                        StoredRecord::databaseTableName);
    if (!recordsWhere.empty()) row.bind(recordIDs);
    while (row.next()) {
      std::optional<StoredRecord> record = decodedOrNamed<StoredRecord>(row, rows.leftOut, &db);
      if (!record) continue;
      std::string key = record->documentID;
      rows.records.emplace(std::move(key), std::move(*record));
    }
  }
  {
    auto row = db.query("SELECT * FROM corrections" + (where.empty() ? "" : " WHERE documentID" + where),
                        StoredCorrection::databaseTableName);
    if (!where.empty()) row.bind(ids);
    while (row.next()) {
      std::optional<StoredCorrection> correction = decodedOrNamed<StoredCorrection>(row, rows.leftOut, &db);
      if (correction) rows.corrections[correction->documentID].push_back(std::move(*correction));
    }
  }
  return rows;
}

// `roomAhead`: how many default entries go first, given how many are read.
template <class Result>
std::vector<BasicLibraryEntry<Result>> assembleAll(EntryRows rows,
                                                   const std::function<std::size_t(std::size_t)>& roomAhead = {}) {
  std::vector<StoredDocument>& documents = rows.documents;
  std::vector<const StoredRecord*> recordOf;
  recordOf.reserve(documents.size());
  for (const StoredDocument& document : documents) {
    auto record = rows.records.find(document.id);
    recordOf.push_back(record == rows.records.end() ? nullptr : &record->second);
  }
  std::vector<std::optional<Result>> results = decodeAll<Result>(recordOf);
  // Each entry made in its place, a slice of them per thread: the whole
  // of a large library is made at once.
  std::vector<BasicLibraryEntry<Result>> entries;
  const std::size_t ahead = roomAhead ? roomAhead(documents.size()) : 0;
  reserveInLargePages(entries, ahead + documents.size());
  entries.resize(ahead + documents.size());
  inSlices(documents.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      auto correction = rows.corrections.find(documents[i].id);
      const std::vector<StoredCorrection>* corrections =
          correction == rows.corrections.end() ? nullptr : &correction->second;
      BasicLibraryEntry<Result>& entry = entries[ahead + i];
      if constexpr (std::is_same_v<Result, CompactResult>) {
        if (i < rows.summaries.size() && rows.summaries[i]) {
          std::optional<Summary>& summary = rows.summaries[i];
          entry = assemble(std::move(documents[i]), &summary->mode, std::move(summary->result), corrections);
          continue;
        }
      }
      entry = assemble(std::move(documents[i]), recordOf[i] ? &recordOf[i]->mode : nullptr, std::move(results[i]),
                       corrections);
    }
  });
  return entries;
}

std::int64_t dataVersion(Connection& db) {
  auto row = db.query("PRAGMA data_version");
  row.next();
  return row.firstInteger();
}

std::int64_t lastChange(Connection& db) {
  auto row = db.query("SELECT n FROM temp.velbro_change_count");
  row.next();
  return row.firstInteger();
}

}  // namespace

std::vector<std::string> VelbroStore::takeLeftOutRows() {
  std::lock_guard lock(leftOutMutex_);
  std::vector<std::string> rows(leftOut_.begin(), leftOut_.end());
  leftOut_.clear();
  return rows;
}

std::uint8_t VelbroStore::LibraryCounts::kindOf(bool result, bool open, bool failed, bool laterCopy, bool duplicate) {
  if (!result) return 0;
  std::uint8_t kind = 0;
  // One that could not be read (a password-protected file) has nothing to
  // review: it counts as not processed.
  if (open && !laterCopy && !failed) kind |= toReview;
  if (!open && !failed) kind |= verified;
  if (duplicate) kind |= LibraryCounts::duplicate;
  if (!failed) kind |= record;
  return kind;
}

std::int64_t VelbroStore::LibraryCounts::count(const std::optional<std::string>& source, std::uint8_t kinds) const {
  std::int64_t n = 0;
  for (const auto& [from, byKind] : bySource) {
    if (source && from != *source) continue;
    for (std::size_t kind = 0; kind < byKind.size(); ++kind)
      if ((kind & kinds) == kinds) n += byKind[kind];
  }
  return n;
}

std::optional<VelbroStore::LibraryCounts> VelbroStore::libraryCounts() {
  if (!summaries_) return std::nullopt;
  struct Counted {
    std::string id;
    std::string source;
    Timestamp addedAt;
    std::optional<SummaryFacts> result;
    std::uint32_t corrected = 0;
  };
  return writer_->read([&](Connection& db) {
    std::vector<Counted> documents;
    {
      auto row = db.query("SELECT id, source, addedAt FROM documents", StoredDocument::databaseTableName);
      while (row.next()) {
        try {
          documents.push_back({row.text("id"), row.text("source"), row.time("addedAt"), std::nullopt, 0});
        } catch (const RowDecodingError&) {
          // Left out of the entries too.
        }
      }
    }
    std::unordered_map<std::string_view, std::size_t> place;
    place.reserve(documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) place.emplace(documents[i].id, i);
    std::vector<bool> summarized(documents.size());
    {
      auto row = db.query("SELECT documentID, summary FROM record_summaries", "record_summaries");
      while (row.next()) {
        auto at = place.find(row.optView("documentID").value_or(std::string_view()));
        if (at == place.end()) continue;
        // A summary without bytes stands for a result that does not decode.
        if (auto bytes = row.optView("summary")) {
          documents[at->second].result = summaryFacts(*bytes);
          summarized[at->second] = documents[at->second].result.has_value();
        } else {
          summarized[at->second] = true;
        }
      }
    }
    std::vector<std::string> unsummarized;
    for (std::size_t i = 0; i < documents.size(); ++i)
      if (!summarized[i]) unsummarized.push_back(documents[i].id);
    if (!unsummarized.empty()) {
      auto row = db.query(std::string("SELECT documentID, resultJSON FROM extracted_records WHERE documentID") + kInIDs,
                          StoredRecord::databaseTableName);
      row.bind(nlohmann::json(unsummarized).dump());
      while (row.next()) {
        auto at = place.find(row.optView("documentID").value_or(std::string_view()));
        auto json = row.optView("resultJSON");
        if (at == place.end() || !json) continue;
        try {
          documents[at->second].result = factsOf(decodeCompactResult(*json));
        } catch (const ResultJSONError&) {
          // No result, as for every reader.
        }
      }
    }
    {
      auto row = db.query("SELECT documentID, field FROM corrections", StoredCorrection::databaseTableName);
      while (row.next()) {
        auto at = place.find(row.optView("documentID").value_or(std::string_view()));
        auto field = fieldKeyFromRaw(row.optView("field").value_or(std::string_view()));
        if (at != place.end() && field) documents[at->second].corrected |= 1u << static_cast<unsigned>(*field);
      }
    }
    std::vector<DuplicateDetector::Item> items;
    items.reserve(documents.size());
    for (const Counted& d : documents)
      if (d.result) items.push_back({d.id, d.result->contentHash, d.addedAt});
    const auto laterCopies = DuplicateDetector::laterCopies(items);
    // Every copy of content that has later copies is a duplicate.
    std::unordered_set<std::string_view> copied;
    for (const Counted& d : documents)
      if (d.result && laterCopies.contains(d.id)) copied.insert(*d.result->contentHash);
    LibraryCounts counts;
    for (const Counted& d : documents) {
      const bool duplicate = d.result && d.result->contentHash && copied.contains(*d.result->contentHash);
      const std::uint8_t kind =
          d.result ? LibraryCounts::kindOf(true, (d.result->attention & ~d.corrected) != 0, d.result->failed,
                                           laterCopies.contains(d.id), duplicate)
                   : 0;
      ++counts.bySource[d.source][kind];
    }
    return counts;
  });
}

std::vector<FullLibraryEntry> VelbroStore::entries() {
  return assembleAll<DocumentResult>(leaveOut(writer_->read([&](Connection& db) { return fetchEntryRows(db, {}, {}, false); })));
}

std::vector<LibraryEntry> VelbroStore::compactEntries() { return compactEntries(std::function<std::size_t(std::size_t)>()); }

std::vector<LibraryEntry> VelbroStore::compactEntries(const std::function<std::size_t(std::size_t)>& roomAhead) {
  auto entries = assembleAll<CompactResult>(
      leaveOut(writer_->read([&](Connection& db) { return fetchEntryRows(db, {}, {}, summaries_); })), roomAhead);
  // The stored texts just read took several times what is kept of them:
  // give their pages back rather than keep them for the life of the process.
  malloc_trim(0);
  return entries;
}

std::vector<LibraryEntry> VelbroStore::compactEntries(std::size_t limit) {
  return assembleAll<CompactResult>(leaveOut(writer_->read([&](Connection& db) {
    std::vector<std::string> ids;
    {
      auto row = db.query(std::string("SELECT id FROM documents") + kLibraryOrder + " LIMIT ?");
      row.bind(static_cast<std::int64_t>(std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max())));
      while (row.next()) ids.push_back(row.text("id"));
    }
    if (ids.empty()) return EntryRows{};
    return fetchEntryRows(db, kInIDs, nlohmann::json(ids).dump(), summaries_);
  })));
}

std::vector<LibraryEntry> VelbroStore::compactEntriesFrom(const std::string& source) {
  auto entries = assembleAll<CompactResult>(leaveOut(writer_->read([&](Connection& db) {
    return fetchEntryRows(db, " IN (SELECT id FROM documents WHERE source = ?)", source, summaries_);
  })));
  malloc_trim(0);  // as after the whole read
  return entries;
}

void VelbroStore::compactEntriesFrom(const std::string& source, std::size_t batchSize,
                                     const std::function<void(std::vector<LibraryEntry>&)>& each) {
  const std::vector<std::string> ids = writer_->read([&](Connection& db) {
    std::vector<std::string> read;
    auto row = db.query(std::string("SELECT id FROM documents WHERE source = ?") + kLibraryOrder);
    row.bind(source);
    while (row.next()) read.push_back(row.text("id"));
    return read;
  });
  const std::size_t step = std::max<std::size_t>(batchSize, 1);
  for (std::size_t begin = 0; begin < ids.size(); begin += step) {
    const auto first = ids.begin() + static_cast<std::ptrdiff_t>(begin);
    const std::string batch =
        nlohmann::json(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(std::min(step, ids.size() - begin))))
            .dump();
    std::vector<LibraryEntry> entries = assembleAll<CompactResult>(
        leaveOut(writer_->read([&](Connection& db) { return fetchEntryRows(db, kInIDs, batch, summaries_); })));
    each(entries);
  }
}

std::optional<VelbroStore::LibraryMark> VelbroStore::libraryMark() {
  if (!changeLog_) return std::nullopt;
  return writer_->readOnWriter([](Connection& db) { return LibraryMark{lastChange(db), dataVersion(db)}; });
}

std::optional<VelbroStore::LibraryChanges> VelbroStore::changesSince(const LibraryMark& since) {
  if (!changeLog_) return std::nullopt;
  // On the writer connection, which alone sees the account; the decoding
  // follows after the writer is free again.
  auto read = writer_->readOnWriter([&](Connection& db) -> std::optional<std::pair<LibraryChanges, EntryRows>> {
    LibraryChanges changes;
    changes.mark.dataVersion = dataVersion(db);
    // Another connection wrote: what it touched is not in the account.
    if (changes.mark.dataVersion != since.dataVersion) return std::nullopt;
    changes.mark.change = lastChange(db);
    {
      auto row = db.query("SELECT documentID FROM temp.velbro_changes WHERE seq > ?");
      row.bind(since.change);
      while (row.next()) changes.changed.push_back(row.text("documentID"));
    }
    {
      auto row = db.query("SELECT reordered FROM temp.velbro_change_count");
      row.next();
      changes.sameOrder = row.firstInteger() <= since.change;
    }
    if (!changes.sameOrder) {
      // Without the documents the reads leave out, so that the order
      // matches the entries.
      auto row = db.query(std::string("SELECT id, addedAt FROM documents") + kLibraryOrder, "documents");
      while (row.next()) {
        try {
          row.time("addedAt");
          changes.order.push_back(row.text("id"));
        } catch (const RowDecodingError&) {
        }
      }
    }
    EntryRows rows;
    if (!changes.changed.empty())
      rows = fetchEntryRows(db, kInIDs, nlohmann::json(changes.changed).dump(), summaries_);
    return std::make_pair(std::move(changes), std::move(rows));
  });
  if (!read) return std::nullopt;
  read->first.entries = assembleAll<CompactResult>(leaveOut(std::move(read->second)));
  return std::move(read->first);
}

template <class Result>
std::optional<BasicLibraryEntry<Result>> VelbroStore::readEntry(const std::string& documentID) {
  return writer_->read([&](Connection& db) -> std::optional<BasicLibraryEntry<Result>> {
    auto document = fetchDocument(db, "SELECT * FROM documents WHERE id = ?", documentID);
    if (!document) return std::nullopt;
    std::optional<StoredRecord> record;
    {
      auto row = db.query("SELECT * FROM extracted_records WHERE documentID = ?", StoredRecord::databaseTableName);
      row.bind(documentID);
      if (row.next()) record = StoredRecord::fromRow(row);
    }
    std::vector<StoredCorrection> corrections;
    {
      auto row = db.query("SELECT * FROM corrections WHERE documentID = ?", StoredCorrection::databaseTableName);
      row.bind(documentID);
      while (row.next()) corrections.push_back(StoredCorrection::fromRow(row));
    }
    std::optional<Result> result;
    if (record) result = decodedResult<Result>(*record);
    return assemble(std::move(*document), record ? &record->mode : nullptr, std::move(result), &corrections);
  });
}

std::optional<FullLibraryEntry> VelbroStore::entry(const std::string& documentID) {
  return readEntry<DocumentResult>(documentID);
}

std::optional<LibraryEntry> VelbroStore::compactEntry(const std::string& documentID) {
  return readEntry<CompactResult>(documentID);
}

std::optional<StoredDocument> VelbroStore::duplicate(const std::string& documentID, const std::string& contentHash) {
  return writer_->read([&](Connection& db) -> std::optional<StoredDocument> {
    // The oldest match, so the filing step's earlier-or-later test does not
    // depend on the order SQLite happens to return rows in.
    auto row = db.query("SELECT * FROM documents WHERE contentHash = ? AND id <> ? ORDER BY addedAt, id LIMIT 1",
                        StoredDocument::databaseTableName);
    row.bind(contentHash, documentID);
    if (!row.next()) return std::nullopt;
    return StoredDocument::fromRow(row);
  });
}

}  // namespace velbro
