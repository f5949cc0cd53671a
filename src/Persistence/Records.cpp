/*
 * Supplies the row readers, the constructors for new documents and flows, the stored texts of job
 * states and flow outcomes, and the conversions between full and compact library entries. Each
 * fromRow reads its columns by name through the row's typed accessors. ExtractionJob and
 * FlowExecution also map a stored text back to its enum and report an unknown one through
 * failColumn. Nothing here keeps state between calls. A hash for Flow ends the file and covers the
 * same members as Flow's defaulted equality.
 */
#include "Persistence/Records.h"

#include "Persistence/UUID.h"
#include "VelbroCore/EnumText.h"
#include "VelbroCore/ResultJSON.h"

#include <functional>

namespace velbro {

namespace {

// Do not change these texts: they are stored in "state" and "outcome".
constexpr std::array<std::string_view, 4> kStateTexts = {"queued", "running", "done", "failed"};
// Each array lists its texts in the order in which its enum declares its values, and the rawValue
// and FromRaw functions below pass these arrays to enumText and enumFromText.
constexpr std::array<std::string_view, 4> kOutcomeTexts = {"verified", "needs_review", "failed", "duplicate"};

}  // namespace

// Trailing slashes are trimmed, but never the last character: "/a/b.pdf/" becomes "/a/b.pdf" and
// gives "b.pdf", "///" gives "/", and a path with no slash, the empty one included, comes back
// whole.
std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string_view rawValue(ExtractionJob::State state) { return enumText(kStateTexts, state); }
std::optional<ExtractionJob::State> jobStateFromRaw(std::string_view text) {
  return enumFromText<ExtractionJob::State>(kStateTexts, text);
}
std::string_view rawValue(FlowExecution::Outcome outcome) { return enumText(kOutcomeTexts, outcome); }
std::optional<FlowExecution::Outcome> outcomeFromRaw(std::string_view text) {
  return enumFromText<FlowExecution::Outcome>(kOutcomeTexts, text);
}

// Takes the full entry by value and moves its parts out, so a caller passing a temporary pays no
// copy; the result shrinks through CompactResult's constructor, and an absent one stays absent.
LibraryEntry compact(FullLibraryEntry full) {
  LibraryEntry entry{.document = std::move(full.document),
                     .result = {},
                     .mode = std::move(full.mode),
                     .corrections = std::move(full.corrections),
                     .correctionEvidence = std::move(full.correctionEvidence)};
  if (full.result) entry.result = CompactResult(*full.result);
  return entry;
}

// Rebuilds a DocumentResult from the compact fields alone: the document's id becomes documentID,
// ai is an AIRunInfo made from an empty string, and each compact field becomes a FieldResult with
// its key, status, value and method.
FullLibraryEntry widened(const LibraryEntry& entry) {
  FullLibraryEntry full{.document = entry.document,
                        .result = {},
                        .mode = entry.mode,
                        .corrections = entry.corrections,
                        .correctionEvidence = entry.correctionEvidence};
  if (entry.result) {
    const CompactResult& r = *entry.result;
    full.result = DocumentResult{.documentID = entry.document.id,
                                 .fileName = r.fileName,
                                 .format = r.format,
                                 .templateID = r.templateID,
                                 .processingError = r.processingError,
                                 .contentHash = r.contentHash,
                                 .ai = AIRunInfo(std::string())};
    for (const CompactField& f : r.fields)
      full.result->fields.push_back(FieldResult{.field = f.field, .status = f.status, .value = f.value, .method = f.method});
  }
  return full;
}

// fileName is computed from the member path, which already holds the moved-in argument only
// because path is declared before fileName; reordering those members would make it read path
// before it is set.
StoredDocument::StoredDocument(std::string path_, std::string source_, Timestamp addedAt_)
    : id(newUUID()), path(std::move(path_)), fileName(lastPathComponent(path)), source(std::move(source_)),
      addedAt(addedAt_) {}

// Any std::exception from the query is swallowed, so a failed read, a missing row and a NULL
// fileName all give none.
std::optional<std::string> documentFileName(Connection& db, const std::string& documentID) {
  try {
    auto row = db.query("SELECT fileName FROM documents WHERE id = ?");
    row.bind(documentID);
    if (row.next()) return row.optText("fileName");
  } catch (const std::exception&) {
    // Named by its id instead.
  }
  return std::nullopt;
}

template <class Row>
StoredDocument StoredDocument::fromRow(Row& row) {
  StoredDocument d;
  d.id = row.text("id");
  d.path = row.text("path");
  d.fileName = row.text("fileName");
  d.format = row.optText("format");
  d.contentHash = row.optText("contentHash");
  d.source = row.text("source");
  d.addedAt = row.time("addedAt");
  return d;
}
// The template is defined only in this file, so these two instantiations are the only row types
// that code elsewhere can link against.
template StoredDocument StoredDocument::fromRow(Query&);
template StoredDocument StoredDocument::fromRow(CopiedRows::Row&);

// Decodes the JSON again on every call, with nothing cached; a ResultJSONError reaches the caller.
DocumentResult StoredRecord::result() const { return decodeDocumentResult(resultJSON); }

StoredRecord StoredRecord::fromRow(Query& row) {
  StoredRecord r;
  r.documentID = row.text("documentID");
  r.mode = row.text("mode");
  r.templateID = row.optText("templateID");
  r.templateVersion = row.optInteger("templateVersion");
  r.processingError = row.optText("processingError");
  r.resultJSON = row.bytes("resultJSON");
  r.extractedAt = row.time("extractedAt");
  return r;
}

StoredField StoredField::fromRow(Query& row) {
  StoredField f;
  f.documentID = row.text("documentID");
  f.field = row.text("field");
  f.value = row.optText("value");
  f.status = row.text("status");
  f.method = row.optText("method");
  f.evidenceJSON = row.optBytes("evidenceJSON");
  return f;
}

StoredCorrection StoredCorrection::fromRow(Query& row) {
  StoredCorrection c;
  c.documentID = row.text("documentID");
  c.field = row.text("field");
  c.value = row.text("value");
  c.contentHash = row.optText("contentHash");
  c.createdAt = row.time("createdAt");
  c.evidenceJSON = row.optBytes("evidenceJSON");
  return c;
}

StoredTemplate StoredTemplate::fromRow(Query& row) {
  StoredTemplate t;
  t.id = row.text("id");
  t.version = row.integer("version");
  t.definitionJSON = row.bytes("definitionJSON");
  t.createdAt = row.time("createdAt");
  return t;
}

Flow::Flow(std::string name_, std::string folderPath_, std::string mode_, std::optional<std::string> bookmark_,
           Timestamp createdAt_)
    : id(newUUID()), name(std::move(name_)), folderPath(std::move(folderPath_)), bookmark(std::move(bookmark_)),
      mode(std::move(mode_)), createdAt(createdAt_) {}

Flow Flow::fromRow(Query& row) {
  Flow f;
  f.id = row.text("id");
  f.name = row.text("name");
  f.folderPath = row.text("folderPath");
  // Read as bytes, not text, since the bookmark is stored as binary data.
  f.bookmark = row.optBytes("bookmark");
  f.mode = row.text("mode");
  f.enabled = row.boolean("enabled");
  f.exportPath = row.optText("exportPath");
  f.exportFormat = row.optText("exportFormat");
  f.fileNamePattern = row.optText("fileNamePattern");
  f.createdAt = row.time("createdAt");
  return f;
}

ExtractionJob ExtractionJob::fromRow(Query& row) {
  ExtractionJob j;
  j.id = row.integer("id");
  j.path = row.text("path");
  j.flowID = row.optText("flowID");
  auto state = jobStateFromRaw(row.text("state"));
  // failColumn must not return here, because the next line dereferences the optional, which is
  // empty in this case.
  if (!state) row.failColumn("state");
  j.state = *state;
  j.attempts = row.integer("attempts");
  j.lastError = row.optText("lastError");
  j.notBefore = row.optTime("notBefore");
  j.enqueuedAt = row.time("enqueuedAt");
  j.updatedAt = row.time("updatedAt");
  return j;
}

FlowExecution::FlowExecution(std::optional<std::string> flowID_, std::optional<std::string> documentID_,
                             std::string fileName_, Outcome outcome_, std::optional<std::string> detail_,
                             std::optional<double> durationMs_, Timestamp finishedAt_)
    : flowID(std::move(flowID_)), documentID(std::move(documentID_)), fileName(std::move(fileName_)),
      outcome(outcome_), detail(std::move(detail_)), durationMs(durationMs_), finishedAt(finishedAt_) {}

FlowExecution FlowExecution::fromRow(Query& row) {
  FlowExecution e;
  e.id = row.integer("id");
  e.flowID = row.optText("flowID");
  e.documentID = row.optText("documentID");
  e.fileName = row.text("fileName");
  auto outcome = outcomeFromRaw(row.text("outcome"));
  // Same rule as for the job state: an unknown outcome text must leave through failColumn before
  // the dereference below.
  if (!outcome) row.failColumn("outcome");
  e.outcome = *outcome;
  e.detail = row.optText("detail");
  e.durationMs = row.optReal("durationMs");
  e.finishedAt = row.time("finishedAt");
  return e;
}

ExportHistoryEntry ExportHistoryEntry::fromRow(Query& row) {
  ExportHistoryEntry e;
  e.id = row.integer("id");
  e.path = row.text("path");
  e.format = row.text("format");
  e.recordCount = row.integer("recordCount");
  e.createdAt = row.time("createdAt");
  return e;
}

}  // namespace velbro

// Mixes in every member that the defaulted == compares, so two flows that compare equal always
// hash alike.
std::size_t std::hash<velbro::Flow>::operator()(const velbro::Flow& flow) const noexcept {
  // Every stored property in declaration order; an optional as a presence
  // flag followed by its value.
  std::size_t seed = 0;
  // Each step folds value into seed using shifts of seed itself, so the same member hashes taken
  // in another order give another result.
  auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  auto text = [&](const std::string& s) { mix(std::hash<std::string>{}(s)); };
  auto optionalText = [&](const std::optional<std::string>& s) {
    mix(s.has_value());
    if (s) text(*s);
  };
  text(flow.id);
  text(flow.name);
  text(flow.folderPath);
  optionalText(flow.bookmark);
  text(flow.mode);
  mix(flow.enabled);
  optionalText(flow.exportPath);
  optionalText(flow.exportFormat);
  optionalText(flow.fileNamePattern);
  // createdAt enters as its raw tick count since the clock's epoch.
  mix(std::hash<long long>{}(flow.createdAt.time_since_epoch().count()));
  return seed;
}
