/*
 * Turns a stored result's JSON into a small byte summary and back, and keeps those summaries in a
 * table beside extracted_records. encodeSummary writes a layout byte, then texts, presence flags
 * and counts in a fixed order. decodeSummary and summaryFacts walk that same order through
 * SummaryReader, so all three must change together. addRecordSummaries creates the table and fills
 * it batch by batch, decoding JSON on several threads through inSlices and writing on the caller's
 * connection. Triggers on extracted_records delete a summary whenever its record is written, so
 * writeRecordSummary must run after the record's own write.
 */
#include "Persistence/RecordSummaries.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "VelbroCore/DocumentText.h"
#include "VelbroCore/ResultJSON.h"

namespace velbro {

namespace {

// Every insert, update or delete of a record deletes the summaries of the document IDs involved,
// both old and new on an update, so a summary written before its record would be removed at once;
// the foreign key also cascades a record's deletion.
constexpr const char* kTable = R"sql(
CREATE TABLE "record_summaries" (
  "documentID" TEXT NOT NULL PRIMARY KEY REFERENCES "extracted_records" ON DELETE CASCADE,
  "mode" TEXT NOT NULL,
  "summary" BLOB
);
CREATE TRIGGER "record_summaries_after_record_insert" AFTER INSERT ON "extracted_records" BEGIN
  DELETE FROM "record_summaries" WHERE "documentID" = NEW."documentID";
END;
CREATE TRIGGER "record_summaries_after_record_update" AFTER UPDATE ON "extracted_records" BEGIN
  DELETE FROM "record_summaries" WHERE "documentID" IN (OLD."documentID", NEW."documentID");
END;
CREATE TRIGGER "record_summaries_after_record_delete" AFTER DELETE ON "extracted_records" BEGIN
  DELETE FROM "record_summaries" WHERE "documentID" = OLD."documentID";
END;
)sql";

// The first byte of every summary: the layout below. A later layout takes
// another number, and summaries of this one then count as missing.
constexpr char kLayout = '\x01';

// Writes n seven bits at a time, lowest first, with the high bit set on every byte but the last:
// 300 gives 0xAC then 0x02, and anything below 128 is a single byte.
void putCount(std::string& out, std::uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// A length prefix followed by the raw bytes, so a text may hold any byte, NUL included.
void putText(std::string& out, std::string_view text) {
  putCount(out, text.size());
  out.append(text);
}

// A presence byte, 0 or 1, followed by the text only when present.
void putOptional(std::string& out, const std::optional<std::string_view>& text) {
  out.push_back(text ? '\x01' : '\x00');
  if (text) putText(out, *text);
}

// Reads what the put functions wrote; any fault ends the read for good.
class SummaryReader {
 public:
  explicit SummaryReader(std::string_view bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  // True only when no fault occurred and every byte was consumed, so trailing bytes make a summary
  // invalid.
  bool atEnd() const { return ok_ && at_ == bytes_.size(); }

  // Reverses putCount, taking at most ten bytes; running out of input, or finding no final byte
  // within those ten, marks the reader failed and yields 0.
  std::uint64_t count() {
    std::uint64_t n = 0;
    for (int shift = 0; ok_ && shift < 64; shift += 7) {
      if (at_ >= bytes_.size()) break;
      const auto byte = static_cast<unsigned char>(bytes_[at_++]);
      n |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return n;
    }
    ok_ = false;
    return 0;
  }

  std::string_view text() {
    const std::uint64_t n = count();
    // Comparing n with the bytes left, rather than at_ + n with the size, keeps a huge decoded
    // length from wrapping around.
    if (!ok_ || n > bytes_.size() - at_) {
      ok_ = false;
      return {};
    }
    std::string_view text = bytes_.substr(at_, n);
    at_ += n;
    return text;
  }

  // A flag byte other than 0 or 1 is a fault, so through ok() an absent value can be told apart
  // from a damaged one.
  std::optional<std::string_view> optional() {
    if (!ok_ || at_ >= bytes_.size()) {
      ok_ = false;
      return std::nullopt;
    }
    const char flag = bytes_[at_++];
    if (flag == '\x00') return std::nullopt;
    if (flag != '\x01') {
      ok_ = false;
      return std::nullopt;
    }
    return text();
  }

  // Turns a failed lookup of an enum text into a read fault, so an unknown text makes the whole
  // summary missing instead of quietly defaulted.
  template <class E>
  std::optional<E> known(std::optional<E> value) {
    if (!value) ok_ = false;
    return value;
  }

 private:
  std::string_view bytes_;
  // Because reading starts at 1, the reader needs non-empty bytes; both callers check the layout
  // byte first.
  std::size_t at_ = 1;  // past the layout byte
  bool ok_ = true;
};

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Summaries are written for this many records at a time, so a large
// library's JSON is never all held at once.
constexpr std::int64_t kFillBatch = 1024;

}  // namespace

// The order of these writes is the layout: name, format, template, error, hash, field count, then
// for each field its key, status, method and value.
std::string encodeSummary(const CompactResult& result) {
  std::string out(1, kLayout);
  putText(out, result.fileName);
  putText(out, rawValue(result.format));
  putOptional(out, viewOf(result.templateID));
  putOptional(out, viewOf(result.processingError));
  putOptional(out, viewOf(result.contentHash));
  putCount(out, result.fields.size());
  for (const CompactField& field : result.fields) {
    putText(out, rawValue(field.field));
    putText(out, rawValue(field.status));
    putOptional(out, field.method ? std::optional(rawValue(*field.method)) : std::nullopt);
    putOptional(out, viewOf(field.value));
  }
  return out;
}

// The value_or defaults below only fill in while reading: a failed known() leaves ok() false, so
// atEnd() fails and the whole result is discarded.
std::optional<CompactResult> decodeSummary(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != kLayout) return std::nullopt;
  SummaryReader in(bytes);
  CompactResult result;
  result.fileName = std::string(in.text());
  result.format = in.known(documentFormatFromRaw(in.text())).value_or(DocumentFormat::unknown);
  result.templateID = owned(in.optional());
  result.processingError = owned(in.optional());
  result.contentHash = owned(in.optional());
  const std::uint64_t fields = in.count();
  // Each field takes at least four bytes: a larger count is no summary.
  if (!in.ok() || fields > bytes.size() / 4) return std::nullopt;
  result.fields.reserve(fields);
  // Stops at the first fault instead of reading on through damaged bytes.
  for (std::uint64_t i = 0; i < fields && in.ok(); ++i) {
    CompactField& field = result.fields.emplace_back();
    field.field = in.known(fieldKeyFromRaw(in.text())).value_or(FieldKey::vendorName);
    field.status = in.known(fieldStatusFromRaw(in.text())).value_or(FieldStatus::missing);
    if (auto method = in.optional()) field.method = in.known(extractionMethodFromRaw(*method));
    field.value = owned(in.optional());
  }
  if (!in.atEnd()) return std::nullopt;
  return result;
}

// Sets the bit 1 << FieldKey value for each field needing attention, and marks the facts failed
// when the result carries a processing error.
SummaryFacts factsOf(const CompactResult& result) {
  SummaryFacts facts{result.contentHash};
  facts.failed = result.processingError.has_value();
  for (const CompactField& field : result.fields)
    if (field.requiresAttention()) facts.attention |= 1u << static_cast<unsigned>(field.field);
  return facts;
}

// Skipped elements are still read and still checked by known(), so the position stays right and
// this accepts a summary only where decodeSummary would too.
std::optional<SummaryFacts> summaryFacts(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != kLayout) return std::nullopt;
  SummaryReader in(bytes);
  SummaryFacts facts;
  in.text();  // file name
  in.known(documentFormatFromRaw(in.text()));
  in.optional();  // template
  facts.failed = in.optional().has_value();
  facts.contentHash = owned(in.optional());
  const std::uint64_t fields = in.count();
  if (!in.ok() || fields > bytes.size() / 4) return std::nullopt;
  for (std::uint64_t i = 0; i < fields && in.ok(); ++i) {
    const auto field = in.known(fieldKeyFromRaw(in.text()));
    const auto status = in.known(fieldStatusFromRaw(in.text()));
    if (auto method = in.optional()) in.known(extractionMethodFromRaw(*method));
    in.optional();  // value
    // A field counts only when both its key and its status texts were known.
    if (field && status && requiresAttention(*field, *status)) facts.attention |= 1u << static_cast<unsigned>(*field);
  }
  if (!in.atEnd()) return std::nullopt;
  return facts;
}

// Only ResultJSONError is caught; any other exception from decoding reaches the caller.
std::optional<std::string> summarizeResult(std::string_view resultJSON) {
  try {
    return encodeSummary(decodeCompactResult(resultJSON));
  } catch (const ResultJSONError&) {
    return std::nullopt;  // damaged JSON counts as no result
  }
}

// Replaces any summary already held for the document, which is the table's primary key; an absent
// summary binds as NULL in the summary column.
void writeRecordSummary(Connection& db, const std::string& documentID, const std::string& mode,
                        const std::optional<std::string>& summary) {
  std::optional<BlobRef> bytes;
  if (summary) bytes.emplace(blob(*summary));
  db.query(R"(INSERT OR REPLACE INTO record_summaries ("documentID", "mode", "summary") VALUES (?, ?, ?))")
      .bind(documentID, mode, bytes)
      .run();
}

// Counts matching sqlite_master rows, so this is true only once the table exists.
bool holdsRecordSummaries(Connection& db) {
  auto row = db.query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'record_summaries'");
  row.next();
  return row.firstInteger() != 0;
}

void addRecordSummaries(Connection& db) {
  db.execute(kTable);
  struct Record {
    std::string documentID;
    std::string mode;
    std::string json;
  };
  // Pages by rowid from the lowest possible value, so the first batch starts at the table's first
  // row and each later batch starts after the last rowid read.
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  for (;;) {
    std::vector<Record> records;
    {
      // The query lives in its own scope, so it is closed before this batch's summaries are
      // written on the same connection.
      auto row = db.query(
          "SELECT rowid, documentID, mode, resultJSON FROM extracted_records WHERE rowid > ? ORDER BY rowid LIMIT ?",
          "extracted_records");
      row.bind(after, kFillBatch);
      while (row.next()) {
        after = row.integer("rowid");
        records.push_back({row.text("documentID"), row.text("mode"), row.bytes("resultJSON")});
      }
    }
    if (records.empty()) {
      // The results just read took many times what was written of them.
      malloc_trim(0);
      return;
    }
    // One slot per record, and each slot is written by exactly one slice, so the threads never
    // share an element.
    std::vector<std::optional<std::string>> summaries(records.size());
    inSlices(records.size(), [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) summaries[i] = summarizeResult(records[i].json);
    });
    // Written in rowid order on the caller's thread, after every slice of the batch has finished.
    for (std::size_t i = 0; i < records.size(); ++i)
      writeRecordSummary(db, records[i].documentID, records[i].mode, summaries[i]);
  }
}

namespace {

constexpr std::size_t kItemsPerThread = 512;
constexpr unsigned kMaxThreads = 4;

}  // namespace

void inSlices(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
  // At least one thread, at most kMaxThreads, and no more than one per kItemsPerThread items: 3000
  // items on an 8-core machine give min(4, 3000/512 = 5) = 4 threads, while under 1024 items the
  // caller works alone.
  unsigned threads = std::min<unsigned>(kMaxThreads, std::max(1u, std::thread::hardware_concurrency()));
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count / kItemsPerThread));
  if (threads <= 1) {
    work(0, count);
    return;
  }
  // Rounded up so the slices cover every index: 3000 items over 4 threads give a chunk of 750, and
  // the helpers take [750,1500), [1500,2250) and [2250,3000).
  const std::size_t chunk = (count + threads - 1) / threads;
  std::vector<std::future<void>> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    // std::min keeps the last slices in range when rounding up overshoots; such a slice may come
    // out empty.
    const std::size_t begin = std::min(count, t * chunk);
    helpers.push_back(std::async(std::launch::async, work, begin, std::min(count, begin + chunk)));
  }
  // The caller takes the first slice itself, then waits on each helper; get() passes on any
  // exception a helper's work threw.
  work(0, std::min(count, chunk));
  for (auto& helper : helpers) helper.get();
}

}  // namespace velbro
