/*
 * Maps the result enums to their stored text values and back through fixed tables, and implements
 * the key lookups and the attention rule shared by full and compact field results. rawValue
 * indexes a table by the enumerator's integer value, so each table must list its texts in the
 * enum's declaration order. The FromRaw functions hand that same table to enumFromText. Lookups by
 * key scan the field list and take the first match, giving a missing result when none matches.
 */
#include "VelbroCore/Results.h"

#include "VelbroCore/EnumText.h"

#include <algorithm>

namespace velbro {

namespace {
// Position i holds the text of enumerator i, so reordering either the enum or an array changes
// what is stored and read back.
constexpr std::array<std::string_view, 3> kStatusRaw = {"verified", "needs_review", "missing"};
constexpr std::array<std::string_view, 4> kMethodRaw = {"template", "rules", "foundation_models", "e_invoice"};
constexpr std::array<std::string_view, 13> kReasonRaw = {
    "no_source_evidence",    "context_mismatch",        "validation_failed",   "conflicting_candidates",
    "ambiguous_date",        "ambiguous_number_format", "arithmetic_mismatch", "unparseable_value",
    "ai_chunk_disagreement", "low_quality_text",        "unverified_total",    "no_verified_anchor",
    "uncorroborated"};

}  // namespace

// The enumerator's integer value is the index: FieldStatus::needsReview is 1, which gives
// "needs_review".
std::string_view rawValue(FieldStatus status) { return kStatusRaw[static_cast<std::size_t>(status)]; }
std::optional<FieldStatus> fieldStatusFromRaw(std::string_view text) {
  return enumFromText<FieldStatus>(kStatusRaw, text);
}
std::string_view rawValue(ExtractionMethod method) { return kMethodRaw[static_cast<std::size_t>(method)]; }
std::optional<ExtractionMethod> extractionMethodFromRaw(std::string_view text) {
  return enumFromText<ExtractionMethod>(kMethodRaw, text);
}
std::string_view rawValue(ReviewReason reason) { return kReasonRaw[static_cast<std::size_t>(reason)]; }
std::optional<ReviewReason> reviewReasonFromRaw(std::string_view text) {
  return enumFromText<ReviewReason>(kReasonRaw, text);
}

FieldResult FieldResult::missing(FieldKey key) {
  FieldResult result;
  result.field = key;
  result.status = FieldStatus::missing;
  return result;
}

bool FieldResult::requiresAttention() const { return velbro::requiresAttention(field, status); }

// Example: a missing field for which isCore is true needs attention, a missing field that isCore
// rejects does not, and needsReview counts for every field.
bool requiresAttention(FieldKey field, FieldStatus status) {
  switch (status) {
    case FieldStatus::needsReview:
      return true;
    case FieldStatus::missing:
      return isCore(field);
    case FieldStatus::verified:
      return false;
  }
  // Reached only when status holds none of the three enumerators.
  return false;
}

// Linear scan; if fields held two entries for one key, the first wins. The result is a copy, so
// changing it leaves the document untouched.
FieldResult DocumentResult::operator[](FieldKey key) const {
  auto it = std::find_if(fields.begin(), fields.end(), [key](const FieldResult& r) { return r.field == key; });
  return it == fields.end() ? FieldResult::missing(key) : *it;
}

// Each FieldResult converts through the implicit CompactField constructor, which keeps only key,
// status, value and method, in the same order.
CompactResult::CompactResult(const DocumentResult& full)
    : fileName(full.fileName),
      format(full.format),
      fields(full.fields.begin(), full.fields.end()),
      templateID(full.templateID),
      processingError(full.processingError),
      contentHash(full.contentHash) {}

// A key without an entry gets a default CompactField with only the key set; its status default is
// missing, as in FieldResult::missing.
CompactField CompactResult::operator[](FieldKey key) const {
  auto it = std::find_if(fields.begin(), fields.end(), [key](const CompactField& r) { return r.field == key; });
  if (it != fields.end()) return *it;
  CompactField missing;
  missing.field = key;
  return missing;
}

}  // namespace velbro
