/*
 * Tests how TemplateBuilder learns a user template from a finished DocumentResult, its text
 * sections and the user's corrections. Helpers build field results whose evidence points at the
 * first printed occurrence of a value in a page. The tests check the learned label patterns,
 * version and vendor anchors, date order, currency and identifier, as well as the build errors.
 * They then feed the learned template back through encodeTemplate/decodeTemplate, TemplateRegistry
 * matching and TemplateExtractor on other invoices, so a change to label or anchor selection shows
 * up as a wrong or missing match on those documents.
 */
#include "ExtractionEngine/TemplateBuilder.h"

#include "ExtractionEngine/TemplateExtractor.h"
#include "ExtractionEngine/TemplateJSON.h"
#include "ExtractionEngine/TemplateRegistry.h"
#include "TestLines.h"

#include <gtest/gtest.h>

#include <regex>

namespace velbro {
namespace {

using test::page;
using Kind = TemplateBuildError::Kind;

// Builds a verified field whose evidence is the first occurrence of the printed text at or after
// from. If the text is missing, the EXPECT fails the test, but the evidence is still built with
// location npos.
FieldResult valueAt(FieldKey key, std::string value, const TextSection& s, std::u16string_view printed,
                    std::size_t from = 0) {
  FieldResult f;
  f.field = key;
  f.status = FieldStatus::verified;
  f.value = std::move(value);
  f.rawValue = toUtf8(printed);
  const std::size_t at = s.text.find(printed, from);
  EXPECT_NE(at, std::u16string::npos) << toUtf8(printed);
  f.evidence = Evidence{.sourceText = toUtf8(printed), .section = s.id, .page = s.page, .location = at,
                        .length = printed.size()};
  return f;
}

// Has no evidence at all, so the builder must find the value in the text by itself or skip the
// field, as happens to the IBAN in the first test.
FieldResult unplacedValue(FieldKey key, std::string value) {
  FieldResult f;
  f.field = key;
  f.status = FieldStatus::needsReview;
  f.value = std::move(value);
  return f;
}

DocumentResult resultWith(std::vector<FieldResult> fields) {
  DocumentResult r{.ai = AIRunInfo("no_ai_provider")};
  r.fields = std::move(fields);
  return r;
}

// Returns the kind of the thrown TemplateBuildError. If build succeeds, the test is failed
// explicitly; noVendor is returned only so the function has a value.
Kind buildErrorOf(const DocumentResult& r, const std::vector<TextSection>& sections,
                  const TemplateBuilder::Corrections& corrections) {
  try {
    TemplateBuilder::build(r, sections, corrections);
  } catch (const TemplateBuildError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return Kind::noVendor;
}

// The date 12/01/2025 is ambiguous on its own. The normalized value each test attaches to it
// decides the learned order.
const TextSection kInvoice = page(1,
                                  u"ACME TOOLS LTD\n"
                                  u"Invoice No: 1042\n"
                                  u"Invoice Date: 12/01/2025\n"
                                  u"Bill To: Globex Ltd\n"
                                  u"Total: $ 99.50\n");

TEST(TemplateBuilder, LearnsLabelledPatternsAndAnchors) {
  const DocumentResult r = resultWith({
      valueAt(FieldKey::vendorName, "Acme Tools Ltd", kInvoice, u"ACME TOOLS LTD"),
      valueAt(FieldKey::documentNumber, "1042", kInvoice, u"1042"),
      valueAt(FieldKey::issueDate, "2025-12-01", kInvoice, u"12/01/2025"),
      valueAt(FieldKey::totalAmount, "99.50", kInvoice, u"99.50"),
      valueAt(FieldKey::currency, "USD", kInvoice, u"$"),
      unplacedValue(FieldKey::iban, "DE89370400440532013000"),
  });
  const TemplateBuilder::Outcome o = TemplateBuilder::build(r, {{kInvoice}}, {});
  const TemplateDefinition& t = o.template_;
  // Vendor name and currency are not learned as patterns: they end up in vendorName, vendorAnchors
  // and currency. The unplaced IBAN lands in skippedFields.
  EXPECT_EQ(o.learnedFields,
            (std::vector<FieldKey>{FieldKey::documentNumber, FieldKey::issueDate, FieldKey::totalAmount}));
  EXPECT_EQ(o.skippedFields, std::vector<FieldKey>{FieldKey::iban});
  // Each label is wrapped in lookarounds that forbid a letter or digit on either side, so it only
  // matches as a whole word.
  const std::string before = "(?<![\\p{L}\\p{N}])", after = "(?![\\p{L}\\p{N}])";
  EXPECT_EQ(t.fieldPatterns.at(FieldKey::documentNumber),
            before + "Invoice No" + after + "[ \\t:#.]*([A-Za-z0-9][A-Za-z0-9\\-/_.]*)");
  EXPECT_EQ(t.fieldPatterns.at(FieldKey::issueDate), before + "Invoice Date" + after + "[ \\t:#.]*([^\\n]+)");
  EXPECT_EQ(t.fieldPatterns.at(FieldKey::totalAmount), before + "Total" + after + "[ \\t:#.]*([^\\n]+)");
  EXPECT_EQ(t.fieldPatterns.size(), 3u);
  // Three labels start their lines; the first two in field order are taken.
  EXPECT_EQ(t.versionAnchors, (std::vector<std::string>{"Invoice No", "Invoice Date"}));
  EXPECT_EQ(t.vendorAnchors, std::vector<std::string>{"ACME TOOLS LTD"});
  EXPECT_EQ(t.vendorName, "Acme Tools Ltd");
  // The printed form 12/01/2025 is normalized to 2025-12-01, so its first number is the month.
  EXPECT_EQ(t.dateOrder, DateOrder::monthFirst);
  EXPECT_EQ(t.currency, "USD");
  EXPECT_TRUE(t.isUserDefined);
  EXPECT_EQ(t.version, 1);
  // The identifier is "user-", the vendor name lowercased with spaces removed, then a dash and six
  // hex digits.
  EXPECT_TRUE(std::regex_match(t.id, std::regex("user-acmetoolsltd-[0-9a-f]{6}"))) << t.id;

  // The learned template goes through the stored form unchanged and reads
  // its own document.
  EXPECT_EQ(decodeTemplate(encodeTemplate(t)), t);
  const TemplateMatch match = TemplateRegistry({t}).match(kInvoice.text);
  ASSERT_NE(match.matchedTemplate(), nullptr);
}

TEST(TemplateBuilder, CorrectionsDecideWhatIsLearned) {
  // The extracted document number "Invoice" is really the label's first word, so only the
  // correction can place the number.
  const DocumentResult r = resultWith({
      valueAt(FieldKey::vendorName, "Acme Tools Ltd", kInvoice, u"ACME TOOLS LTD"),
      valueAt(FieldKey::documentNumber, "Invoice", kInvoice, u"Invoice"),
      FieldResult::missing(FieldKey::issueDate),
      valueAt(FieldKey::totalAmount, "99.50", kInvoice, u"99.50"),
  });
  // The user replaced a misread number and supplied the missing date, whose
  // printed form teaches the date order.
  const TemplateBuilder::Outcome o = TemplateBuilder::build(
      r, {{kInvoice}},
      {{FieldKey::documentNumber, "1042"}, {FieldKey::issueDate, "2025-01-12"}, {FieldKey::currency, "EUR"}});
  EXPECT_EQ(o.learnedFields,
            (std::vector<FieldKey>{FieldKey::documentNumber, FieldKey::issueDate, FieldKey::totalAmount}));
  // The corrected "1042" is found in the text, so its pattern is labelled "Invoice No" rather than
  // built around the misread word.
  EXPECT_NE(o.template_.fieldPatterns.at(FieldKey::documentNumber).find("Invoice No"), std::string::npos);
  EXPECT_EQ(o.template_.currency, "EUR");
  // dateOrder takes the date's printed form from the field's evidence. The missing issue date has
  // none, so a corrected value alone decides nothing.
  EXPECT_EQ(TemplateBuilder::dateOrder(r, {{FieldKey::issueDate, "2025-01-12"}}), DateOrder::unknown)
      << "a date without printed form does not decide";
}

TEST(TemplateBuilder, BuildErrors) {
  const FieldResult number = valueAt(FieldKey::documentNumber, "1042", kInvoice, u"1042");
  const FieldResult total = valueAt(FieldKey::totalAmount, "99.50", kInvoice, u"99.50");
  const FieldResult currency = valueAt(FieldKey::currency, "USD", kInvoice, u"$");
  const FieldResult vendor = valueAt(FieldKey::vendorName, "Acme Tools Ltd", kInvoice, u"ACME TOOLS LTD");
  // Two spaces: trimmed, this vendor name is empty.
  FieldResult blankVendor = unplacedValue(FieldKey::vendorName, "  ");
  FieldResult shortVendor = unplacedValue(FieldKey::vendorName, "HP");
  struct Case {
    const char* name;
    std::vector<FieldResult> fields;
    TemplateBuilder::Corrections corrections;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"no vendor value", {number, total}, {}, Kind::noVendor},
      {"vendor corrected to the empty text", {vendor, number, total}, {{FieldKey::vendorName, ""}}, Kind::noVendor},
      // A blank anchor would be found in every document.
      {"blank vendor", {blankVendor, number, total}, {}, Kind::noVendor},
      {"vendor corrected to blanks", {vendor, number, total}, {{FieldKey::vendorName, " \t"}}, Kind::noVendor},
      // Two letters are inside too many words ("https") to name one vendor.
      {"anchor of two letters", {shortVendor, number, total}, {}, Kind::noVendor},
      {"only total and currency", {vendor, total, currency}, {}, Kind::tooFewFields},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Every case reuses kInvoice, so the only difference between cases is in the fields and
    // corrections.
    EXPECT_EQ(buildErrorOf(resultWith(k.fields), {kInvoice}, k.corrections), k.kind);
  }
}

TEST(TemplateBuilder, LabelsDoNotMatchInsideLongerWords) {
  // Regression: the learned label "Total" read "Subtotal: $ 80.00" as the
  // total of a later invoice that had no total line, and nothing doubted it.
  const DocumentResult r = resultWith({
      valueAt(FieldKey::vendorName, "Acme Tools Ltd", kInvoice, u"ACME TOOLS LTD"),
      valueAt(FieldKey::documentNumber, "1042", kInvoice, u"1042"),
      valueAt(FieldKey::totalAmount, "99.50", kInvoice, u"99.50"),
  });
  const TemplateDefinition t = TemplateBuilder::build(r, {{kInvoice}}, {}).template_;
  // "Subtotal" and "Totally" contain "Total" only inside longer words, and there is no total line,
  // so the total must stay unread while the labelled number still reads.
  const CandidateTable read =
      TemplateExtractor().extract(t, {{page(1, u"ACME TOOLS LTD\nInvoice No: 7\nSubtotal: $ 80.00\nTotally: $ 1.00")}});
  EXPECT_FALSE(read.contains(FieldKey::totalAmount));
  ASSERT_TRUE(read.contains(FieldKey::documentNumber));
  EXPECT_EQ(read.at(FieldKey::documentNumber).front().normalized, "7");
}

TEST(TemplateBuilder, CorrectedVendorIsAnchoredOnItsOwnName) {
  // Regression: the extraction took the customer's name for the vendor; the
  // template learned after the user's correction was anchored on the
  // customer's name, so it matched every vendor's invoice to that customer.
  const DocumentResult r = resultWith({
      valueAt(FieldKey::vendorName, "Globex Ltd", kInvoice, u"Globex Ltd"),
      valueAt(FieldKey::documentNumber, "1042", kInvoice, u"1042"),
      valueAt(FieldKey::totalAmount, "99.50", kInvoice, u"99.50"),
  });
  const TemplateDefinition t =
      TemplateBuilder::build(r, {{kInvoice}}, {{FieldKey::vendorName, "Acme Tools"}}).template_;
  EXPECT_EQ(t.vendorName, "Acme Tools");
  // The anchor is the printed form found in the text, "ACME TOOLS", not the casing the user typed.
  EXPECT_EQ(t.vendorAnchors, std::vector<std::string>{"ACME TOOLS"});

  const std::u16string otherVendor =
      u"INITECH SUPPLIES\nInvoice No: 77\nInvoice Date: 02/02/2025\nBill To: Globex Ltd\nTotal: $ 5.00\n";
  // This invoice comes from another vendor to the same customer, and it must not match.
  EXPECT_EQ(TemplateRegistry({t}).match(otherVendor).kind(), TemplateMatch::Kind::none);

  // Confirming the extracted vendor keeps the printed form where it was found.
  const TemplateDefinition kept =
      TemplateBuilder::build(r, {{kInvoice}}, {{FieldKey::vendorName, "GLOBEX LTD."}}).template_;
  // The correction differs from the extracted value only in case and a trailing period, and the
  // anchor is the text at the evidence, "Globex Ltd".
  EXPECT_EQ(kept.vendorAnchors, std::vector<std::string>{"Globex Ltd"});
}

TEST(TemplateBuilder, Labels) {
  struct Case {
    std::u16string line;
    std::u16string value;
    std::optional<std::string> label;
  };
  const std::u16string sixty = u"Please pay the amount below within thirty days, Total Sum: 5";
  // Expected labels: the words before the value, with trailing separators dropped. There is no
  // label when the value starts the line, or when only a single letter, a number or bare
  // punctuation stands before it. "No." keeps its period.
  const std::vector<Case> cases = {
      {u"Invoice No: 1042", u"1042", "Invoice No"},
      {u"Total: $ 99.50", u"99.50", "Total"},
      {u"Date  03/04/2025   Invoice No: 1042", u"1042", "Invoice No"},
      {u"1042 is the number", u"1042", std::nullopt},
      {u"X 1042", u"1042", std::nullopt},
      {u"12 1042", u"1042", std::nullopt},
      {u"#: 1042", u"1042", std::nullopt},
      {u"No. 1042", u"1042", "No."},
      {u"Fatura No: ABC2024", u"ABC2024", "Fatura No"},
      // A label cut to its last characters begins at a word.
      {sixty, u"5", "below within thirty days, Total Sum"},
      {u"Referencenumberwithoutanyspacesinsideitatall: 5", u"5", std::nullopt},
      // Under a header row the column before the value is another value.
      {u"HF-58213           14/02/2025        16/03/2025", u"16/03/2025", std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(toUtf8(k.line));
    // rfind places the value at its last occurrence, which in every case is the value at the end
    // of the line.
    EXPECT_EQ(TemplateBuilder::label(k.line, k.line.rfind(k.value)), k.label);
  }
}

TEST(TemplateBuilder, NoValueOfTheDocumentBecomesALabelOrAnchor) {
  // Regression: from an invoice whose dates stand under a header row, the
  // document number became the issue date's label and a version anchor, and
  // the IBAN's label was cut inside a word, so the template matched no other
  // invoice of the vendor.
  const TextSection first = page(1,
                                 u"HARBOUR FASTENERS LTD\n"
                                 u"Invoice No         Invoice Date      Due Date\n"
                                 u"HF-58213           14/02/2025        16/03/2025\n"
                                 u"Order HF-58213 Delivery date: 11/02/2025\n"
                                 u"                        Net total         395.00\n"
                                 u"                        Invoice total     474.00\n"
                                 u"Please pay to: Harbour Fasteners Ltd, IBAN GB79 VELB 2004 1577 1209 38\n");
  const DocumentResult r = resultWith({
      valueAt(FieldKey::vendorName, "Harbour Fasteners Ltd", first, u"HARBOUR FASTENERS LTD"),
      valueAt(FieldKey::documentNumber, "HF-58213", first, u"HF-58213"),
      valueAt(FieldKey::issueDate, "2025-02-14", first, u"14/02/2025"),
      valueAt(FieldKey::dueDate, "2025-03-16", first, u"16/03/2025"),
      valueAt(FieldKey::subtotal, "395.00", first, u"395.00"),
      valueAt(FieldKey::totalAmount, "474.00", first, u"474.00"),
      valueAt(FieldKey::iban, "GB79VELB20041577120938", first, u"GB79 VELB 2004 1577 1209 38"),
  });
  // The delivery date, read as the issue date and corrected, stands after
  // the document number on its line: only the words after it label it.
  const TemplateBuilder::Outcome o =
      TemplateBuilder::build(r, {{first}}, {{FieldKey::issueDate, "2025-02-11"}});
  const TemplateDefinition& t = o.template_;
  EXPECT_EQ(o.skippedFields, (std::vector<FieldKey>{FieldKey::documentNumber, FieldKey::dueDate}));
  // No learned pattern may contain a value of this invoice, or the template would fail to match
  // the vendor's other invoices.
  for (const auto& [key, pattern] : t.fieldPatterns) {
    SCOPED_TRACE(pattern);
    for (const char* value : {"HF-58213", "14/02/2025", "11/02/2025"})
      EXPECT_EQ(pattern.find(value), std::string::npos);
  }
  // The ")" and "(" are the ends of the word-boundary lookarounds, so the label is exactly
  // "Delivery date", without the order number before it.
  EXPECT_NE(t.fieldPatterns.at(FieldKey::issueDate).find(")Delivery date("), std::string::npos);
  EXPECT_NE(t.fieldPatterns.at(FieldKey::iban).find(")pay to: Harbour Fasteners Ltd, IBAN("), std::string::npos);
  // Neither the header words nor any value is kept as a version anchor; "Invoice total" also
  // stands in the second invoice.
  EXPECT_EQ(t.versionAnchors, std::vector<std::string>{"Invoice total"});

  const std::u16string second =
      u"HARBOUR FASTENERS LTD\n"
      u"Invoice No         Invoice Date      Due Date\n"
      u"HF-60477           03/05/2025        02/06/2025\n"
      u"Order HF-60477 Delivery date: 30/04/2025\n"
      u"                        Net total         120.00\n"
      u"                        Invoice total     144.00\n"
      u"Please pay to: Harbour Fasteners Ltd, IBAN GB79 VELB 2004 1577 1209 38\n";
  // The second invoice has the same layout with new numbers and dates, so it checks that the
  // template generalizes.
  ASSERT_NE(TemplateRegistry({t}).match(second).matchedTemplate(), nullptr);
  const CandidateTable read = TemplateExtractor().extract(t, {{page(1, second)}});
  ASSERT_TRUE(read.contains(FieldKey::totalAmount));
  EXPECT_EQ(read.at(FieldKey::totalAmount).front().normalized, "144.00");
  ASSERT_TRUE(read.contains(FieldKey::issueDate));
  // The delivery date 30/04/2025 is read day first, as the learned order says, giving 2025-04-30.
  EXPECT_EQ(read.at(FieldKey::issueDate).front().normalized, "2025-04-30");
}

TEST(TemplateBuilder, DateOrderFromPrintedDates) {
  // Each case points its evidence at one of these printed dates, so it is the printed form, not
  // the page, that decides the order.
  const TextSection s = page(1, u"Date 12/01/2025 05/05/2025 2025-01-12 Jan 12, 2025 03.04.2025");
  struct Case {
    const char* name;
    std::vector<FieldResult> fields;
    TemplateBuilder::Corrections corrections;
    DateOrder order;
  };
  const std::vector<Case> cases = {
      {"month first", {valueAt(FieldKey::issueDate, "2025-12-01", s, u"12/01/2025")}, {}, DateOrder::monthFirst},
      {"day first", {valueAt(FieldKey::issueDate, "2025-01-12", s, u"12/01/2025")}, {}, DateOrder::dayFirst},
      {"equal numbers", {valueAt(FieldKey::issueDate, "2025-05-05", s, u"05/05/2025")}, {}, DateOrder::dayFirst},
      {"correction teaches the order",
       {valueAt(FieldKey::issueDate, "2025-03-04", s, u"03.04.2025")},
       {{FieldKey::issueDate, "2025-04-03"}},
       DateOrder::dayFirst},
      {"month name does not decide, due date does",
       {valueAt(FieldKey::issueDate, "2025-01-12", s, u"Jan 12, 2025"),
        valueAt(FieldKey::dueDate, "2025-12-01", s, u"12/01/2025")},
       {},
       DateOrder::monthFirst},
      {"year first does not decide", {valueAt(FieldKey::issueDate, "2025-01-12", s, u"2025-01-12")}, {},
       DateOrder::unknown},
      {"corrected value without a month part",
       {valueAt(FieldKey::issueDate, "2025-12-01", s, u"12/01/2025")},
       {{FieldKey::issueDate, "soon"}},
       DateOrder::unknown},
      {"no dates", {}, {}, DateOrder::unknown},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(TemplateBuilder::dateOrder(resultWith(k.fields), k.corrections), k.order);
  }
}

TEST(TemplateBuilder, Identifiers) {
  // The non-ASCII letter "ş" is lowercased and kept, while spaces and periods are dropped.
  const std::string turkish = TemplateBuilder::identifier("Anadolu Tedarik A.Ş.");
  EXPECT_TRUE(turkish.starts_with("user-anadolutedarikaş-")) << turkish;
  EXPECT_TRUE(std::regex_match(turkish.substr(turkish.size() - 7), std::regex("-[0-9a-f]{6}")));
  // The expected size is "user-" plus 24 name characters plus the dash and six hex digits, so a
  // name this long is cut to 24 characters.
  EXPECT_EQ(TemplateBuilder::identifier("Abcdefghij Klmnopqrst Uvwxyzabcd").size(),
            std::string("user-").size() + 24 + 7);
  // Two calls with the same name give different identifiers, so the suffix does not depend on the
  // name alone.
  EXPECT_NE(TemplateBuilder::identifier("Acme"), TemplateBuilder::identifier("Acme"));
}

TEST(TemplateBuilder, LocateByEvidenceOrByValue) {
  const std::vector<Line> ls = lines(std::vector<TextSection>{kInvoice});
  const FieldResult number = valueAt(FieldKey::documentNumber, "1042", kInvoice, u"1042");
  auto at = TemplateBuilder::locate(FieldKey::documentNumber, number, std::nullopt, ls);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->line.text(), u"Invoice No: 1042");
  // The position is 12: the offset of "1042" in "Invoice No: 1042", taken from the field's
  // evidence.
  EXPECT_EQ(at->position, 12u);
  // A changed value is searched for; one that is not printed is not found.
  at = TemplateBuilder::locate(FieldKey::totalAmount, unplacedValue(FieldKey::totalAmount, "1.00"), "99.50", ls);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->position, 7u);  // the amount token begins with its currency sign
  // A corrected value that is not printed anywhere is not located, even though the field's
  // evidence places "1042".
  EXPECT_FALSE(TemplateBuilder::locate(FieldKey::documentNumber, number, "2000", ls));
  EXPECT_FALSE(TemplateBuilder::locate(FieldKey::documentNumber, FieldResult::missing(FieldKey::documentNumber),
                                       std::nullopt, ls));
}

}  // namespace
}  // namespace velbro
