// The store side of running one claimed extraction job: what a run records
// when its file is gone, how it decides the outcome of a saved result, the
// end of a successful run (log row, finished job, filing and delivery for a
// flow's job) and the end of a failed one (retry with back-off).
//
// The engine drives these around its two waits (file stability and the
// pipeline) and sends the events; these functions send none. They run on
// the engine's thread and block it while they work on the store and files.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "ExportEngine/CSVWriter.h"
#include "Persistence/Records.h"
#include "VelbroCore/Results.h"

namespace velbro {

class VelbroStore;

namespace JobRun {

inline constexpr const char* kFileGone = "file no longer exists";
inline constexpr const char* kMovedOrDeleted = "The file was moved or deleted.";
inline constexpr const char* kSameContentAs = "same content as ";
inline constexpr const char* kRenamingFailed = "Extraction saved; renaming failed: ";
inline constexpr const char* kDeliveryFailed = "Extraction saved; delivery failed: ";

// The stored result of a document whose file is gone: every field missing.
DocumentResult missingFileResult(const StoredDocument& document);

// The store call that ends a claimed job in the queue (fail, defer). One
// the store refuses (a full disk) leaves the job "running" there, where no
// one claims it: the engine keeps the call and makes it again until the
// store takes it.
using Closing = std::function<void(VelbroStore&)>;

// Makes `closing`; gives it back when the store refused it, none when done.
std::optional<Closing> close(VelbroStore& store, Closing closing);

// The job's file no longer exists: fails the job for good, gives a stored
// document of its path that has no result yet the missing-file result (a
// stored result and its corrections are kept) and logs the run. Never
// throws; store errors are ignored, but a failing of the job that the store
// refused is given back.
std::optional<Closing> recordMissingFile(VelbroStore& store, const ExtractionJob& job);

struct Decision {
  FlowExecution::Outcome outcome = FlowExecution::Outcome::verified;
  std::optional<std::string> detail{};
  // The document was removed while the job ran: nothing was saved or
  // logged, the job is done, and the run reports no document.
  bool removed = false;
  // The flow's delivery file was asked for and could not be written.
  bool undelivered = false;
};

// The outcome of a saved result. "duplicate" only when the same content was
// recorded earlier (or at the same moment under a smaller id): the first
// copy of a pair is never a duplicate of a later one. Throws store errors.
Decision decide(VelbroStore& store, const StoredDocument& document, const DocumentResult& result);

// Milliseconds of a monotonic duration, with its fraction.
double milliseconds(std::chrono::steady_clock::duration elapsed);

// Decides the outcome, saves the result and marks the job done in one
// transaction, logs the outcome, then for a flow's job files (verified
// outcome) and delivers (when `flow`, the enabled flow of the job, has a
// delivery file). A failed filing or delivery adds a row and leaves the
// outcome as it was. Throws only store errors from before the result is
// saved (the duplicate test, the save), and the result's processing error
// when the document holds a result read without one and this run could not
// read the same content again (nothing is saved: the stored result stays);
// once saved, a row that cannot be written is dropped and the job stays
// done. A document removed while its job ran stays removed: the job is
// finished without a save, a row or a retry (and queued again only when its
// path was added anew meanwhile).
Decision complete(VelbroStore& store, const ExtractionJob& job, const StoredDocument& document,
                  const DocumentResult& result, const std::string& mode, std::chrono::steady_clock::time_point started,
                  const std::optional<Flow>& flow, const CSVFormat& csv);

// Rewrites the flow's delivery file; a failure becomes a "failed" row of the
// document whose job asked for it. Whether the file was written; throws
// only that row's store error.
bool deliver(VelbroStore& store, const Flow& flow, const std::string& documentID, const std::string& fileName,
             const CSVFormat& csv);

// A run failed with `error`: back to the queue with back-off, failed for good
// at the store's default attempt limit (three), and a log row. Never throws;
// gives back the job's closing when the store refused it.
std::optional<Closing> recordFailure(VelbroStore& store, const ExtractionJob& job, std::exception_ptr error);

// The error's full text, for the job and the log.
std::string descriptiveText(std::exception_ptr error);
// The library's own description when `error` is the library refusing a
// write (a full disk, a file it cannot write); none for any other error.
std::optional<std::string> libraryRefusal(std::exception_ptr error);
// The error as a user reads it: the system's reason for file errors.
std::string localizedDescription(std::exception_ptr error);

}  // namespace JobRun
}  // namespace velbro
