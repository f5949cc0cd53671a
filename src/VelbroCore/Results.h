// The outcome of extracting one document: one FieldResult per field, where
// each value was found (Evidence), which named checks it passed and failed,
// why it needs review, and the document-level run data.
//
// Every type here is a plain value without references to shared state: copy
// it, compare it and pass it between threads freely. Every field is writable
// because later checks adjust a built record (status, failed checks, reasons).
// Offsets in Evidence count UTF-16 code units of the named section's own text.
//
// Every member has an initialiser so that designated initialisers can leave
// out what is absent without tripping -Wmissing-field-initializers.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VelbroCore/DocumentText.h"
#include "VelbroCore/FieldSchema.h"

namespace velbro {

enum class FieldStatus { verified, needsReview, missing };

// `template_`: the plain name is a C++ keyword; its text value is "template".
enum class ExtractionMethod { template_, rules, foundationModels, eInvoice };

enum class ReviewReason {
  noSourceEvidence,
  contextMismatch,
  validationFailed,
  conflictingCandidates,
  ambiguousDate,
  ambiguousNumberFormat,
  arithmeticMismatch,
  unparseableValue,
  aiChunkDisagreement,
  lowQualityText,
  unverifiedTotal,
  noVerifiedAnchor,
  // Read by one witness only: nothing else in the document confirms it.
  uncorroborated,
};

inline constexpr std::array<ReviewReason, 13> kAllReviewReasons = {
    ReviewReason::noSourceEvidence,      ReviewReason::contextMismatch,  ReviewReason::validationFailed,
    ReviewReason::conflictingCandidates, ReviewReason::ambiguousDate,    ReviewReason::ambiguousNumberFormat,
    ReviewReason::arithmeticMismatch,    ReviewReason::unparseableValue, ReviewReason::aiChunkDisagreement,
    ReviewReason::lowQualityText,        ReviewReason::unverifiedTotal,  ReviewReason::noVerifiedAnchor,
    ReviewReason::uncorroborated,
};

// Do not change these text values: they are stored and exported.
std::string_view rawValue(FieldStatus status);
std::optional<FieldStatus> fieldStatusFromRaw(std::string_view text);
std::string_view rawValue(ExtractionMethod method);
std::optional<ExtractionMethod> extractionMethodFromRaw(std::string_view text);
std::string_view rawValue(ReviewReason reason);
std::optional<ReviewReason> reviewReasonFromRaw(std::string_view text);

// Where a value was found.
struct Evidence {
  std::string sourceText{};  // exactly as found in the section
  std::string section{};     // TextSection id
  std::optional<int> page{};
  std::size_t location = 0;  // UTF-16 units into the section text
  std::size_t length = 0;
  std::optional<Rect> rect{};
  std::optional<std::string> label{};
  TextOrigin origin = TextOrigin::mime;

  friend bool operator==(const Evidence&, const Evidence&) = default;
};

// Named snake_case checks, in the order their producers appended them.
struct ValidationResult {
  std::vector<std::string> passed{};
  std::vector<std::string> failed{};

  bool isClean() const { return failed.empty(); }

  friend bool operator==(const ValidationResult&, const ValidationResult&) = default;
};

struct FieldResult {
  FieldKey field = FieldKey::vendorName;
  FieldStatus status = FieldStatus::missing;
  std::optional<std::string> value{};     // normalised
  std::optional<std::string> rawValue{};  // as printed
  std::optional<ExtractionMethod> method{};
  std::optional<Evidence> evidence{};
  ValidationResult validation{};
  std::vector<ReviewReason> reviewReasons{};  // in the order the producer set them
  std::optional<std::string> templateID{};
  std::optional<int> templateVersion{};
  std::vector<std::string> alternatives{};  // other normalised values, without the chosen one

  // The result of a field that was not found.
  static FieldResult missing(FieldKey key);

  // The one rule for "needs the user's attention": under review, or a core
  // field missing. A missing IBAN or due date is normal and does not count.
  bool requiresAttention() const;

  friend bool operator==(const FieldResult&, const FieldResult&) = default;
};

// Stage durations in milliseconds.
struct StageTimings {
  double detectionMs = 0;
  double textExtractionMs = 0;
  double ocrMs = 0;
  double templateMs = 0;
  double rulesMs = 0;
  double aiMs = 0;
  double evidenceAndValidationMs = 0;
  double totalMs = 0;

  friend bool operator==(const StageTimings&, const StageTimings&) = default;
};

// What the language-model step did for one document. Only the availability
// text is given; the step sets whatever its extractor reports.
struct AIRunInfo {
  explicit AIRunInfo(std::string availability_) : availability(std::move(availability_)) {}

  std::string availability;
  bool invoked = false;
  std::size_t calls = 0;
  std::size_t chunks = 0;
  std::size_t inputCharacters = 0;
  std::size_t documentCharacters = 0;
  bool selectedSections = false;
  std::size_t contextRetries = 0;
  std::vector<std::string> errors{};
  // Keyed by the field's text value ("total_amount"); raw texts in the order received.
  std::map<std::string, std::vector<std::string>> proposals{};

  friend bool operator==(const AIRunInfo&, const AIRunInfo&) = default;
};

struct DocumentResult {
  std::string documentID{};
  std::string fileName{};
  DocumentFormat format = DocumentFormat::unknown;
  std::vector<FieldResult> fields{};  // in FieldKey order as the pipeline produces them
  std::optional<std::string> templateID{};
  std::optional<int> templateVersion{};
  std::optional<std::string> templateDrift{};
  std::vector<int> ocrPages{};
  std::optional<std::string> processingError{};
  std::vector<std::string> warnings{};
  std::optional<std::string> contentHash{};
  StageTimings timings{};
  AIRunInfo ai;  // no default: the availability text is always given

  // A copy of the first entry for `key`, or its missing result when there is
  // none, so callers always get a field result.
  FieldResult operator[](FieldKey key) const;
};

// The one rule behind every requiresAttention(): under review, or a core
// field missing.
bool requiresAttention(FieldKey field, FieldStatus status);

// What a library of many years keeps of each field at rest: what its lists,
// tables, filters, search and counts read. The rest of the result is read
// from the store when a screen shows it.
struct CompactField {
  FieldKey field = FieldKey::vendorName;
  FieldStatus status = FieldStatus::missing;
  std::optional<std::string> value{};
  std::optional<ExtractionMethod> method{};

  CompactField() = default;
  // Implicit: wherever a full field or result is at hand, its compact form is.
  CompactField(const FieldResult& full)
      : field(full.field), status(full.status), value(full.value), method(full.method) {}

  bool requiresAttention() const { return velbro::requiresAttention(field, status); }

  friend bool operator==(const CompactField&, const CompactField&) = default;
};

struct CompactResult {
  std::string fileName{};
  DocumentFormat format = DocumentFormat::unknown;
  std::vector<CompactField> fields{};  // in the full result's order
  std::optional<std::string> templateID{};
  std::optional<std::string> processingError{};
  std::optional<std::string> contentHash{};

  CompactResult() = default;
  CompactResult(const DocumentResult& full);

  // As DocumentResult::operator[].
  CompactField operator[](FieldKey key) const;

  friend bool operator==(const CompactResult&, const CompactResult&) = default;
};

}  // namespace velbro
