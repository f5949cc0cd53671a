/*
 * Tests EvidenceMatcher, which is built from the lines of a document's text sections and a date
 * order and turns a proposed value for a field into a Candidate. The Candidate places that value
 * in one section as a UTF-16 span, with its nearby label, normalized form, currency token and
 * review flags. `matcherFor` builds the matcher, and `expectPlaced` checks that a placed
 * candidate's span cuts its raw text out of the section it names. The table test covers labels,
 * amounts, dates, IBANs and vendors; the smaller tests pin down first-occurrence choice, UTF-16
 * offsets, date order and proposals that must match nothing.
 */
#include "ExtractionEngine/EvidenceMatcher.h"

#include "TestLines.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using test::page;
using test::section;

// Defaults to `DateOrder::unknown`, so a numeric date such as 01/02/2024 stays ambiguous unless a
// test passes dayFirst or monthFirst.
EvidenceMatcher matcherFor(const std::vector<TextSection>& sections, DateOrder order = DateOrder::unknown) {
  return EvidenceMatcher(lines(sections), order);
}

// The candidate's place must cut its raw text out of its own section.
void expectPlaced(const Candidate& c, const std::vector<TextSection>& sections) {
  // A candidate names its section only by id, so the section is looked up in the same vector the
  // matcher was built from; a missing id stops the check here.
  auto s = std::find_if(sections.begin(), sections.end(), [&](const auto& t) { return t.id == c.sectionID; });
  ASSERT_NE(s, sections.end()) << c.sectionID;
  // The span is in UTF-16 units of the section text; requiring it to end inside the text keeps
  // `substr` from silently returning a shorter piece that might still compare equal.
  ASSERT_LE(c.location + c.length, s->text.size());
  EXPECT_EQ(toUtf8(std::u16string_view(s->text).substr(c.location, c.length)), c.raw);
}

TEST(EvidenceMatcher, LocatesProposalsWithTheirLabels) {
  // An empty `raw` means the value is expected to be left unplaced; `currency` defaults to empty,
  // so only the amount and currency cases state it.
  struct Case {
    const char* name;
    std::vector<TextSection> sections;
    FieldKey field;
    std::string proposal;
    std::string raw;  // empty: not placed
    std::string normalized;
    std::optional<std::string> label;
    std::set<ReviewReason> flags;
    std::optional<std::string> currency{};
  };
  using R = ReviewReason;
  // Example: "Total 1.234,56 EUR" places raw "1.234,56 EUR" (the code joins the amount),
  // normalizes to "1234.56" and reports EUR as the token's currency. A label one blank line above
  // still counts, but one three lines up or on another page does not and gives contextMismatch.
  const std::vector<Case> cases = {
      {"number after its label", {page(1, u"Invoice No: INV-17")}, FieldKey::documentNumber, " INV-17 ", "INV-17",
       "INV-17", "Invoice No", {}},
      {"proposal carrying its own label", {page(1, u"Invoice No: INV-17")}, FieldKey::documentNumber,
       "Invoice No: INV-17", "INV-17", "INV-17", "Invoice No", {}},
      {"number inside a longer token", {page(1, u"Ref XINV-17")}, FieldKey::documentNumber, "INV-17", "", "INV-17",
       std::nullopt, {R::noSourceEvidence}},
      {"total after a generic label", {page(1, u"Total 1.234,56 EUR")}, FieldKey::totalAmount, "1.234,56",
       "1.234,56 EUR", "1234.56", "Total", {}, "EUR"},
      {"total after a weak label", {page(1, u"Amount 1.234,56")}, FieldKey::totalAmount, "1.234,56", "1.234,56",
       "1234.56", std::nullopt, {R::contextMismatch}},
      {"ambiguous date read the other way", {page(1, u"Invoice Date: 01/02/2024")}, FieldKey::issueDate,
       "2024-02-01", "01/02/2024", "2024-02-01", "Invoice Date", {R::ambiguousDate}},
      {"labelled occurrence wins", {page(1, u"Ref INV-17, Invoice No: INV-17")}, FieldKey::documentNumber, "INV-17",
       "INV-17", "INV-17", "Invoice No", {}},
      {"currency word", {page(1, u"Currency: EUR")}, FieldKey::currency, "EUR", "EUR", "EUR", "currency", {}, "EUR"},
      {"currency inside an amount", {page(1, u"Total 12,00 €")}, FieldKey::currency, "EUR", "12,00 €", "EUR",
       "currency", {}, "EUR"},
      {"IBAN printed in groups", {page(1, u"IBAN: DE89 3704 0044 0532 0130 00")}, FieldKey::iban,
       "DE89370400440532013000", "DE89 3704 0044 0532 0130 00", "DE89370400440532013000", "iban", {}},
      // Rules that drop the customer's account must not let a proposal of it be verified.
      {"IBAN on a direct-debit note", {page(1, u"Wir buchen ab von Ihrem Konto IBAN DE89 3704 0044 0532 0130 00")},
       FieldKey::iban, "DE89370400440532013000", "DE89 3704 0044 0532 0130 00", "DE89370400440532013000",
       std::nullopt, {R::contextMismatch}},
      {"IBAN below a note ending with a colon",
       {page(1, u"Der Betrag wird von folgendem Konto abgebucht:\nDE89 3704 0044 0532 0130 00")}, FieldKey::iban,
       "DE89370400440532013000", "DE89 3704 0044 0532 0130 00", "DE89370400440532013000", std::nullopt,
       {R::contextMismatch}},
      {"vendor in the letterhead", {page(1, u"ACME SUPPLY CO.\nInvoice")}, FieldKey::vendorName, "Acme Supply",
       "ACME SUPPLY", "Acme Supply", "document header", {}},
      {"vendor in the sender header", {section("header:from", u"From: Acme Supply <a@acme.test>")},
       FieldKey::vendorName, "ACME SUPPLY", "Acme Supply", "ACME SUPPLY", "From", {}},
      {"vendor with accents ignored", {page(1, u"Müller Bürobedarf GmbH")}, FieldKey::vendorName,
       "MULLER BUROBEDARF", "Müller Bürobedarf", "MULLER BUROBEDARF", "document header", {}},
      {"vendor with a Turkish capital İ", {page(1, u"\U0001F642 İZMİR KAĞIT")}, FieldKey::vendorName, "izmir kagit",
       "İZMİR KAĞIT", "izmir kagit", "document header", {}},
      {"vendor deep in the body", {page(1, u"a\nb\nc\nd\ne\nf\nThanks, Acme Supply")}, FieldKey::vendorName,
       "Acme Supply", "Acme Supply", "Acme Supply", std::nullopt, {R::contextMismatch}},
      {"label on the line above", {page(1, u"Invoice No:\n\nINV-17")}, FieldKey::documentNumber, "INV-17",
       "INV-17", "INV-17", "Invoice No", {}},
      {"label three lines up is too far", {page(1, u"Invoice No:\n\n\nINV-17")}, FieldKey::documentNumber,
       "INV-17", "INV-17", "INV-17", std::nullopt, {R::contextMismatch}},
      {"label in another section", {page(1, u"Invoice No:"), page(2, u"INV-17")}, FieldKey::documentNumber,
       "INV-17", "INV-17", "INV-17", std::nullopt, {R::contextMismatch}},
      {"unreadable date", {page(1, u"Invoice Date: 01.02.2024")}, FieldKey::issueDate, "n/a", "", "n/a",
       std::nullopt, {R::unparseableValue}},
      {"empty vendor", {page(1, u"Acme")}, FieldKey::vendorName, "  ", "", "", std::nullopt,
       {R::unparseableValue}},
  };
  // Each case gets a fresh matcher over its own sections, so nothing carries over between cases.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Candidate c = matcherFor(k.sections).candidate(k.field, k.proposal);
    EXPECT_EQ(c.field, k.field);
    EXPECT_EQ(c.normalized, k.normalized);
    EXPECT_EQ(c.label, k.label);
    EXPECT_EQ(c.flags, k.flags);
    EXPECT_EQ(c.currencyInToken, k.currency);
    // These fields do not depend on the case: every proposal comes back with priority 5, method
    // foundationModels, not detached and with no template.
    EXPECT_EQ(c.priority, 5);
    EXPECT_EQ(c.method, ExtractionMethod::foundationModels);
    EXPECT_FALSE(c.detached);
    EXPECT_EQ(c.templateID, std::nullopt);
    // An unplaced candidate has an empty section id, no page, origin mime and a zero span, and its
    // raw is the proposal trimmed of white space, so the "  " vendor comes back as "".
    if (k.raw.empty()) {
      EXPECT_EQ(c.sectionID, "");
      EXPECT_EQ(c.page, std::nullopt);
      EXPECT_EQ(c.origin, TextOrigin::mime);
      EXPECT_EQ(c.location, 0u);
      EXPECT_EQ(c.length, 0u);
      EXPECT_EQ(c.raw, toUtf8(trimWhiteSpace(toUtf16(k.proposal))));
    } else {
      EXPECT_EQ(c.raw, k.raw);
      expectPlaced(c, k.sections);
    }
  }
}

// "Ref " is four UTF-16 units, so location 4 is the unlabelled first INV-17. It is flagged
// contextMismatch rather than moved to the labelled line below.
TEST(EvidenceMatcher, OnlyTheFirstLineHoldingTheValueCounts) {
  // The unlabelled first occurrence is kept although a later line labels it.
  const std::vector<TextSection> sections = {page(1, u"Ref INV-17 and INV-17\nInvoice No: INV-17")};
  const Candidate c = matcherFor(sections).candidate(FieldKey::documentNumber, "INV-17");
  EXPECT_EQ(c.location, 4u);
  EXPECT_EQ(c.flags, std::set<ReviewReason>{ReviewReason::contextMismatch});
}

// The emoji outside the Basic Multilingual Plane takes two UTF-16 units and "€" one, so the
// expected location is `find` on the u16string rather than a byte or code-point count.
TEST(EvidenceMatcher, PlacesCountUtf16UnitsOfTheSection) {
  const std::vector<TextSection> sections = {
      page(1, u"Header\nRef \U0001F4E6 € Invoice No: A-7"),
  };
  const Candidate c = matcherFor(sections).candidate(FieldKey::documentNumber, "A-7");
  EXPECT_EQ(c.location, sections[0].text.find(u"A-7"));
  EXPECT_EQ(c.length, 3u);
  EXPECT_EQ(c.label, "Invoice No");
}

// Under dayFirst, "03/04/2025" normalizes to 2025-04-03. Under monthFirst, the proposal 2025-03-04
// finds the same raw text with no flags; the unknown-order table case flags ambiguousDate instead.
TEST(EvidenceMatcher, DateOrderSettlesNumericDates) {
  const std::vector<TextSection> sections = {page(1, u"Invoice Date: 03/04/2025")};
  EXPECT_EQ(matcherFor(sections, DateOrder::dayFirst).candidate(FieldKey::issueDate, "03/04/2025").normalized,
            "2025-04-03");
  const Candidate monthFirst = matcherFor(sections, DateOrder::monthFirst).candidate(FieldKey::issueDate, "2025-03-04");
  EXPECT_EQ(monthFirst.raw, "03/04/2025");
  EXPECT_TRUE(monthFirst.flags.empty());
}

// The proposals look like regular-expression syntax or are bare byte sequences. Each must come
// back unplaced (empty section id) for both a number field and a vendor field, and none may match
// every position.
TEST(EvidenceMatcher, HostileProposalsNeitherCrashNorMatchEverything) {
  const std::vector<TextSection> sections = {page(1, u"Invoice No: INV-17\nTotal 10,00 EUR")};
  const EvidenceMatcher m = matcherFor(sections);
  for (const char* proposal : {"(", "[a-z]+", ".*", "\\", "\xcc\x81", "\xe2\x80\x8b"}) {
    SCOPED_TRACE(proposal);
    EXPECT_TRUE(m.candidate(FieldKey::documentNumber, proposal).sectionID.empty());
    EXPECT_TRUE(m.candidate(FieldKey::vendorName, proposal).sectionID.empty());
  }
}

}  // namespace
}  // namespace velbro
