// Corrections with their history, user templates, flows and the two logs of
// VelbroStore.
#include "ExtractionEngine/TemplateJSON.h"
#include "Persistence/VelbroStore.h"
#include "VelbroCore/ResultJSON.h"

namespace velbro {

namespace {

// Binds only `a` when `b` is empty, so a query with two placeholders needs a non-empty second
// argument. The result is the `value` column of the first row, which is why callers alias their
// column to `value`. It returns nullopt when no row matches.
std::optional<std::string> singleText(Connection& db, const std::string& sql, const std::string& a,
                                      const std::string& b = {}) {
  auto row = db.query(sql);
  if (b.empty())
    row.bind(a);
  else
    row.bind(a, b);
  if (!row.next()) return std::nullopt;
  return row.optText("value");
}

// A list as read, with the rows that did not decode named.
template <class T>
struct ListRows {
  // Decoded entries, in query order.
  std::vector<T> rows;
  // Filled by `decodedOrNamed` for each row it could not decode.
  std::vector<std::string> leftOut;
};

// SQLite reads a negative LIMIT as "no limit"; a caller asking for fewer
// than none gets none.
std::int64_t rowLimit(std::int64_t limit) { return limit < 0 ? 0 : limit; }

}  // namespace

void VelbroStore::setCorrection(const std::string& documentID, FieldKey field, const std::optional<std::string>& value,
                                const std::optional<Evidence>& evidence) {
  // Runs the closure from `correctionWrite` through `writer_->write` and waits for it;
  // `setCorrectionLater` posts the same closure together with a `done` callback.
  writer_->write(correctionWrite(documentID, field, value, evidence));
}

void VelbroStore::setCorrectionLater(const std::string& documentID, FieldKey field,
                                     const std::optional<std::string>& value, const std::optional<Evidence>& evidence,
                                     Database::Done done) {
  writer_->post(correctionWrite(documentID, field, value, evidence), std::move(done));
}

std::set<FieldKey> VelbroStore::correctedFields(const std::string& documentID,
                                                const std::optional<std::string>& contentHash) {
  // With a hash, this returns the fields whose correction matches it or has no hash. Without one,
  // it returns every corrected field of the document.
  return writer_->read([&](Connection& db) {
    // The rows saveResult() keeps: SQL inequality spares those without a hash.
    auto row = db.query(contentHash ? "SELECT field FROM corrections WHERE documentID = ? AND "
                                      "(contentHash IS NULL OR contentHash = ?)"
                                    : "SELECT field FROM corrections WHERE documentID = ?");
    if (contentHash) {
      row.bind(documentID, *contentHash);
    } else {
      row.bind(documentID);
    }
    std::set<FieldKey> fields;
    while (row.next()) {
      // A stored field text that `fieldKeyFromRaw` does not recognise is skipped rather than
      // failing the read.
      if (const auto key = fieldKeyFromRaw(row.text("field"))) fields.insert(*key);
    }
    return fields;
  });
}

// The closure captures copies of every argument, so it stays valid when posted and run after the
// caller returns. Evidence is encoded only when there is both a value and evidence; a removal
// never carries evidence.
Database::Posted VelbroStore::correctionWrite(const std::string& documentID, FieldKey field,
                                              const std::optional<std::string>& value,
                                              const std::optional<Evidence>& evidence) {
  // Encoded here, so a value that cannot be is refused before anything waits.
  std::optional<std::string> evidenceJSON;
  if (value && evidence) evidenceJSON = encodeEvidence(*evidence);
  return [this, documentID, fieldText = std::string(rawValue(field)), value, evidenceJSON](Connection& db) {
    std::optional<std::string> previous;
    // Tells a correction row whose value is NULL apart from no correction row at all. Only the
    // second case falls back to the extracted value.
    bool corrected = false;
    {
      auto row = db.query("SELECT value FROM corrections WHERE documentID = ? AND field = ?");
      row.bind(documentID, fieldText);
      if (row.next()) {
        corrected = true;
        // The previous value is the current correction when one exists, even a NULL one. Otherwise
        // it comes from `extracted_fields`, and stays nullopt when neither table has a row.
        previous = row.optText("value");
      }
    }
    if (!corrected)
      previous = singleText(db, "SELECT value FROM extracted_fields WHERE documentID = ? AND field = ?", documentID,
                            fieldText);
    // The `AS value` alias lets `singleText` read the column. The default empty `b` makes it bind
    // only the document ID.
    auto contentHash = singleText(db, "SELECT contentHash AS value FROM documents WHERE id = ?", documentID);
    // Every call leaves a history row, also a removal that removes nothing;
    // an unknown document fails here on the foreign key.
    db.query(
          "INSERT INTO correction_history (documentID, field, previousValue, value, contentHash, createdAt)\n"
          "VALUES (?, ?, ?, ?, ?, ?)")
        .bind(documentID, fieldText, previous, value, contentHash, clock_())
        .run();
    if (!value) {
      db.query("DELETE FROM corrections WHERE documentID = ? AND field = ?").bind(documentID, fieldText).run();
      return;
    }
    std::optional<BlobRef> evidenceBlob;
    // Without evidence the bound blob stays nullopt, and the upsert below overwrites any stored
    // evidence with it.
    if (evidenceJSON) evidenceBlob.emplace(blob(*evidenceJSON));
    // Every column is replaced: a correction set again without evidence loses
    // the old evidence.
    db.query(
          R"(INSERT INTO corrections ("documentID", "field", "value", "contentHash", "createdAt", "evidenceJSON"))"
          " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(documentID, field) DO UPDATE SET value = excluded.value,"
          " contentHash = excluded.contentHash, createdAt = excluded.createdAt, evidenceJSON = excluded.evidenceJSON")
        .bind(documentID, fieldText, *value, contentHash, clock_(), evidenceBlob)
        .run();
  };
}

std::vector<TemplateDefinition> VelbroStore::userTemplates() {
  // Rows are read newest first. A row that fails `decodedOrNamed` is named in `leftOut`, while a
  // row whose `definitionJSON` fails `decodeTemplate` is dropped without being named.
  return leaveOut(writer_->read([](Connection& db) {
    ListRows<TemplateDefinition> templates;
    auto row = db.query("SELECT * FROM templates ORDER BY createdAt DESC", StoredTemplate::databaseTableName);
    while (row.next()) {
      std::optional<StoredTemplate> stored = decodedOrNamed<StoredTemplate>(row, templates.leftOut);
      if (!stored) continue;
      try {
        templates.rows.push_back(decodeTemplate(stored->definitionJSON));
      } catch (const TemplateJSONError&) {
        // Damaged rows stay in the table until deleted or saved over.
      }
    }
    return templates;
  })).rows;
}

void VelbroStore::saveTemplate(const TemplateDefinition& definition) {
  // The JSON is built before entering the writer, so the encoding work is not done inside the
  // write closure.
  const std::string json = encodeTemplate(definition);
  writer_->write([&](Connection& db) {
    // The upsert keys on `id` and also resets `createdAt` to now, so a template saved over moves
    // to the front of `userTemplates()`.
    db.query(
          R"(INSERT INTO templates ("id", "version", "definitionJSON", "createdAt") VALUES (?, ?, ?, ?))"
          " ON CONFLICT(id) DO UPDATE SET version = excluded.version, definitionJSON = excluded.definitionJSON,"
          " createdAt = excluded.createdAt")
        .bind(definition.id, definition.version, blob(json), clock_())
        .run();
  });
}

void VelbroStore::deleteTemplate(const std::string& id) {
  writer_->write([&](Connection& db) { db.query("DELETE FROM templates WHERE id = ?").bind(id).run(); });
}

std::vector<Flow> VelbroStore::flows() {
  return leaveOut(writer_->read([](Connection& db) {
    ListRows<Flow> flows;
    // Flows come back oldest first by the `createdAt` the caller supplied in `saveFlow`. Unlike
    // templates, saving a flow keeps its place unless the caller changes that field.
    auto row = db.query("SELECT * FROM flows ORDER BY createdAt", Flow::databaseTableName);
    while (row.next()) {
      if (auto flow = decodedOrNamed<Flow>(row, flows.leftOut)) flows.rows.push_back(std::move(*flow));
    }
    return flows;
  })).rows;
}

void VelbroStore::saveFlow(const Flow& flow) {
  writer_->write([&](Connection& db) {
    // An update in place: a delete and insert would cascade away its jobs.
    std::optional<BlobRef> bookmark;
    // A flow without a bookmark binds NULL, clearing any stored bookmark on update.
    if (flow.bookmark) bookmark.emplace(blob(*flow.bookmark));
    db.query(
          R"(INSERT INTO flows ("id", "name", "folderPath", "bookmark", "mode", "enabled", "exportPath", "exportFormat", "fileNamePattern", "createdAt"))"
          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name,"
          " folderPath = excluded.folderPath, bookmark = excluded.bookmark, mode = excluded.mode,"
          " enabled = excluded.enabled, exportPath = excluded.exportPath, exportFormat = excluded.exportFormat,"
          " fileNamePattern = excluded.fileNamePattern, createdAt = excluded.createdAt")
        .bind(flow.id, flow.name, flow.folderPath, bookmark, flow.mode, flow.enabled, flow.exportPath,
              flow.exportFormat, flow.fileNamePattern, flow.createdAt)
        .run();
  });
}

void VelbroStore::deleteFlow(const std::string& id) {
  writer_->write([&](Connection& db) { db.query("DELETE FROM flows WHERE id = ?").bind(id).run(); });
}

void VelbroStore::log(const FlowExecution& execution) {
  writer_->write([&](Connection& db) {
    // Each call adds one row, and the outcome is stored as its raw value.
    db.query(
          R"(INSERT INTO flow_executions ("flowID", "documentID", "fileName", "outcome", "detail", "durationMs", "finishedAt"))"
          " VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(execution.flowID, execution.documentID, execution.fileName, rawValue(execution.outcome),
              execution.detail, execution.durationMs, execution.finishedAt)
        .run();
  });
}

std::vector<FlowExecution> VelbroStore::executions(std::int64_t limit) {
  return leaveOut(writer_->read([&](Connection& db) {
    ListRows<FlowExecution> executions;
    // Returns the newest executions first. For example, `limit` 20 gives at most 20 rows, and
    // `limit` -3 is clamped to 0 and gives none.
    auto row = db.query("SELECT * FROM flow_executions ORDER BY finishedAt DESC LIMIT ?",
                        FlowExecution::databaseTableName);
    row.bind(rowLimit(limit));
    while (row.next()) {
      if (auto execution = decodedOrNamed<FlowExecution>(row, executions.leftOut))
        executions.rows.push_back(std::move(*execution));
    }
    return executions;
  })).rows;
}

void VelbroStore::logExport(const std::string& path, const std::string& format, std::int64_t count) {
  // The time is taken before the writer runs, so the row records when `logExport` was called.
  Timestamp now = clock_();
  writer_->write([&](Connection& db) {
    db.query(R"(INSERT INTO export_history ("path", "format", "recordCount", "createdAt") VALUES (?, ?, ?, ?))")
        .bind(path, format, count, now)
        .run();
  });
}

std::vector<ExportHistoryEntry> VelbroStore::exportHistory(std::int64_t limit) {
  return writer_->read([&](Connection& db) {
    std::vector<ExportHistoryEntry> history;
    // Unlike the lists above, every row goes straight through `ExportHistoryEntry::fromRow`, with
    // no `leftOut` list and no `leaveOut` pass.
    auto row = db.query("SELECT * FROM export_history ORDER BY createdAt DESC LIMIT ?",
                        ExportHistoryEntry::databaseTableName);
    row.bind(rowLimit(limit));
    while (row.next()) history.push_back(ExportHistoryEntry::fromRow(row));
    return history;
  });
}

}  // namespace velbro
