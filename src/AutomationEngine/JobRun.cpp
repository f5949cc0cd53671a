#include "AutomationEngine/JobRun.h"

#include <SQLiteCpp/Exception.h>

#include <filesystem>
#include <stdexcept>

#include "AutomationEngine/FlowFiling.h"
#include "Persistence/VelbroStore.h"

namespace velbro::JobRun {

namespace {

using Outcome = FlowExecution::Outcome;

std::string fileNameOf(const ExtractionJob& job) { return lastPathComponent(job.path); }

template <typename F>
void ignoringErrors(F&& f) {
  try {
    f();
  } catch (...) {
    // The caller's path goes on whatever the store says here.
  }
}

// After a failed save: whether the run's document is gone (removed by the
// user while the pipeline worked). Then the job ends here for good; were it
// failed, its retry would record the removed file again. A document added
// anew for the path meanwhile found the path busy with this job and gets a
// job of its own.
bool wasRemoved(VelbroStore& store, const ExtractionJob& job, const StoredDocument& document) {
  std::optional<StoredDocument> now;
  try {
    now = store.document(job.path);
  } catch (...) {
    return false;
  }
  if (now && now->id == document.id) return false;
  store.finishJob(*job.id);
  if (now) {
    const bool sameFlow = job.flowID && now->source == *job.flowID;
    ignoringErrors([&] { store.enqueue(job.path, sameFlow ? job.flowID : std::nullopt); });
  }
  return true;
}

// Whether a failed run leaves the document's stored result as it is: one
// that was read without an error, of the content this run could not read
// or gave no hash for.
bool keepsStoredResult(VelbroStore& store, const StoredDocument& document, const DocumentResult& result) {
  if (!result.processingError) return false;
  if (result.contentHash && result.contentHash != document.contentHash) return false;
  const auto stored = store.compactEntry(document.id);
  return stored && stored->result && !stored->result->processingError;
}

}  // namespace

DocumentResult missingFileResult(const StoredDocument& document) {
  DocumentResult result{.documentID = document.id, .fileName = document.fileName, .format = DocumentFormat::unknown,
                        .processingError = kMovedOrDeleted, .ai = AIRunInfo("n/a")};
  for (FieldKey key : kAllFieldKeys) result.fields.push_back(FieldResult::missing(key));
  return result;
}

std::optional<Closing> close(VelbroStore& store, Closing closing) {
  try {
    closing(store);
  } catch (...) {
    return closing;
  }
  return std::nullopt;
}

std::optional<Closing> recordMissingFile(VelbroStore& store, const ExtractionJob& job) {
  auto owed = close(store, [id = *job.id](VelbroStore& s) { s.failJob(id, kFileGone, 1); });
  ignoringErrors([&] {
    auto document = store.document(job.path);
    if (!document) return;
    // A stored result and its corrections stay: the file may only have
    // moved, and the user decides what becomes of the document.
    auto entry = store.compactEntry(document->id);
    if (entry && entry->mode) return;
    store.saveResult(missingFileResult(*document), document->id, "rules");
  });
  ignoringErrors([&] { store.log(FlowExecution(job.flowID, std::nullopt, fileNameOf(job), Outcome::failed, kFileGone)); });
  return owed;
}

Decision decide(VelbroStore& store, const StoredDocument& document, const DocumentResult& result) {
  if (result.processingError) return {Outcome::failed, result.processingError};
  if (result.contentHash) {
    // The store gives the oldest other copy: when that one is not earlier,
    // none is.
    auto other = store.duplicate(document.id, *result.contentHash);
    if (other && FlowFiling::isEarlierCopy(*other, document))
      return {Outcome::duplicate, kSameContentAs + other->fileName};
  }
  std::string open;
  for (const FieldResult& field : result.fields) {
    if (!field.requiresAttention()) continue;
    if (!open.empty()) open += ", ";
    open += rawValue(field.field);
  }
  if (!open.empty()) return {Outcome::needsReview, open};
  return {Outcome::verified, std::nullopt};
}

double milliseconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

Decision complete(VelbroStore& store, const ExtractionJob& job, const StoredDocument& document,
                  const DocumentResult& result, const std::string& mode, std::chrono::steady_clock::time_point started,
                  const std::optional<Flow>& flow, const CSVFormat& csv) {
  // A file read before that cannot be read now (a worker that could not
  // start, a file locked or being synced) keeps what was read of it, as a
  // file that is gone does: the run fails, to be tried again and logged.
  if (keepsStoredResult(store, document, result)) throw std::runtime_error(*result.processingError);
  // Decided before the save, so that once the result is saved nothing can
  // fail the run: the save records the job's end with it, once.
  Decision decision = decide(store, document, result);
  try {
    store.saveResultAndFinish(result, document.id, mode, *job.id);
  } catch (...) {
    if (!wasRemoved(store, job, document)) throw;
    return {Outcome::failed, std::nullopt, true};
  }
  const double duration = milliseconds(std::chrono::steady_clock::now() - started);
  const std::string fileName = fileNameOf(job);
  // A log row that cannot be written loses only the row: the document is
  // saved and its job done.
  ignoringErrors([&] {
    store.log(FlowExecution(job.flowID, document.id, fileName, decision.outcome, decision.detail, duration));
  });

  if (job.flowID && decision.outcome == Outcome::verified) {
    try {
      FlowFiling::fileDocument(store, document.id);
    } catch (...) {
      ignoringErrors([&] {
        store.log(FlowExecution(job.flowID, document.id, fileName, Outcome::failed,
                                kRenamingFailed + localizedDescription(std::current_exception())));
      });
    }
  }
  if (flow && flow->exportPath) {
    bool delivered = false;
    ignoringErrors([&] { delivered = deliver(store, *flow, document.id, fileName, csv); });
    decision.undelivered = !delivered;
  }
  return decision;
}

bool deliver(VelbroStore& store, const Flow& flow, const std::string& documentID, const std::string& fileName,
             const CSVFormat& csv) {
  try {
    FlowFiling::exportFlow(store, flow, csv);
    return true;
  } catch (...) {
    store.log(FlowExecution(flow.id, documentID, fileName, Outcome::failed,
                            kDeliveryFailed + localizedDescription(std::current_exception())));
  }
  return false;
}

std::optional<Closing> recordFailure(VelbroStore& store, const ExtractionJob& job, std::exception_ptr error) {
  const std::string text = descriptiveText(error);
  auto owed = close(store, [id = *job.id, text](VelbroStore& s) { s.failJob(id, text, VelbroStore::kDefaultMaxAttempts); });
  ignoringErrors([&] { store.log(FlowExecution(job.flowID, std::nullopt, fileNameOf(job), Outcome::failed, text)); });
  return owed;
}

std::string descriptiveText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

std::optional<std::string> libraryRefusal(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const SQLite::Exception& e) {
    return std::string(e.what());
  } catch (...) {
  }
  return std::nullopt;
}

std::string localizedDescription(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& e) {
    std::string reason = e.code().message();
    if (!e.path1().empty()) reason += " (" + e.path1().string() + ")";
    return reason;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

}  // namespace velbro::JobRun
