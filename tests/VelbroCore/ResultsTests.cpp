/*
 * Checks the result types a document's extraction produces: a field result built as missing and
 * the rule for when it needs attention, order-sensitive equality of fields and evidence, a
 * document's lookup by field key, the starting state of an AI run's record, and the exact text
 * spellings of the enums in both directions. The helper withStatus starts from a missing field and
 * changes only its status, so each test varies one thing against an otherwise empty result.
 */
#include <gtest/gtest.h>

#include "VelbroCore/Results.h"

#include <iterator>

namespace velbro {
namespace {

FieldResult withStatus(FieldKey key, FieldStatus status) {
  FieldResult r = FieldResult::missing(key);
  r.status = status;
  return r;
}

TEST(FieldResult, MissingResultCarriesOnlyFieldAndStatus) {
  FieldResult r = FieldResult::missing(FieldKey::iban);
  EXPECT_EQ(r.field, FieldKey::iban);
  EXPECT_EQ(r.status, FieldStatus::missing);
  EXPECT_FALSE(r.value || r.rawValue || r.method || r.evidence || r.templateID || r.templateVersion);
  EXPECT_TRUE(r.validation.passed.empty());
  EXPECT_TRUE(r.validation.isClean());
  EXPECT_TRUE(r.reviewReasons.empty());
  EXPECT_TRUE(r.alternatives.empty());
}

// Every key is checked: verified never needs attention, needs-review always does, and a missing
// field does only when isCore says the key is core.
TEST(FieldResult, RequiresAttentionForReviewAndMissingCoreFieldsOnly) {
  for (FieldKey key : kAllFieldKeys) {
    SCOPED_TRACE(std::string(rawValue(key)));
    EXPECT_FALSE(withStatus(key, FieldStatus::verified).requiresAttention());
    EXPECT_TRUE(withStatus(key, FieldStatus::needsReview).requiresAttention());
    EXPECT_EQ(FieldResult::missing(key).requiresAttention(), isCore(key));
  }
  // Currency and iban pin the two sides of the core split, so an isCore that answered the same for
  // every key would still fail here.
  EXPECT_TRUE(FieldResult::missing(FieldKey::currency).requiresAttention());
  EXPECT_FALSE(FieldResult::missing(FieldKey::iban).requiresAttention());
}

TEST(FieldResult, EqualityIsOrderSensitive) {
  FieldResult a = withStatus(FieldKey::totalAmount, FieldStatus::needsReview);
  a.alternatives = {"10.00", "12.00"};
  a.reviewReasons = {ReviewReason::conflictingCandidates, ReviewReason::contextMismatch};
  FieldResult b = a;
  EXPECT_EQ(a, b);
  // The same elements in another order must compare unequal, so equality compares these lists
  // element by element, not as sets.
  std::swap(b.alternatives[0], b.alternatives[1]);
  EXPECT_NE(a, b);
  b = a;
  std::swap(b.reviewReasons[0], b.reviewReasons[1]);
  EXPECT_NE(a, b);
  b = a;
  // A failed validation breaks equality and also makes the result unclean, while the missing
  // result's empty lists counted as clean.
  b.validation.failed.push_back("iban_checksum");
  EXPECT_NE(a, b);
  EXPECT_FALSE(b.validation.isClean());
}

TEST(Evidence, OptionalPartsDefaultToAbsentAndCountInEquality) {
  Evidence e{.sourceText = "1.234,50", .section = "page:1", .location = 7, .length = 8, .origin = TextOrigin::ocr};
  EXPECT_FALSE(e.page || e.rect || e.label);
  Evidence withRect = e;
  withRect.rect = Rect{1, 2, 3, 4};
  EXPECT_NE(e, withRect);
  Evidence otherRect = withRect;
  // Changing one member inside the rect is enough to break equality, so the comparison reaches
  // into the Rect rather than only asking whether one is set.
  otherRect.rect->height = 4.5;
  EXPECT_NE(withRect, otherRect);
}

TEST(DocumentResult, SubscriptReturnsFirstEntryOrMissing) {
  DocumentResult doc{.documentID = "d", .fileName = "a.pdf", .ai = AIRunInfo("available")};
  // With no fields at all, every key still yields a missing result for that key.
  for (FieldKey key : kAllFieldKeys) EXPECT_EQ(doc[key], FieldResult::missing(key));

  FieldResult first = withStatus(FieldKey::currency, FieldStatus::verified);
  first.value = "EUR";
  FieldResult second = withStatus(FieldKey::currency, FieldStatus::needsReview);
  second.value = "USD";
  // Two currency entries: the lookup must return the first, at index 1, and never the later
  // needsReview one.
  doc.fields = {FieldResult::missing(FieldKey::vendorName), first, second};
  EXPECT_EQ(doc[FieldKey::currency], first);
  EXPECT_EQ(doc[FieldKey::iban], FieldResult::missing(FieldKey::iban));

  // The subscript hands back a copy, so changing it leaves doc.fields untouched.
  FieldResult copy = doc[FieldKey::currency];
  copy.value = "TRY";
  EXPECT_EQ(doc.fields[1].value, "EUR");
}

TEST(AIRunInfo, StartsWithOnlyTheAvailability) {
  AIRunInfo ai("unavailable(no_ai_provider)");
  EXPECT_EQ(ai.availability, "unavailable(no_ai_provider)");
  EXPECT_FALSE(ai.invoked);
  EXPECT_EQ(ai.calls + ai.chunks + ai.inputCharacters + ai.documentCharacters + ai.contextRetries, 0u);
  EXPECT_FALSE(ai.selectedSections);
  EXPECT_TRUE(ai.errors.empty());
  EXPECT_TRUE(ai.proposals.empty());
  EXPECT_EQ(StageTimings{}, (StageTimings{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ResultEnums, TextValuesAreStableAndExact) {
  const char* reasons[] = {"no_source_evidence",     "context_mismatch",  "validation_failed",
                           "conflicting_candidates", "ambiguous_date",    "ambiguous_number_format",
                           "arithmetic_mismatch",    "unparseable_value", "ai_chunk_disagreement",
                           "low_quality_text",       "unverified_total",  "no_verified_anchor",
                           "uncorroborated"};
  // Asserted rather than expected, so a length mismatch stops the test before the loop reads past
  // either list.
  ASSERT_EQ(std::size(reasons), kAllReviewReasons.size());
  for (std::size_t i = 0; i < kAllReviewReasons.size(); ++i) {
    // Each reason's numeric value equals its position in kAllReviewReasons; for example, index 4
    // is ambiguous_date both as a number and as text.
    EXPECT_EQ(static_cast<std::size_t>(kAllReviewReasons[i]), i);
    EXPECT_EQ(rawValue(kAllReviewReasons[i]), reasons[i]);
    EXPECT_EQ(reviewReasonFromRaw(reasons[i]), kAllReviewReasons[i]);
  }
  EXPECT_EQ(rawValue(FieldStatus::needsReview), "needs_review");
  EXPECT_EQ(fieldStatusFromRaw("missing"), FieldStatus::missing);
  // Parsing is exact: a camel-case spelling, a capitalised word and a leading space are all
  // rejected.
  EXPECT_FALSE(fieldStatusFromRaw("needsReview"));
  EXPECT_FALSE(fieldStatusFromRaw("Verified"));
  EXPECT_EQ(rawValue(ExtractionMethod::template_), "template");
  EXPECT_EQ(extractionMethodFromRaw("foundation_models"), ExtractionMethod::foundationModels);
  EXPECT_EQ(extractionMethodFromRaw("e_invoice"), ExtractionMethod::eInvoice);
  EXPECT_FALSE(extractionMethodFromRaw("eInvoice"));
  EXPECT_FALSE(reviewReasonFromRaw(" no_source_evidence"));
}

}  // namespace
}  // namespace velbro
