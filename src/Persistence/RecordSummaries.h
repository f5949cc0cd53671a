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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace velbro
