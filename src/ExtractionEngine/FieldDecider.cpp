/*
 * Chooses one value per field from its candidates and reports it as a FieldResult with evidence,
 * checks and review reasons. The constructor records each section's position so candidates can be
 * ordered as they appear; decide takes the top-priority group in that order, flags conflicts and
 * weak context, runs the kind-specific value check and an OCR quality check, and lists the other
 * values as alternatives. key and keyValue give the form values are compared in, and downgrade is
 * how later stages mark a result for review.
 */
#include "ExtractionEngine/FieldDecider.h"

#include "ExtractionEngine/CheckNames.h"
#include "ExtractionEngine/ReviewReasons.h"
#include "ExtractionEngine/RuleText.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Normalization.h"

#include <algorithm>
#include <set>

namespace velbro {
namespace {

// A document number has 3 to 30 characters.
constexpr std::size_t kMinIdentifier = 3;
// Counted in graphemes, not bytes, by the identifier check.
constexpr std::size_t kMaxIdentifier = 30;

// Fields that a weak label (priority 1 or less) cannot vouch for.
bool needsStrongContext(FieldKey field) {
  // Used together with a top priority of 1 or less to add contextMismatch.
  switch (field) {
    case FieldKey::documentNumber:
    case FieldKey::totalAmount:
    case FieldKey::currency:
    case FieldKey::iban:
    case FieldKey::taxID:
      return true;
    default:
      return false;
  }
}

void record(ValidationResult& v, std::string_view check, bool passed) {
  (passed ? v.passed : v.failed).emplace_back(check);
}

// Adds at most one check per kind, with a second failed check only for a flagged date or amount.
// For example, "AB" fails identifierShape with 2 graphemes, and so does a value without any
// numeric character. A tax ID of unknown format fails taxIDKnownFormat instead of the checksum
// check.
void runValueCheck(FieldKey field, const Candidate& chosen, ValidationResult& v) {
  switch (kindOf(field)) {
    case FieldKind::text:
      return;
    case FieldKind::identifier: {
      const std::u16string value = toUtf16(chosen.normalized);
      const std::size_t n = GraphemeIndex(value).count();
      record(v, CheckName::identifierShape,
             n >= kMinIdentifier && n <= kMaxIdentifier && RuleText::hasNumeric(value));
      return;
    }
    case FieldKind::date:
      // dateValid is recorded as passed without a test of its own.
      record(v, CheckName::dateValid, true);
      if (chosen.flags.contains(ReviewReason::ambiguousDate)) record(v, CheckName::dateUnambiguous, false);
      return;
    case FieldKind::amount:
      record(v, CheckName::amountFormat, AmountParser::parse(chosen.raw).has_value());
      if (chosen.flags.contains(ReviewReason::ambiguousNumberFormat)) {
        record(v, CheckName::numberSeparatorUnambiguous, false);
      }
      return;
    case FieldKind::currency:
      record(v, CheckName::iso4217, ValueNormalizer::knownCurrencies().contains(chosen.normalized));
      return;
    case FieldKind::iban:
      record(v, CheckName::ibanMod97, IBANValidator::isValid(chosen.normalized));
      return;
    case FieldKind::taxID:
      switch (TaxIDValidator::validate(chosen.normalized)) {
        case TaxIDValidator::Result::valid: record(v, CheckName::taxIDChecksumOrFormat, true); break;
        case TaxIDValidator::Result::invalid: record(v, CheckName::taxIDChecksumOrFormat, false); break;
        case TaxIDValidator::Result::unknownFormat: record(v, CheckName::taxIDKnownFormat, false); break;
      }
      return;
  }
}

}  // namespace

// With a null document sectionOrder_ stays empty, and ordering then falls back to location alone.
FieldDecider::FieldDecider(std::shared_ptr<const LoadedDocument> document) : document_(std::move(document)) {
  if (!document_) return;
  const auto& sections = document_->text().sections;
  for (std::size_t i = 0; i < sections.size(); ++i) sectionOrder_[sections[i].id] = i;
}

// A stable sort by section position, then offset within the section. A section missing from the
// map counts as position 0 and sorts together with the first section.
std::vector<Candidate> FieldDecider::inDocumentOrder(std::span<const Candidate> candidates) const {
  std::vector<Candidate> out(candidates.begin(), candidates.end());
  auto position = [this](const Candidate& c) -> std::size_t {
    auto it = sectionOrder_.find(c.sectionID);
    return it == sectionOrder_.end() ? 0 : it->second;
  };
  std::stable_sort(out.begin(), out.end(), [&](const Candidate& a, const Candidate& b) {
    const std::size_t pa = position(a), pb = position(b);
    return pa != pb ? pa < pb : a.location < b.location;
  });
  return out;
}

FieldResult FieldDecider::decide(FieldKey field, std::span<const Candidate> candidates) const {
  if (candidates.empty()) return FieldResult::missing(field);

  // Only candidates of the highest priority compete; lower ones still appear among the
  // alternatives.
  int top = candidates.front().priority;
  for (const Candidate& c : candidates) top = std::max(top, c.priority);
  std::vector<Candidate> group;
  for (const Candidate& c : candidates) {
    if (c.priority == top) group.push_back(c);
  }
  // After the sort, front() is the earliest top-priority reading in the document.
  group = inDocumentOrder(group);
  // A tax ID read in the customer's block may be the customer's: one read
  // elsewhere comes first, and contests no other read there. Whether it is
  // the vendor's only number is the witnesses' to say.
  auto contesting = group.end();
  if (field == FieldKey::taxID) {
    contesting = std::stable_partition(group.begin(), group.end(), [](const Candidate& c) {
      return !c.flags.contains(ReviewReason::contextMismatch);
    });
  }
  // When every tax ID read has contextMismatch, none is set apart, and all of them may conflict
  // with the first.
  if (contesting == group.begin()) contesting = group.end();
  const Candidate& first = group.front();
  const std::string firstKey = key(first);

  std::set<ReviewReason> added;
  // Conflicts are looked for only in the front part of the group, before any customer-block tax
  // IDs. Text values are compared by key, so values differing only in their comparable form count
  // as one.
  if (std::any_of(group.begin(), contesting, [&](const Candidate& c) { return key(c) != firstKey; })) {
    added.insert(ReviewReason::conflictingCandidates);
  }
  if (needsStrongContext(field) && top <= 1) added.insert(ReviewReason::contextMismatch);

  // The same value found once without doubts outweighs a doubtful reading.
  auto clean = std::find_if(group.begin(), group.end(),
                            [&](const Candidate& c) { return c.flags.empty() && key(c) == firstKey; });
  const Candidate& chosen = clean != group.end() ? *clean : first;
  std::set<ReviewReason> reasons = added;
  if (clean == group.end()) reasons.insert(first.flags.begin(), first.flags.end());

  ValidationResult validation;
  runValueCheck(field, chosen, validation);
  // The quality check runs only for a value read by OCR, with a document present and a quality
  // known at its offset.
  if (chosen.origin == TextOrigin::ocr && document_) {
    if (std::optional<OCRQuality> q = document_->ocrQuality(chosen.sectionID, chosen.location)) {
      const bool poor = poorLine(*q) || poorSection(*q);
      record(validation, CheckName::ocrQuality, !poor);
      if (poor) reasons.insert(ReviewReason::lowQualityText);
    }
  }
  // A failure already explained by a more specific reason adds no second one.
  if (!validation.failed.empty() && !reasons.contains(ReviewReason::ambiguousDate) &&
      !reasons.contains(ReviewReason::ambiguousNumberFormat) && !reasons.contains(ReviewReason::lowQualityText)) {
    reasons.insert(ReviewReason::validationFailed);
  }

  // Taken from all candidates, not just the top group, and compared by normalized value rather
  // than by key; the set also sorts them and removes duplicates.
  std::set<std::string> alternatives;
  for (const Candidate& c : candidates) alternatives.insert(c.normalized);
  alternatives.erase(chosen.normalized);

  FieldResult result;
  result.field = field;
  result.status = reasons.empty() ? FieldStatus::verified : FieldStatus::needsReview;
  result.value = chosen.normalized;
  result.rawValue = chosen.raw;
  result.method = chosen.method;
  // Evidence is attached only when the chosen candidate names a section.
  if (!chosen.sectionID.empty()) {
    Evidence e;
    e.sourceText = chosen.raw;
    e.section = chosen.sectionID;
    e.page = chosen.page;
    e.location = chosen.location;
    e.length = chosen.length;
    if (document_) e.rect = document_->rect(chosen.sectionID, chosen.location, chosen.length);
    e.label = chosen.label;
    e.origin = chosen.origin;
    result.evidence = std::move(e);
  }
  result.validation = std::move(validation);
  result.reviewReasons = ReviewReasons::sorted(reasons);
  result.templateID = chosen.templateID;
  result.templateVersion = chosen.templateVersion;
  result.alternatives.assign(alternatives.begin(), alternatives.end());
  return result;
}

// Text values are compared in their comparable form, and every other kind by its exact normalized
// value.
std::string FieldDecider::key(const Candidate& candidate) {
  return kindOf(candidate.field) == FieldKind::text ? ValueNormalizer::comparableText(candidate.normalized)
                                                    : candidate.normalized;
}

std::optional<std::string> FieldDecider::keyValue(FieldKey field, const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return kindOf(field) == FieldKind::text ? ValueNormalizer::comparableText(*value) : *value;
}

// Always sets needsReview and appends the check to the failed list, whatever the result's previous
// status.
void FieldDecider::downgrade(FieldResult& result, ReviewReason reason, std::string_view check) {
  result.status = FieldStatus::needsReview;
  result.validation.failed.emplace_back(check);
  ReviewReasons::merge(result.reviewReasons, reason);
}

}  // namespace velbro
