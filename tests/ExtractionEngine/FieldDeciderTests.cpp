/*
 * Tests how FieldDecider turns a field's extracted candidates into one FieldResult over a loaded
 * document. Local helpers build a PDF document from text sections and candidates with fixed
 * defaults, and each test passes a candidate list to decide. The tests check the status, chosen
 * value and raw text, validation names, review reasons, alternatives and evidence. Along the way
 * they pin down the priority rules, document order, tax-ID context flags, value checks and OCR
 * confidence. The static keyValue and downgrade helpers are also tested directly.
 */
#include "ExtractionEngine/FieldDecider.h"

#include "TestLines.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using R = ReviewReason;
using Names = std::vector<std::string>;
using Reasons = std::vector<ReviewReason>;

// Wraps the given sections in a PDF LoadedDocument; every other constructor argument is empty,
// zero or null.
std::shared_ptr<const LoadedDocument> document(std::vector<TextSection> sections) {
  DocumentText text;
  text.format = DocumentFormat::pdf;
  text.sections = std::move(sections);
  return std::make_shared<const LoadedDocument>("test.pdf", DocumentFormat::pdf, std::move(text),
                                                std::vector<std::string>{}, "", 0, 0, 0, LoadedDocument::Pages{},
                                                nullptr);
}

// Two pages give candidates on "page:1" and "page:2" a document order to be ranked by.
std::shared_ptr<const LoadedDocument> twoPages() {
  return document({test::page(1, u"first page"), test::page(2, u"second page")});
}

// raw and normalized both start as value, and length is taken from it here. A test that reassigns
// raw later keeps the old length; for example, "2024-01-02" leaves length 10 under the raw "2
// January 2024".
Candidate candidate(FieldKey field, std::string value, int priority = 3, std::string section = "page:1",
                    std::size_t location = 0, std::set<ReviewReason> flags = {}) {
  Candidate c;
  c.field = field;
  c.raw = value;
  c.normalized = std::move(value);
  c.sectionID = std::move(section);
  c.page = 1;
  c.origin = TextOrigin::textLayer;
  c.location = location;
  c.length = c.raw.size();
  c.priority = priority;
  c.flags = std::move(flags);
  return c;
}

TEST(FieldDecider, NoCandidatesIsMissing) {
  // An empty candidate list yields exactly the missing result for that field.
  EXPECT_EQ(FieldDecider(twoPages()).decide(FieldKey::totalAmount, {}), FieldResult::missing(FieldKey::totalAmount));
}

TEST(FieldDecider, ACleanCandidateWithTheSameValueOutweighsADoubtfulOne) {
  const FieldDecider decider(twoPages());
  // Flagged ambiguousDate and earlier in document order (page 1, before page 2) than the clean
  // candidate.
  auto ambiguous = candidate(FieldKey::issueDate, "2024-01-02", 3, "page:1", 5, {R::ambiguousDate});
  ambiguous.raw = "01/02/2024";
  auto clean = candidate(FieldKey::issueDate, "2024-01-02", 3, "page:2", 0);
  clean.raw = "2 January 2024";
  // Passed in reverse: document order puts page 1 first all the same.
  FieldResult r = decider.decide(FieldKey::issueDate, std::vector{clean, ambiguous});
  // Both normalize to the same date, so the unflagged candidate supplies the raw text and
  // evidence, and the ambiguity flag leaves no reason behind.
  EXPECT_EQ(r.status, FieldStatus::verified);
  EXPECT_EQ(r.rawValue, "2 January 2024");
  EXPECT_EQ(r.validation.passed, Names{"date_valid"});
  EXPECT_TRUE(r.validation.failed.empty());
  EXPECT_TRUE(r.reviewReasons.empty());
  EXPECT_TRUE(r.alternatives.empty());
  ASSERT_TRUE(r.evidence);
  EXPECT_EQ(r.evidence->section, "page:2");

  clean.normalized = "2024-02-01";
  // With differing dates the page-1 candidate wins on document order. Its flag now fails
  // date_unambiguous, and the other value becomes an alternative.
  r = decider.decide(FieldKey::issueDate, std::vector{clean, ambiguous});
  EXPECT_EQ(r.status, FieldStatus::needsReview);
  EXPECT_EQ(r.value, "2024-01-02");
  EXPECT_EQ(r.validation.failed, Names{"date_unambiguous"});
  EXPECT_EQ(r.reviewReasons, (Reasons{R::ambiguousDate, R::conflictingCandidates}));
  EXPECT_EQ(r.alternatives, Names{"2024-02-01"});
}

TEST(FieldDecider, OnlyTheTopPriorityCompetes) {
  const FieldDecider decider(twoPages());
  // Priorities 2, 3 and 1: only the priority-3 value competes, so there is no conflict. The lower
  // ones appear only as alternatives.
  FieldResult r = decider.decide(FieldKey::totalAmount, std::vector{candidate(FieldKey::totalAmount, "90.00", 2, "page:1"),
                                                                    candidate(FieldKey::totalAmount, "120.00", 3, "page:2"),
                                                                    candidate(FieldKey::totalAmount, "15.00", 1, "page:1")});
  EXPECT_EQ(r.status, FieldStatus::verified);
  EXPECT_EQ(r.value, "120.00");
  EXPECT_EQ(r.alternatives, (Names{"15.00", "90.00"}));
  EXPECT_EQ(r.validation.passed, Names{"amount_format"});
}

TEST(FieldDecider, DocumentOrderCountsUnknownSectionsAsTheFirst) {
  const FieldDecider decider(twoPages());
  // All at priority 3 with three values. "elsewhere" is no section of the document, yet it ranks
  // ahead of B-2 on page 1 at location 40, so A-1 wins and the clash is reported.
  FieldResult r = decider.decide(FieldKey::documentNumber,
                                 std::vector{candidate(FieldKey::documentNumber, "B-2", 3, "page:1", 40),
                                             candidate(FieldKey::documentNumber, "C-3", 3, "page:2", 0),
                                             candidate(FieldKey::documentNumber, "A-1", 3, "elsewhere", 10)});
  EXPECT_EQ(r.value, "A-1");
  EXPECT_EQ(r.reviewReasons, Reasons{R::conflictingCandidates});
}

// A tax ID in the customer's block (flagged so) gives way to one read
// elsewhere (seed 3700405) and contests it no more: whether that one is
// the vendor's only number is the witnesses' to say (seed 5700053). Read
// elsewhere, two numbers still conflict, and so do two in the block.
TEST(FieldDecider, ATaxIDInTheCustomersBlockComesAfterAnother) {
  const FieldDecider decider(twoPages());
  const Candidate customers = candidate(FieldKey::taxID, "GB765307324", 3, "page:1", 10, {R::contextMismatch});
  // In each case the customer's candidate comes first on page 1 at location 10, so only its
  // contextMismatch flag can move it behind a page-2 number.
  const struct {
    const char* name;
    std::vector<Candidate> candidates;
    std::string value;
    Reasons reasons;
  } cases[] = {
      {"one read elsewhere", {customers, candidate(FieldKey::taxID, "GB410017719", 3, "page:2", 0)}, "GB410017719", {}},
      {"two read elsewhere",
       {customers, candidate(FieldKey::taxID, "GB410017719", 3, "page:2", 0),
        candidate(FieldKey::taxID, "GB135791845", 3, "page:2", 20)},
       "GB410017719",
       {R::conflictingCandidates}},
      {"none read elsewhere",
       {customers, candidate(FieldKey::taxID, "GB410017719", 3, "page:2", 0, {R::contextMismatch})},
       "GB765307324",
       {R::conflictingCandidates, R::contextMismatch}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldResult r = decider.decide(FieldKey::taxID, c.candidates);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.reviewReasons, c.reasons);
  }
}

TEST(FieldDecider, VendorNamesCompareByTheirComparableText) {
  const FieldDecider decider(twoPages());
  // Both at priority 2 with equal keyValue texts, so they do not conflict. The page-1 spelling is
  // kept and the other stays as an alternative.
  FieldResult r = decider.decide(FieldKey::vendorName, std::vector{candidate(FieldKey::vendorName, "ACME LTD.", 2),
                                                                   candidate(FieldKey::vendorName, "Acme Ltd", 2, "page:2")});
  EXPECT_EQ(r.status, FieldStatus::verified);
  EXPECT_EQ(r.value, "ACME LTD.");
  EXPECT_EQ(r.alternatives, Names{"Acme Ltd"});
  // Vendor names run no named validation check.
  EXPECT_TRUE(r.validation.passed.empty());
  // The key lowercases (dotted capital İ becomes plain i) and drops the dots, so "İnci A.Ş."
  // becomes "inci aş".
  EXPECT_EQ(FieldDecider::keyValue(FieldKey::vendorName, std::string("İnci A.Ş.")), "inci aş");
  // An absent value stays absent.
  EXPECT_EQ(FieldDecider::keyValue(FieldKey::totalAmount, std::nullopt), std::nullopt);
}

// One table of value checks: the chosen candidate, what the decision
// records, and the reasons it gives.
TEST(FieldDecider, ValueChecks) {
  // One single-candidate decision per row: the value checks expected to pass and fail, and the
  // review reasons. The status is derived from the reasons.
  struct Case {
    const char* name;
    FieldKey field;
    std::string raw;
    std::string normalized;
    int priority;
    std::set<ReviewReason> flags;
    Names passed;
    Names failed;
    Reasons reasons;
  };
  // Thirty characters is the longest identifier that still passes identifier_shape; the
  // 31-character row fails it.
  const std::string n30(30, '7');
  // Priority 1 adds contextMismatch even when every check passes, while priority 0 for a vendor or
  // date adds nothing. A failed amount_format on raw "twelve" shows the format is judged on the
  // raw text. A separator ambiguity reports only ambiguousNumberFormat, without validationFailed,
  // even alongside a failed amount_format.
  const std::vector<Case> cases = {
      {"number", FieldKey::documentNumber, "A-17", "A-17", 3, {}, {"identifier_shape"}, {}, {}},
      {"weak number", FieldKey::documentNumber, "A-17", "A-17", 1, {}, {"identifier_shape"}, {}, {R::contextMismatch}},
      {"30 characters", FieldKey::documentNumber, n30, n30, 3, {}, {"identifier_shape"}, {}, {}},
      {"31 characters", FieldKey::documentNumber, n30 + "7", n30 + "7", 3, {}, {}, {"identifier_shape"},
       {R::validationFailed}},
      {"2 characters", FieldKey::documentNumber, "17", "17", 3, {}, {}, {"identifier_shape"}, {R::validationFailed}},
      {"no digit", FieldKey::documentNumber, "ABC", "ABC", 3, {}, {}, {"identifier_shape"}, {R::validationFailed}},
      {"vendor at 0", FieldKey::vendorName, "ACME", "ACME", 0, {}, {}, {}, {}},
      {"date at 0", FieldKey::issueDate, "01.02.2024", "2024-02-01", 0, {}, {"date_valid"}, {}, {}},
      {"weak total", FieldKey::totalAmount, "12,00", "12.00", 1, {}, {"amount_format"}, {}, {R::contextMismatch}},
      {"unreadable amount", FieldKey::totalAmount, "twelve", "12.00", 3, {}, {}, {"amount_format"},
       {R::validationFailed}},
      {"ambiguous separator", FieldKey::subtotal, "1,234", "1234.00", 3, {R::ambiguousNumberFormat},
       {"amount_format"}, {"number_separator_unambiguous"}, {R::ambiguousNumberFormat}},
      {"unreadable and ambiguous", FieldKey::taxAmount, "x", "1.00", 3, {R::ambiguousNumberFormat}, {},
       {"amount_format", "number_separator_unambiguous"}, {R::ambiguousNumberFormat}},
      {"known currency", FieldKey::currency, "EUR", "EUR", 3, {}, {"iso4217"}, {}, {}},
      {"JPY is not known", FieldKey::currency, "JPY", "JPY", 5, {}, {}, {"iso4217"}, {R::validationFailed}},
      {"valid IBAN", FieldKey::iban, "DE89370400440532013000", "DE89370400440532013000", 2, {}, {"iban_mod97"}, {},
       {}},
      {"bad IBAN", FieldKey::iban, "DE88370400440532013000", "DE88370400440532013000", 3, {}, {}, {"iban_mod97"},
       {R::validationFailed}},
      {"valid VAT number", FieldKey::taxID, "DE123456789", "DE123456789", 3, {}, {"tax_id_checksum_or_format"}, {},
       {}},
      {"unknown tax format", FieldKey::taxID, "XY12345678", "XY12345678", 3, {}, {}, {"tax_id_known_format"},
       {R::validationFailed}},
      {"bad Turkish number", FieldKey::taxID, "1234567891", "1234567891", 3, {}, {}, {"tax_id_checksum_or_format"},
       {R::validationFailed}},
  };
  const FieldDecider decider(twoPages());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The candidate is built from the normalized value and then given its own raw text, so the two
    // can differ.
    Candidate cand = candidate(c.field, c.normalized, c.priority, "page:1", 0, c.flags);
    cand.raw = c.raw;
    FieldResult r = decider.decide(c.field, std::vector{cand});
    EXPECT_EQ(r.validation.passed, c.passed);
    EXPECT_EQ(r.validation.failed, c.failed);
    EXPECT_EQ(r.reviewReasons, c.reasons);
    // The status is verified exactly when no review reason is given.
    EXPECT_EQ(r.status, c.reasons.empty() ? FieldStatus::verified : FieldStatus::needsReview);
  }
}

TEST(FieldDecider, OCRQualityAndEvidence) {
  // One line in four below 0.5: a share of 0.25 leaves the others usable.
  TextSection scan = test::section("page:1", u"Invoice No: A-17\nTotal 12,00\nfoo\nbar", 1, TextOrigin::ocr);
  const Rect first{0.1, 0.8, 0.5, 0.05}, second{0.1, 0.7, 0.5, 0.05};
  // Each OCRLine takes text, start offset, length, confidence and rect. The lines cover 0–16,
  // 17–28, 29–32 and 33–36, with line feeds at 16, 28 and 32. Only 0.49 lies below 0.5, since 0.5
  // itself does not.
  scan.ocrLines = {OCRLine(u"Invoice No: A-17", 0, 16, 0.9, first), OCRLine(u"Total 12,00", 17, 11, 0.49, second),
                   OCRLine(u"foo", 29, 3, 0.95, second), OCRLine(u"bar", 33, 3, 0.5, second)};
  const FieldDecider decider(document({scan}));

  // Location 12 falls inside the first line (confidence 0.9), so ocr_quality passes and the
  // evidence carries that line's rect.
  Candidate number = candidate(FieldKey::documentNumber, "A-17", 3, "page:1", 12);
  number.origin = TextOrigin::ocr;
  number.label = "Invoice No";
  FieldResult r = decider.decide(FieldKey::documentNumber, std::vector{number});
  EXPECT_EQ(r.status, FieldStatus::verified);
  EXPECT_EQ(r.validation.passed, (Names{"identifier_shape", "ocr_quality"}));
  ASSERT_TRUE(r.evidence);
  EXPECT_EQ(r.evidence->rect, first);
  EXPECT_EQ(r.evidence->label, "Invoice No");
  EXPECT_EQ(r.evidence->origin, TextOrigin::ocr);
  EXPECT_EQ(r.evidence->location, 12u);
  EXPECT_EQ(r.evidence->length, 4u);

  // Location 23 falls inside the second line, whose 0.49 fails ocr_quality and adds
  // lowQualityText.
  Candidate total = candidate(FieldKey::totalAmount, "12.00", 3, "page:1", 23);
  total.raw = "12,00";
  total.origin = TextOrigin::ocr;
  r = decider.decide(FieldKey::totalAmount, std::vector{total});
  EXPECT_EQ(r.validation.failed, Names{"ocr_quality"});
  EXPECT_EQ(r.reviewReasons, Reasons{R::lowQualityText});

  // On the line feed after a line: no line holds it, confidence 0.
  number.location = 16;
  r = decider.decide(FieldKey::documentNumber, std::vector{number});
  EXPECT_EQ(r.validation.failed, Names{"ocr_quality"});
  // The evidence still exists, but it has no rect without a line to take one from.
  EXPECT_FALSE(r.evidence->rect);

  // A model value found nowhere has no evidence.
  Candidate unfound = candidate(FieldKey::documentNumber, "A-17", 5, "");
  unfound.flags = {R::noSourceEvidence};
  r = decider.decide(FieldKey::documentNumber, std::vector{unfound});
  EXPECT_FALSE(r.evidence);
  EXPECT_EQ(r.reviewReasons, Reasons{R::noSourceEvidence});
}

TEST(FieldDecider, MostlyPoorOCRTaintsEveryValue) {
  TextSection scan = test::section("page:1", u"a\nb\nc", 1, TextOrigin::ocr);
  // The candidate at location 0 sits in a line at 0.9, yet the page-wide share of lines below 0.5
  // (1 of 3) fails ocr_quality. The previous test's 1 of 4 did not, so the limit lies between 0.25
  // and 0.33.
  scan.ocrLines = {OCRLine(u"a", 0, 1, 0.9, {}), OCRLine(u"b", 2, 1, 0.2, {}), OCRLine(u"c", 4, 1, 0.95, {})};
  Candidate c = candidate(FieldKey::vendorName, "a", 2);
  c.origin = TextOrigin::ocr;
  FieldResult r = FieldDecider(document({scan})).decide(FieldKey::vendorName, std::vector{c});
  EXPECT_EQ(r.validation.failed, Names{"ocr_quality"});  // one line in three is 0.33
}

TEST(FieldDecider, DowngradeKeepsReasonsSortedAndUnique) {
  FieldResult r = FieldResult::missing(FieldKey::currency);
  r.status = FieldStatus::verified;
  // Starting from a verified result, each downgrade sets needsReview.
  FieldDecider::downgrade(r, R::validationFailed, "x");
  FieldDecider::downgrade(r, R::unverifiedTotal, "y");
  FieldDecider::downgrade(r, R::validationFailed, "x");
  EXPECT_EQ(r.status, FieldStatus::needsReview);
  // Failed names are appended on every call, duplicates included, in call order.
  EXPECT_EQ(r.validation.failed, (Names{"x", "y", "x"}));
  // Reasons stay sorted and unique: the repeated validationFailed is stored once, after
  // unverifiedTotal.
  EXPECT_EQ(r.reviewReasons, (Reasons{R::unverifiedTotal, R::validationFailed}));
}

}  // namespace
}  // namespace velbro
