// The persistent job queue of VelbroStore.
#include <cmath>
#include <set>

#include "Persistence/VelbroStore.h"

namespace velbro {

namespace {

std::optional<ExtractionJob> fetchJob(Connection& db, std::int64_t jobID) {
  auto row = db.query("SELECT * FROM extraction_jobs WHERE id = ?", ExtractionJob::databaseTableName);
  row.bind(jobID);
  if (!row.next()) return std::nullopt;
  return ExtractionJob::fromRow(row);
}

void writeJob(Connection& db, const ExtractionJob& job) {
  db.query(
        "UPDATE extraction_jobs SET path = ?, flowID = ?, state = ?, attempts = ?, lastError = ?, notBefore = ?,"
        " enqueuedAt = ?, updatedAt = ? WHERE id = ?")
      .bind(job.path, job.flowID, rawValue(job.state), job.attempts, job.lastError, job.notBefore, job.enqueuedAt,
            job.updatedAt, *job.id)
      .run();
}

// 5 × 4^(attempts − 1) seconds: 5 s after the first attempt, 20 s after the
// second, 80 s after the third; 1.25 s for a job failed before any claim.
double backOffSeconds(std::int64_t attempts) { return 5.0 * std::pow(2.0, 2.0 * static_cast<double>(attempts - 1)); }

}  // namespace

std::optional<ExtractionJob> VelbroStore::enqueueIn(Connection& db, const std::string& path,
                                                    const std::optional<std::string>& flowID,
                                                    const std::optional<Timestamp>& notBefore) {
  {
    auto found =
        db.query("SELECT EXISTS (SELECT 1 FROM extraction_jobs WHERE path = ? AND state IN ('queued', 'running'))");
    found.bind(path);
    found.next();
    if (found.firstInteger() != 0) return std::nullopt;
  }
  Timestamp now = clock_();
  ExtractionJob job{.path = path,
                    .flowID = flowID,
                    .state = ExtractionJob::State::queued,
                    .attempts = 0,
                    .notBefore = notBefore,
                    .enqueuedAt = now,
                    .updatedAt = now};
  db.query(
        R"(INSERT INTO extraction_jobs ("path", "flowID", "state", "attempts", "lastError", "notBefore", "enqueuedAt", "updatedAt"))"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(job.path, job.flowID, rawValue(job.state), job.attempts, job.lastError, job.notBefore, job.enqueuedAt,
            job.updatedAt)
      .run();
  job.didInsert(db.lastInsertRowID());
  return job;
}

std::optional<ExtractionJob> VelbroStore::enqueue(const std::string& path, const std::optional<std::string>& flowID,
                                                  const std::optional<Timestamp>& notBefore) {
  return writer_->write([&](Connection& db) { return enqueueIn(db, path, flowID, notBefore); });
}

std::size_t VelbroStore::enqueueAll(const std::vector<std::pair<std::string, std::optional<std::string>>>& jobs) {
  return writer_->write([&](Connection& db) {
    std::size_t made = 0;
    for (const auto& [path, flowID] : jobs) {
      if (enqueueIn(db, path, flowID, std::nullopt)) ++made;
    }
    return made;
  });
}

StoredDocument VelbroStore::addDocumentAndEnqueue(const std::string& path, const std::string& source) {
  return writer_->write([&](Connection& db) {
    StoredDocument document = addDocumentIn(db, path, source);
    enqueueIn(db, path, std::nullopt, std::nullopt);
    return document;
  });
}

std::optional<ExtractionJob> VelbroStore::claimNextJob(Timestamp now) {
  return writer_->write([&](Connection& db) -> std::optional<ExtractionJob> {
    std::optional<ExtractionJob> job;
    {
      auto row = db.query(
          "SELECT * FROM extraction_jobs WHERE state = 'queued' AND (notBefore IS NULL OR notBefore <= ?)"
          " ORDER BY enqueuedAt LIMIT 1",
          ExtractionJob::databaseTableName);
      row.bind(now);
      if (row.next()) job = ExtractionJob::fromRow(row);
    }
    if (!job) return std::nullopt;
    job->state = ExtractionJob::State::running;
    job->attempts += 1;
    job->updatedAt = now;
    writeJob(db, *job);
    return job;
  });
}

void VelbroStore::finishJobIn(Connection& db, std::int64_t jobID, Timestamp now) {
  db.query("UPDATE extraction_jobs SET state = 'done', lastError = NULL, updatedAt = ? WHERE id = ?")
      .bind(now, jobID)
      .run();
}

void VelbroStore::finishJob(std::int64_t jobID) {
  Timestamp now = clock_();
  writer_->write([&](Connection& db) { finishJobIn(db, jobID, now); });
}

void VelbroStore::deferJob(std::int64_t jobID, double seconds) {
  Timestamp notBefore = addSeconds(clock_(), seconds);
  Timestamp now = clock_();
  writer_->write([&](Connection& db) {
    db.query(
          "UPDATE extraction_jobs SET state = 'queued', attempts = MAX(attempts - 1, 0), notBefore = ?, updatedAt = ? "
          "WHERE id = ?")
        .bind(notBefore, now, jobID)
        .run();
  });
}

void VelbroStore::failJob(std::int64_t jobID, const std::string& error, int maxAttempts) {
  writer_->write([&](Connection& db) {
    auto job = fetchJob(db, jobID);
    // Its end is recorded: a later error of the run (a log row) must not
    // queue it again.
    if (!job || job->state == ExtractionJob::State::done) return;
    job->lastError = error;
    job->updatedAt = clock_();
    if (job->attempts < maxAttempts) {
      job->state = ExtractionJob::State::queued;
      job->notBefore = addSeconds(clock_(), backOffSeconds(job->attempts));
    } else {
      job->state = ExtractionJob::State::failed;
    }
    writeJob(db, *job);
  });
}

int VelbroStore::recoverInterruptedJobs() {
  Timestamp now = clock_();
  // Only queued again: extraction runs in worker processes, where a document
  // that crashes fails alone, so an interrupted job says nothing about its
  // document (the application was ended, or the machine went down).
  return writer_->write([&](Connection& db) {
    return db.query("UPDATE extraction_jobs SET state = 'queued', updatedAt = ? WHERE state = 'running'")
        .bind(now)
        .run();
  });
}

std::set<std::string> VelbroStore::queuedPaths() {
  return writer_->read([](Connection& db) {
    // In the set's order, each placed at its end: a whole library queued
    // again is read at every reload while it is extracted.
    std::set<std::string> paths;
    auto row = db.query("SELECT DISTINCT path FROM extraction_jobs WHERE state IN ('queued', 'running') ORDER BY path");
    while (row.next()) paths.emplace_hint(paths.end(), row.text("path"));
    return paths;
  });
}

std::int64_t VelbroStore::pendingJobCount() {
  // A read-only library written before the count was kept has only its rows.
  const bool kept = !writer_->isReadOnly() || writer_->read([](Connection& db) {
    auto table = db.query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'extraction_job_counts'");
    table.next();
    return table.firstInteger() != 0;
  });
  return writer_->read([kept](Connection& db) {
    // Kept by the queue's triggers: counting the rows would cost as much as
    // the queue is long, at every wake.
    auto count = db.query(kept ? "SELECT pending FROM extraction_job_counts"
                               : "SELECT COUNT(*) FROM extraction_jobs WHERE state IN ('queued', 'running')");
    count.next();
    return count.firstInteger();
  });
}

bool VelbroStore::hasPendingJobs(const std::string& flowID, std::int64_t jobID) {
  return writer_->read([&](Connection& db) {
    auto found = db.query(
        "SELECT EXISTS (SELECT 1 FROM extraction_jobs WHERE state IN ('queued', 'running') AND flowID = ? AND id <> ?)");
    found.bind(flowID, jobID);
    found.next();
    return found.firstInteger() != 0;
  });
}

}  // namespace velbro
