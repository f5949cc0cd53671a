// The decisions of the review views, apart from their widgets: field order
// and counts, the summary, method line and row hints, the field detail's
// actions, edit seed and detail rows, the review screen's selection rules,
// the fields a source place touches, and the finished banner's texts.
//
// Pure functions of the entry and values they are given; any thread.
#pragma once

#include "ExportEngine/ExportRecord.h"
#include "ExtractionEngine/Templates.h"
#include "Persistence/Records.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velbro::ReviewLogic {

using Status = ExportRecord::Status;

// "Verified", "Needs Review", "Confirmed", "Missing".
std::string statusWord(Status status);
// "Template", "Rules", "On-device AI", "E-invoice data".
std::string methodName(ExtractionMethod method);

// The effective status of each of the ten fields, in field order.
std::array<Status, 10> effectiveStatuses(const LibraryEntry& entry);
int count(Status status, const std::array<Status, 10>& statuses);

// Open fields (attention needed, no correction) first, then the rest, each
// group in the result's order.
std::vector<FieldResult> inspectorOrder(const LibraryEntry& entry, const DocumentResult& result);

struct Summary {
  enum class Kind { processing, toReview, ready };
  Kind kind = Kind::processing;
  std::string text;  // "Processing", "2 to review", "8 fields ready"
};
Summary summary(const LibraryEntry& entry);

// How the result's values were found, from its template id and drift.
std::string methodLine(const DocumentResult& result, const std::vector<TemplateDefinition>& userTemplates);

// The hint under a field row; none for verified and confirmed fields.
std::optional<std::string> rowHint(const FieldResult& field, Status effective);

// ---- Field detail ----

// Accept, Other Values and Edit… / Enter Value… of an unsettled field.
struct OpenActions {
  bool accept = false;
  bool otherValues = false;
  std::string editTitle;  // "Edit…" or "Enter Value…"
  friend bool operator==(const OpenActions&, const OpenActions&) = default;
};
OpenActions openActions(const FieldResult& field);

// The text an edit starts from: canonical values as stored, the vendor and
// the IBAN as they are shown.
std::string seededDraft(const FieldResult& field, const std::string& localeName);

// The details grid as (label, value) rows.
std::vector<std::pair<std::string, std::string>> detailRows(const LibraryEntry& entry, const FieldResult& field);

// ---- Review screen ----

// The pending field, else the first open field, else the total.
FieldKey firstSelection(const LibraryEntry& entry, std::optional<FieldKey> pending);
// The field to select after the entry's corrections changed; none keeps the
// selection where it is.
std::optional<FieldKey> followSelection(const LibraryEntry& entry, std::optional<FieldKey> selected);
// The result's fields whose own evidence lies in the section and overlaps
// the range by at least one unit (correction evidence is not consulted).
std::vector<FieldKey> associated(const DocumentResult& result, const std::string& section, std::size_t location,
                                 std::size_t length);

// The finished banner's count text ("1 more document to review") and the
// announcement made when it appears.
std::string remainingText(std::int64_t remaining);
std::string finishedAnnouncement(std::int64_t remaining);
// Why a document shows no values although text was read in it: the reading
// found neither a total nor a document number and set aside what else it
// found. None for any other result.
std::optional<std::string> noValuesReason(const DocumentResult& result);
// What a reader is told of a value the user saved ("Total set to 99.50.").
std::string savedAnnouncement(FieldKey key, const std::string& value, const std::string& locale);

}  // namespace velbro::ReviewLogic
