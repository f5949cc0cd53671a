/*
 * Table-driven tests that pin the pure review rules the detail and inspector panels rely on: field
 * order, summary and status counts, the method line, row hints, detail actions and draft seeds,
 * detail rows, selection moves, evidence overlap and banner wording. Each test builds entries from
 * doc(), changes a few fields or corrections, and compares a ReviewLogic result with the expected
 * value, putting the case name in any failure. Full entries carry the whole result, and compact()
 * turns them into the LibraryEntry form that several functions take. Every entry used here has ten
 * field keys, and the counts test checks that they add up to ten.
 */
#include "app/review/ReviewLogic.h"

#include "ExtractionEngine/TemplateRegistry.h"
#include "model/Entries.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using test::EntryBuilder;
using S = ExportRecord::Status;
using F = FieldKey;

// vendor, number, date, total and currency verified; the rest missing.
EntryBuilder doc() { return std::move(EntryBuilder("d").processed()); }

// Lists the keys of the results in the given order, so order tests compare only keys and not whole
// results.
std::vector<F> keys(const std::vector<FieldResult>& fields) {
  std::vector<F> out;
  for (const auto& f : fields) out.push_back(f.field);
  return out;
}

TEST(ReviewLogic, InspectorPutsOpenFieldsFirstInFieldOrder) {
  struct Case {
    const char* name;
    FullLibraryEntry entry;
    std::vector<F> head;  // the first keys of the order
  };
  // An open field here is one that needs review or is a missing required field, and open fields
  // keep field order. In "two open", issueDate comes before totalAmount although totalAmount was
  // set first, and the other keys then follow in field order.
  const std::vector<Case> cases = {
      {"nothing open", doc(), {F::vendorName, F::documentNumber, F::issueDate}},
      {"two open", doc().field(F::totalAmount, FieldStatus::needsReview, "9.00").field(F::issueDate, FieldStatus::missing, {}),
       {F::issueDate, F::totalAmount, F::vendorName, F::documentNumber, F::dueDate}},
      {"a confirmed open field goes back to its place",
       doc().field(F::totalAmount, FieldStatus::needsReview, "9.00").field(F::issueDate, FieldStatus::missing, {})
           .corrected(F::issueDate, "2024-01-02"),
       {F::totalAmount, F::vendorName, F::documentNumber, F::issueDate}},
      {"a missing optional field is not open", doc().field(F::iban, FieldStatus::missing, {}), {F::vendorName}},
  };
  for (const auto& c : cases) {
    const auto order = keys(ReviewLogic::inspectorOrder(compact(c.entry), *c.entry.result));
    // Reordering must keep all ten keys; only the head of the order is compared with the case.
    ASSERT_EQ(order.size(), 10u) << c.name;
    EXPECT_EQ(std::vector<F>(order.begin(), order.begin() + static_cast<long>(c.head.size())), c.head) << c.name;
  }
}

TEST(ReviewLogic, SummaryAndCountsCoverAllTenFields) {
  struct Case {
    const char* name;
    LibraryEntry entry;
    std::string summary;
    std::array<int, 4> counts;  // verified, needs review, missing, corrected
  };
  // Keeps only the first three results: vendor, number and date stay verified and the other seven
  // keys count as missing.
  LibraryEntry short_ = doc();
  short_.result->fields.resize(3);  // a result that lacks keys counts them missing
  // All results are made missing so that the summary reflects an unreadable file, not the
  // builder's verified defaults.
  LibraryEntry failed = EntryBuilder("f").processed().failed();
  for (auto& f : failed.result->fields) f = FieldResult::missing(f.field);
  // Ready is verified plus corrected. For example, "a correction counts as ready" gives 4 verified
  // and 2 corrected, so 6 ready. Missing keys outside the result do not make "short result" a
  // review case, while the failed entry asks for its four core fields.
  const std::vector<Case> cases = {
      {"all verified", doc(), "5 fields ready", {5, 0, 5, 0}},
      {"two to review", doc().field(F::totalAmount, FieldStatus::needsReview, "1.00").field(F::currency, FieldStatus::missing, {}),
       "2 to review", {3, 1, 6, 0}},
      {"a correction counts as ready",
       doc().field(F::totalAmount, FieldStatus::needsReview, "1.00").corrected(F::totalAmount, "2.00").corrected(F::iban, "X"),
       "6 fields ready", {4, 0, 4, 2}},
      {"short result", short_, "3 fields ready", {3, 0, 7, 0}},
      {"unreadable file: the four core fields", failed, "4 to review", {0, 0, 10, 0}},
      {"no result", LibraryEntry(EntryBuilder("n")), "Processing", {0, 0, 10, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReviewLogic::summary(c.entry).text, c.summary) << c.name;
    const auto st = ReviewLogic::effectiveStatuses(c.entry);
    const std::array<int, 4> counts{ReviewLogic::count(S::verified, st), ReviewLogic::count(S::needsReview, st),
                                    ReviewLogic::count(S::missing, st), ReviewLogic::count(S::corrected, st)};
    EXPECT_EQ(counts, c.counts) << c.name;
    // The four counts must always cover all ten fields, so no key is lost or counted twice.
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 10) << c.name;
  }
}

// The method line names the drift first when there is no template, a user template ahead of a
// built-in with the same id, and a generic label for an id that matches no template.
TEST(ReviewLogic, MethodLine) {
  TemplateDefinition mine;
  mine.id = TemplateRegistry::builtInTemplates().front().id;  // a user template shadowing a built-in id
  mine.vendorName = "Mine Ltd";
  // The user and built-in cases differ only if the registry's front and back templates are
  // different entries.
  const std::string builtInID = TemplateRegistry::builtInTemplates().back().id;
  const std::string builtInVendor = TemplateRegistry::builtInTemplates().back().vendorName;
  struct Case {
    std::optional<std::string> templateID, drift;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "layout changed", "Known vendor, new layout · rules"},
      {std::nullopt, std::nullopt, "Rules"},
      {mine.id, std::nullopt, "Your template · Mine Ltd"},
      {builtInID, std::nullopt, "Template · " + builtInVendor},
      {"user-deleted", std::nullopt, "Recognized template"},
  };
  for (const auto& c : cases) {
    FullLibraryEntry e = doc();
    e.result->templateID = c.templateID;
    e.result->templateDrift = c.drift;
    EXPECT_EQ(ReviewLogic::methodLine(*e.result, {mine}), c.expected);
  }
}

// The status passed in decides the hint, not the field's own status. The same field with two
// reasons gives a hint only when passed as needing review, and the expected hint is one sentence,
// not both.
TEST(ReviewLogic, RowHints) {
  FieldResult twoReasons = FieldResult::missing(F::totalAmount);
  twoReasons.status = FieldStatus::needsReview;
  twoReasons.reviewReasons = {ReviewReason::arithmeticMismatch, ReviewReason::contextMismatch};
  FieldResult noReasons = twoReasons;
  noReasons.reviewReasons.clear();
  struct Case {
    FieldResult field;
    S status;
    std::optional<std::string> hint;
  };
  const std::vector<Case> cases = {
      {twoReasons, S::needsReview, "Subtotal + tax does not equal the total."},
      {noReasons, S::needsReview, "Confirm this value against the source"},
      {FieldResult::missing(F::totalAmount), S::missing, "Required value missing"},
      {FieldResult::missing(F::iban), S::missing, "Not present · optional"},
      {twoReasons, S::corrected, std::nullopt},
      {twoReasons, S::verified, std::nullopt},
  };
  // Optional and required missing fields get different wording; here the required key is
  // totalAmount and the optional one is iban.
  for (const auto& c : cases) EXPECT_EQ(ReviewLogic::rowHint(c.field, c.status), c.hint);
}

// OpenActions holds two flags and the edit title; the review case, which has alternatives, is the
// only one with both flags set.
TEST(ReviewLogic, FieldDetailActionsAndSeeds) {
  FieldResult review = FieldResult::missing(F::totalAmount);
  review.status = FieldStatus::needsReview;
  review.value = "1234.50";
  review.alternatives = {"99.00"};
  FieldResult verified = review;
  verified.status = FieldStatus::verified;
  verified.alternatives.clear();
  FieldResult iban = FieldResult::missing(F::iban);
  iban.status = FieldStatus::verified;
  iban.value = "DE89370400440532013000";
  FieldResult date = FieldResult::missing(F::issueDate);
  date.status = FieldStatus::verified;
  date.value = "2024-03-05";
  struct Case {
    FieldResult field;
    ReviewLogic::OpenActions actions;
    std::string seed;
  };
  // Seeds are formatted per field even under de_DE: the amount stays "1234.50", the date stays ISO
  // and the IBAN is grouped in fours.
  const std::vector<Case> cases = {
      {review, {true, true, "Edit…"}, "1234.50"},
      {verified, {false, false, "Edit…"}, "1234.50"},
      {FieldResult::missing(F::dueDate), {false, false, "Enter Value…"}, ""},
      {iban, {false, false, "Edit…"}, "DE89 3704 0044 0532 0130 00"},
      {date, {false, false, "Edit…"}, "2024-03-05"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReviewLogic::openActions(c.field), c.actions) << rawValue(c.field.field);
    EXPECT_EQ(ReviewLogic::seededDraft(c.field, "de_DE"), c.seed) << rawValue(c.field.field);
  }
}

TEST(ReviewLogic, DetailRows) {
  FullLibraryEntry full = doc().field(F::totalAmount, FieldStatus::needsReview, "10.00");
  // Index 6 is the totalAmount result, the same one doc().field changed above.
  FieldResult& total = full.result->fields[6];
  total.method = ExtractionMethod::template_;
  total.templateID = "acme";
  total.evidence = Evidence{.sourceText = "10,00\nEUR", .section = "page:2", .page = 2, .location = 4, .length = 5,
                            .label = "Total"};
  total.reviewReasons = {ReviewReason::ambiguousNumberFormat, ReviewReason::unverifiedTotal};
  total.validation.passed = {"amount_format", "arithmetic"};
  total.validation.failed = {"ocr_currency_symbol_corroborated"};
  total.alternatives = {"12.00", "8.00"};
  const LibraryEntry e = compact(full);
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // Rows come in a fixed order, and the method row adds the template id with version 0. Check
  // names map to readable texts, for example "arithmetic" to "Subtotal + tax = total".
  EXPECT_EQ(ReviewLogic::detailRows(e, total),
            (Rows{{"Status", "Needs Review"},
                  {"Source", "“10,00\nEUR”"},
                  {"Location", "Page 2 · label “Total”"},
                  {"Method", "Template · acme v0"},
                  {"Why review", "Thousands and decimal separators are ambiguous.\nThe total is not verified."},
                  {"Checks passed", "Amount format, Subtotal + tax = total"},
                  {"Checks failed", "Currency sign confirmed in the text"},
                  {"Other values", "12.00, 8.00"}}));

  // A typed correction replaces the status with Confirmed and adds the original value as the
  // second row.
  LibraryEntry typed = e;
  typed.corrections[F::totalAmount] = "11.00";
  const auto rows = ReviewLogic::detailRows(typed, total);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Status", "Confirmed"}));
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Original extraction", "10.00"}));
  EXPECT_EQ(rows[2].second,
            "Saved by you. Original extraction evidence is shown below; it may differ from your correction.");

  // With correction evidence, the third row names where the selected text came from: a body
  // section reads "Body", and a page section with page 3 reads "Page 3".
  LibraryEntry picked = typed;
  picked.correctionEvidence[F::totalAmount] = Evidence{.sourceText = "11,00", .section = "body:text/plain"};
  EXPECT_EQ(ReviewLogic::detailRows(picked, total)[2].second, "Saved by you from the source: “11,00” · Body.");
  picked.correctionEvidence[F::totalAmount].page = 3;
  picked.correctionEvidence[F::totalAmount].section = "page:3";
  EXPECT_EQ(ReviewLogic::detailRows(picked, total)[2].second, "Saved by you from the source: “11,00” · Page 3.");

  // A missing field with no evidence gives only the status and the unavailable-evidence row.
  const auto missing = ReviewLogic::detailRows(e, FieldResult::missing(F::iban));
  EXPECT_EQ(missing, (Rows{{"Status", "Missing"},
                           {"Source", "Evidence unavailable. Check the original before confirming a value."}}));
}

TEST(ReviewLogic, FirstSelectionAndFollowOn) {
  const LibraryEntry open2 =
      doc().field(F::issueDate, FieldStatus::needsReview, "2024-01-01").field(F::totalAmount, FieldStatus::missing, {});
  struct First {
    const char* name;
    LibraryEntry entry;
    std::optional<F> pending;
    F expected;
  };
  // A pending field wins even over open fields. Without one, the first open field in field order
  // is chosen (issueDate ahead of totalAmount), and the total is the fallback.
  const std::vector<First> first = {
      {"first open field", open2, std::nullopt, F::issueDate},
      {"pending wins", open2, F::iban, F::iban},
      {"nothing open: the total", doc(), std::nullopt, F::totalAmount},
      {"no result: the total", EntryBuilder("n"), std::nullopt, F::totalAmount},
  };
  for (const auto& c : first) EXPECT_EQ(ReviewLogic::firstSelection(c.entry, c.pending), c.expected) << c.name;

  struct Follow {
    const char* name;
    LibraryEntry entry;
    std::optional<F> selected;
    std::optional<F> expected;
  };
  // Correcting issueDate leaves totalAmount as the only open field, so following from issueDate
  // moves there.
  LibraryEntry firstDone = open2;
  firstDone.corrections[F::issueDate] = "2024-01-01";
  LibraryEntry bothDone = firstDone;
  bothDone.corrections[F::totalAmount] = "3.00";
  LibraryEntry verifiedCorrected = doc();
  verifiedCorrected.corrections[F::totalAmount] = "3.00";
  // followSelection moves only when the selected field was open and now has a correction; in every
  // other case it returns nullopt, so the selection stays.
  const std::vector<Follow> follow = {
      {"moves to the next open field", firstDone, F::issueDate, F::totalAmount},
      {"stays when none is left", bothDone, F::totalAmount, std::nullopt},
      {"stays on a field that needed nothing", verifiedCorrected, F::totalAmount, std::nullopt},
      {"stays when the selected field has no correction", firstDone, F::totalAmount, std::nullopt},
      {"nothing selected", firstDone, std::nullopt, std::nullopt},
  };
  for (const auto& c : follow) EXPECT_EQ(ReviewLogic::followSelection(c.entry, c.selected), c.expected) << c.name;
}

TEST(ReviewLogic, AssociatedFieldsOverlapByAtLeastOneUnit) {
  FullLibraryEntry e = doc();
  // Spans are half-open: total covers [10,15) and subtotal [12,14), both in the body section.
  e.result->fields[6].evidence = Evidence{.section = "body:text/plain", .location = 10, .length = 5};
  e.result->fields[4].evidence = Evidence{.section = "body:text/plain", .location = 12, .length = 2};
  // Same span as the total but in another section, so it never matches a body query.
  e.result->fields[1].evidence = Evidence{.section = "header:subject", .location = 10, .length = 5};
  e.corrections[F::iban] = "X";
  // An iban correction whose evidence covers the same span is not returned in any case below.
  e.correctionEvidence[F::iban] = Evidence{.section = "body:text/plain", .location = 10, .length = 5};
  struct Case {
    std::size_t location, length;
    std::vector<F> expected;
  };
  // [14,17) shares unit 14 with the total, and subtotal ends there. [15,17) and [5,10) only touch
  // an end, while [5,11) shares unit 10.
  const std::vector<Case> cases = {
      {10, 5, {F::subtotal, F::totalAmount}},
      {14, 3, {F::totalAmount}},
      {15, 2, {}},  // touches the end only
      {5, 5, {}},   // ends where the evidence starts
      {5, 6, {F::totalAmount}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReviewLogic::associated(*e.result, "body:text/plain", c.location, c.length), c.expected) << c.location;
  }
}

// Counts of one take the singular form, and zero gives the all-reviewed announcement.
TEST(ReviewLogic, FinishedBannerTexts) {
  EXPECT_EQ(ReviewLogic::remainingText(1), "1 more document to review");
  EXPECT_EQ(ReviewLogic::remainingText(3), "3 more documents to review");
  EXPECT_EQ(ReviewLogic::finishedAnnouncement(0), "All documents reviewed.");
  EXPECT_EQ(ReviewLogic::finishedAnnouncement(1), "Document confirmed. 1 more to review.");
}

}  // namespace
}  // namespace velbro
