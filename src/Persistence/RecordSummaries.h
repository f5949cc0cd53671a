// What the library's lists and counts read of each stored result (its
// compact form), kept beside the result so that reading the whole library
// does not decode every result's JSON: most of its bytes are evidence,
// alternatives and the run record, which no list shows.
//
// A summary stands for the record as it was written with it. The table's
// triggers drop a document's summary whenever its record is written or
// removed, so a writer that knows nothing of summaries (an older version,
// SQL by hand) leaves none behind, and readers then decode the record's
// JSON as they always did. A summary that does not decode counts as missing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Persistence/Database.h"
#include "VelbroCore/Results.h"

namespace velbro {

// The table and its triggers, and a summary for every stored record.
void addRecordSummaries(Connection& db);
// Whether the library holds the table (a read-only library may predate it).
bool holdsRecordSummaries(Connection& db);

// The summary column of a stored result: its compact result encoded, or
// none when the JSON does not decode (the record then has no result, as for
// every reader).
std::optional<std::string> summarizeResult(std::string_view resultJSON);
// Writes the summary of the record just written for `documentID`.
void writeRecordSummary(Connection& db, const std::string& documentID, const std::string& mode,
                        const std::optional<std::string>& summary);

std::string encodeSummary(const CompactResult& result);
// None for bytes encodeSummary() did not write.
std::optional<CompactResult> decodeSummary(std::string_view bytes);
// What counts read of a summary, without decoding the rest: the content
// hash and the fields needing attention, one bit each at 1 << FieldKey.
struct SummaryFacts {
  std::optional<std::string> contentHash;
  std::uint32_t attention = 0;
  bool failed = false;  // a processing error
};
// None for bytes encodeSummary() did not write, as decodeSummary().
std::optional<SummaryFacts> summaryFacts(std::string_view bytes);
SummaryFacts factsOf(const CompactResult& result);

// Calls `work(begin, end)` over slices of [0, count): large counts on a few
// short-lived threads, each its own slice. Decoding stored results is most
// of the cost of reading many of them.
void inSlices(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work);

// Hands batches to `work` on a few threads of their own while the caller
// goes on making the next: rows decoded while the following rows are
// fetched. finish() (or the destructor) waits for every batch and passes
// on the first exception `work` threw.
template <class Batch>
class BatchWork {
 public:
  explicit BatchWork(std::function<void(Batch&)> work, unsigned threads) : work_(std::move(work)), threads_(threads) {}
  BatchWork(const BatchWork&) = delete;
  BatchWork& operator=(const BatchWork&) = delete;
  ~BatchWork() {
    try {
      finish();
    } catch (...) {
    }
  }

  void add(Batch batch) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(batch));
    }
    // One more helper for each batch waiting, up to the limit; without
    // one, finish() does the work.
    if (helpers_.size() < threads_) {
      try {
        helpers_.emplace_back([this] { help(); });
      } catch (const std::system_error&) {
        threads_ = static_cast<unsigned>(helpers_.size());
      }
    }
    ready_.notify_one();
  }

  void finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
    // No helper at all (none could start): the caller does the work.
    while (!waiting_.empty()) {
      Batch batch = std::move(waiting_.front());
      waiting_.pop_front();
      work_(batch);
    }
    if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
  }

 private:
  void help() {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return done_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        batch = std::move(waiting_.front());
        waiting_.pop_front();
      }
      try {
        work_(batch);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failed_) failed_ = std::current_exception();
      }
    }
  }

  std::function<void(Batch&)> work_;
  unsigned threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Batch> waiting_;
  bool done_ = false;
  std::exception_ptr failed_;
  std::vector<std::thread> helpers_;
};

}  // namespace velbro
