// The records through which the application sees its library: one value
// type per table (a record is one row; its member names are the column
// names) and LibraryEntry, one document with its result and corrections.
//
// Plain values: copy them, change a copy and hand it back to the store, pass
// them between threads. fromRow() reads a row by column name (a NULL or
// missing column is an absent optional) and throws RowDecodingError for a
// NULL in a required column, an unknown state or outcome text or an
// unreadable time. JSON columns hold the UTF-8 JSON bytes as read; decoding
// them is the store's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Persistence/Database.h"
#include "Persistence/Timestamp.h"
#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Results.h"

namespace velbro {

// The text after the last slash, trailing slashes ignored: "/a/b.pdf/" -> "b.pdf".
std::string lastPathComponent(std::string_view path);

// The file name of the document `documentID`, read through `db`; none when
// there is no such document or it cannot be read.
std::optional<std::string> documentFileName(Connection& db, const std::string& documentID);

// The row's record; none for a row that does not decode (a cell edited by
// hand), which is named in `leftOut` instead: the decoding error and the
// row's file name or name, else (read through `db`, when given) its
// document's file name, else its id: the user knows a document by its
// file's name. One such row never hides the rest of a list.
template <class Record, class Row = Query>
std::optional<Record> decodedOrNamed(Row& row, std::vector<std::string>& leftOut, Connection* db = nullptr) {
  try {
    return Record::fromRow(row);
  } catch (const RowDecodingError& e) {
    std::optional<std::string> name = row.optText("fileName");
    if (!name) name = row.optText("name");
    const std::optional<std::string> documentID = row.optText("documentID");
    if (!name && db && documentID) name = documentFileName(*db, *documentID);
    if (!name) name = documentID;
    if (!name) name = row.optText("id");
    std::string named = e.what();
    if (name) named += " (" + *name + ")";
    leftOut.push_back(std::move(named));
    return std::nullopt;
  }
}

struct StoredDocument {
  static constexpr const char* databaseTableName = "documents";

  std::string id;
  std::string path;
  std::string fileName;
  std::optional<std::string> format{};       // DocumentFormat text of the latest result
  std::optional<std::string> contentHash{};  // of the latest result
  std::string source;                        // "manual" or the id of the flow that found the file
  Timestamp addedAt{};

  StoredDocument() = default;
  // A new document: fresh UUID, file name from the path, no format or hash.
  StoredDocument(std::string path, std::string source, Timestamp addedAt = systemNow());

  std::filesystem::path url() const { return path; }
  // Of a query's row, or of one copied out of it (CopiedRows::Row).
  template <class Row>
  static StoredDocument fromRow(Row& row);

  friend bool operator==(const StoredDocument&, const StoredDocument&) = default;
};

struct StoredRecord {
  static constexpr const char* databaseTableName = "extracted_records";

  std::string documentID;
  std::string mode;  // ExtractionMode text
  std::optional<std::string> templateID{};
  std::optional<std::int64_t> templateVersion{};
  std::optional<std::string> processingError{};
  std::string resultJSON;
  Timestamp extractedAt{};

  // Throws ResultJSONError when the stored JSON does not decode.
  DocumentResult result() const;
  static StoredRecord fromRow(Query& row);
};

struct StoredField {
  static constexpr const char* databaseTableName = "extracted_fields";

  std::string documentID;
  std::string field;  // FieldKey text
  std::optional<std::string> value{};
  std::string status;                 // FieldStatus text
  std::optional<std::string> method{};  // ExtractionMethod text
  std::optional<std::string> evidenceJSON{};

  static StoredField fromRow(Query& row);
};

struct StoredCorrection {
  static constexpr const char* databaseTableName = "corrections";

  std::string documentID;
  std::string field;  // FieldKey text; rows with other texts are skipped by readers
  std::string value;
  std::optional<std::string> contentHash{};
  Timestamp createdAt{};
  std::optional<std::string> evidenceJSON{};

  static StoredCorrection fromRow(Query& row);
};

struct StoredTemplate {
  static constexpr const char* databaseTableName = "templates";

  std::string id;
  std::int64_t version = 1;
  std::string definitionJSON;
  Timestamp createdAt{};

  static StoredTemplate fromRow(Query& row);
};

struct Flow {
  static constexpr const char* databaseTableName = "flows";

  std::string id;
  std::string name;
  std::string folderPath;
  std::optional<std::string> bookmark{};  // bytes; flows made here carry none
  std::string mode;                       // ExtractionMode text
  bool enabled = true;
  std::optional<std::string> exportPath{};
  std::optional<std::string> exportFormat{};     // "csv", "json", "xlsx"
  std::optional<std::string> fileNamePattern{};  // absent: documents stay where they landed
  Timestamp createdAt{};

  Flow() = default;
  // A new, enabled flow with a fresh UUID, no delivery file and no pattern.
  Flow(std::string name, std::string folderPath, std::string mode, std::optional<std::string> bookmark = {},
       Timestamp createdAt = systemNow());

  static Flow fromRow(Query& row);

  friend bool operator==(const Flow&, const Flow&) = default;
};

struct ExtractionJob {
  static constexpr const char* databaseTableName = "extraction_jobs";

  // Do not change these text values: they are stored.
  enum class State { queued, running, done, failed };

  std::optional<std::int64_t> id{};  // set by the insert
  std::string path;
  std::optional<std::string> flowID{};
  State state = State::queued;
  std::int64_t attempts = 0;
  std::optional<std::string> lastError{};
  std::optional<Timestamp> notBefore{};
  Timestamp enqueuedAt{};
  Timestamp updatedAt{};

  void didInsert(std::int64_t rowID) { id = rowID; }
  static ExtractionJob fromRow(Query& row);

  friend bool operator==(const ExtractionJob&, const ExtractionJob&) = default;
};

std::string_view rawValue(ExtractionJob::State state);
std::optional<ExtractionJob::State> jobStateFromRaw(std::string_view text);

struct FlowExecution {
  static constexpr const char* databaseTableName = "flow_executions";

  // Do not change these text values: they are stored.
  enum class Outcome { verified, needsReview, failed, duplicate };

  std::optional<std::int64_t> id{};  // set by the insert
  std::optional<std::string> flowID{};
  std::optional<std::string> documentID{};
  std::string fileName;
  Outcome outcome = Outcome::failed;
  std::optional<std::string> detail{};
  std::optional<double> durationMs{};
  Timestamp finishedAt{};

  FlowExecution() = default;
  FlowExecution(std::optional<std::string> flowID, std::optional<std::string> documentID, std::string fileName,
                Outcome outcome, std::optional<std::string> detail = {}, std::optional<double> durationMs = {},
                Timestamp finishedAt = systemNow());

  void didInsert(std::int64_t rowID) { id = rowID; }
  static FlowExecution fromRow(Query& row);

  friend bool operator==(const FlowExecution&, const FlowExecution&) = default;
};

std::string_view rawValue(FlowExecution::Outcome outcome);
std::optional<FlowExecution::Outcome> outcomeFromRaw(std::string_view text);

struct ExportHistoryEntry {
  static constexpr const char* databaseTableName = "export_history";

  std::optional<std::int64_t> id{};
  std::string path;
  std::string format;  // "csv", "xlsx", "json", or "zip" for an accountant package
  std::int64_t recordCount = 0;
  Timestamp createdAt{};

  void didInsert(std::int64_t rowID) { id = rowID; }
  static ExportHistoryEntry fromRow(Query& row);
};

// One library document with everything the application shows about it:
// its whole result (FullLibraryEntry) or what its lists and counts read
// (LibraryEntry, which a library snapshot holds by the ten thousand).
template <class Result>
struct BasicLibraryEntry {
  StoredDocument document;
  // Absent when the document has no record or its JSON does not decode.
  std::optional<Result> result{};
  // The record's mode; present even when its result does not decode.
  std::optional<std::string> mode{};
  std::map<FieldKey, std::string> corrections;
  // Only corrections whose evidence is present and decodes.
  std::map<FieldKey, Evidence> correctionEvidence{};

  const std::string& id() const { return document.id; }
};

using FullLibraryEntry = BasicLibraryEntry<DocumentResult>;
using LibraryEntry = BasicLibraryEntry<CompactResult>;

LibraryEntry compact(FullLibraryEntry full);
// The compact entry as a full one, without what only the full result holds.
FullLibraryEntry widened(const LibraryEntry& entry);

}  // namespace velbro

template <>
struct std::hash<velbro::Flow> {
  std::size_t operator()(const velbro::Flow& flow) const noexcept;
};
