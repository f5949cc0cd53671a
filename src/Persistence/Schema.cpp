#include "Persistence/Schema.h"

#include "Persistence/RecordSummaries.h"

namespace velbro::Schema {

namespace {

// Tables 1 to 9, in creation order. Foreign keys name only the parent
// table, so they refer to its primary key.
constexpr const char* kV1 = R"sql(
CREATE TABLE "documents" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "path" TEXT NOT NULL UNIQUE,
  "fileName" TEXT NOT NULL,
  "format" TEXT,
  "contentHash" TEXT,
  "source" TEXT NOT NULL,
  "addedAt" DATETIME NOT NULL
);
CREATE INDEX "documents_on_contentHash" ON "documents"("contentHash");
CREATE TABLE "extracted_records" (
  "documentID" TEXT NOT NULL PRIMARY KEY REFERENCES "documents" ON DELETE CASCADE,
  "mode" TEXT NOT NULL,
  "templateID" TEXT,
  "templateVersion" INTEGER,
  "processingError" TEXT,
  "resultJSON" BLOB NOT NULL,
  "extractedAt" DATETIME NOT NULL
);
CREATE TABLE "extracted_fields" (
  "documentID" TEXT NOT NULL REFERENCES "documents" ON DELETE CASCADE,
  "field" TEXT NOT NULL,
  "value" TEXT,
  "status" TEXT NOT NULL,
  "method" TEXT,
  "evidenceJSON" BLOB,
  PRIMARY KEY ("documentID", "field")
);
CREATE TABLE "corrections" (
  "documentID" TEXT NOT NULL REFERENCES "documents" ON DELETE CASCADE,
  "field" TEXT NOT NULL,
  "value" TEXT NOT NULL,
  "contentHash" TEXT,
  "createdAt" DATETIME NOT NULL,
  PRIMARY KEY ("documentID", "field")
);
CREATE TABLE "templates" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "version" INTEGER NOT NULL,
  "definitionJSON" BLOB NOT NULL,
  "createdAt" DATETIME NOT NULL
);
CREATE TABLE "flows" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "name" TEXT NOT NULL,
  "folderPath" TEXT NOT NULL,
  "bookmark" BLOB,
  "mode" TEXT NOT NULL,
  "enabled" BOOLEAN NOT NULL DEFAULT 1,
  "exportPath" TEXT,
  "exportFormat" TEXT,
  "createdAt" DATETIME NOT NULL
);
CREATE TABLE "extraction_jobs" (
  "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  "path" TEXT NOT NULL,
  "flowID" TEXT REFERENCES "flows" ON DELETE CASCADE,
  "state" TEXT NOT NULL,
  "attempts" INTEGER NOT NULL DEFAULT 0,
  "lastError" TEXT,
  "notBefore" DATETIME,
  "enqueuedAt" DATETIME NOT NULL,
  "updatedAt" DATETIME NOT NULL
);
CREATE INDEX "extraction_jobs_on_state" ON "extraction_jobs"("state");
CREATE TABLE "flow_executions" (
  "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  "flowID" TEXT,
  "documentID" TEXT,
  "fileName" TEXT NOT NULL,
  "outcome" TEXT NOT NULL,
  "detail" TEXT,
  "durationMs" DOUBLE,
  "finishedAt" DATETIME NOT NULL
);
CREATE INDEX "flow_executions_on_finishedAt" ON "flow_executions"("finishedAt");
CREATE TABLE "export_history" (
  "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  "path" TEXT NOT NULL,
  "format" TEXT NOT NULL,
  "recordCount" INTEGER NOT NULL,
  "createdAt" DATETIME NOT NULL
);
)sql";

constexpr const char* kCorrectionHistory = R"sql(
CREATE TABLE "correction_history" (
  "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
  "documentID" TEXT NOT NULL REFERENCES "documents" ON DELETE CASCADE,
  "field" TEXT NOT NULL,
  "previousValue" TEXT,
  "value" TEXT,
  "contentHash" TEXT,
  "createdAt" DATETIME NOT NULL
);
)sql";

// Every correction made before the history existed becomes its first row.
constexpr const char* kCopyCorrections =
    "INSERT INTO correction_history (documentID, field, value, contentHash, createdAt)\n"
    "SELECT documentID, field, value, contentHash, createdAt FROM corrections";

// A filing move that was begun and not yet recorded as done.
constexpr const char* kFilingMoves = R"sql(
CREATE TABLE "filing_moves" (
  "documentID" TEXT NOT NULL PRIMARY KEY REFERENCES "documents" ON DELETE CASCADE,
  "source" TEXT NOT NULL,
  "destination" TEXT NOT NULL
);
)sql";

// The queue's own reads, each without a scan of the queue: the claim walks
// the queued jobs in their order and stops at the first due one, the
// duplicate check of an enqueue looks at the jobs of one path, and the
// count of queued and running jobs is kept by the table's triggers instead
// of being counted at every wake.
constexpr const char* kJobQueue = R"sql(
CREATE INDEX "extraction_jobs_on_state_enqueuedAt" ON "extraction_jobs"("state", "enqueuedAt");
CREATE INDEX "extraction_jobs_on_path_state" ON "extraction_jobs"("path", "state");
CREATE TABLE "extraction_job_counts" ("pending" INTEGER NOT NULL);
INSERT INTO "extraction_job_counts" ("pending")
  SELECT COUNT(*) FROM "extraction_jobs" WHERE "state" IN ('queued', 'running');
CREATE TRIGGER "extraction_jobs_pending_after_insert" AFTER INSERT ON "extraction_jobs"
  WHEN NEW."state" IN ('queued', 'running')
BEGIN
  UPDATE "extraction_job_counts" SET "pending" = "pending" + 1;
END;
CREATE TRIGGER "extraction_jobs_pending_after_delete" AFTER DELETE ON "extraction_jobs"
  WHEN OLD."state" IN ('queued', 'running')
BEGIN
  UPDATE "extraction_job_counts" SET "pending" = "pending" - 1;
END;
CREATE TRIGGER "extraction_jobs_pending_after_update" AFTER UPDATE OF "state" ON "extraction_jobs"
  WHEN (OLD."state" IN ('queued', 'running')) <> (NEW."state" IN ('queued', 'running'))
BEGIN
  UPDATE "extraction_job_counts"
    SET "pending" = "pending" + CASE WHEN NEW."state" IN ('queued', 'running') THEN 1 ELSE -1 END;
END;
)sql";

}  // namespace

const std::vector<Migration>& migrator() {
  static const std::vector<Migration> migrations = {
      {"v1", [](Connection& db) { db.execute(kV1); }},
      {"v2-correction-history",
       [](Connection& db) {
         db.execute(kCorrectionHistory);
         db.execute(kCopyCorrections);
       }},
      {"v3-correction-evidence",
       [](Connection& db) { db.execute(R"sql(ALTER TABLE "corrections" ADD COLUMN "evidenceJSON" BLOB)sql"); }},
      {"v4-flow-file-naming",
       [](Connection& db) { db.execute(R"sql(ALTER TABLE "flows" ADD COLUMN "fileNamePattern" TEXT)sql"); }},
      {"v5-filing-moves", [](Connection& db) { db.execute(kFilingMoves); }},
      {"v6-job-queue-indexes", [](Connection& db) { db.execute(kJobQueue); }, false},
      // Readers decode the records' JSON where a library has no summaries.
      {"v7-record-summaries", addRecordSummaries, false},
  };
  return migrations;
}

}  // namespace velbro::Schema
