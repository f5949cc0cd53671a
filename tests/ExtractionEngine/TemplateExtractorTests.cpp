/*
 * Exercises TemplateExtractor::extract, which runs a template's field patterns and vendor anchors
 * over text sections and returns a CandidateTable of candidates per field. Every test goes through
 * extractChecked, which checks that each candidate's section id, location and length cut its raw
 * text out of the named section. An offset error therefore fails every test, not only those that
 * assert positions. Tests copy a built-in template and replace its patterns or anchors to isolate
 * one behaviour.
 */
#include "ExtractionEngine/TemplateExtractor.h"
#include "ExtractionEngine/TemplateRegistry.h"
#include "VelbroCore/Text.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

// Index 0 is the Acme template (month-first, USD) and index 1 the Anadolu one (day-first, TRY);
// reordering the built-in list changes what these helpers return.
const TemplateDefinition& acme() { return TemplateRegistry::builtInTemplates()[0]; }
const TemplateDefinition& anadolu() { return TemplateRegistry::builtInTemplates()[1]; }

TextSection page(int number, std::u16string text) {
  // The id "page:N", the page number and the textLayer origin are what every candidate from this
  // section must echo in sectionID, page and origin.
  return TextSection{"page:" + std::to_string(number), number, std::move(text), TextOrigin::textLayer, {}};
}

// Every candidate's place must cut its raw text out of its own section.
CandidateTable extractChecked(const TemplateDefinition& t, const std::vector<TextSection>& sections) {
  CandidateTable table = TemplateExtractor().extract(t, sections);
  for (const auto& [field, list] : table) {
    // A field present in the table has at least one candidate; fields with nothing found are left
    // out, which the contains checks elsewhere rely on.
    EXPECT_FALSE(list.empty());
    for (const Candidate& c : list) {
      auto section = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.id == c.sectionID; });
      EXPECT_NE(section, sections.end());
      if (section == sections.end()) continue;
      // Location and length count UTF-16 code units of the section text, and the span must end
      // inside it.
      EXPECT_LE(c.location + c.length, section->text.size());
      // raw is the UTF-8 form of exactly that slice, so trimming a token must move location and
      // shrink length together.
      EXPECT_EQ(toUtf8(std::u16string_view(section->text).substr(c.location, c.length)), c.raw);
      EXPECT_EQ(c.field, field);
    }
  }
  return table;
}

// A capture holding more than an amount is narrowed to the monetary token. The letterhead is 14
// units plus a newline and "Subtotal: 2 items " adds 18, so "$" sits at 33 and "$1,200.00" spans
// 9. The symbol gives USD and the comma is gone from normalized.
TEST(TemplateExtractor, MonetaryTokenInsideTheCapture) {
  const std::u16string text = u"ACME SUPPLY CO\nSubtotal: 2 items $1,200.00";
  auto table = extractChecked(acme(), {page(1, text)});
  ASSERT_EQ(table[FieldKey::subtotal].size(), 1u);
  const Candidate& c = table[FieldKey::subtotal][0];
  EXPECT_EQ(c.raw, "$1,200.00");
  EXPECT_EQ(c.location, text.find(u'$'));
  EXPECT_EQ(c.length, 9u);
  EXPECT_EQ(c.normalized, "1200.00");
  EXPECT_EQ(c.currencyInToken, "USD");
  EXPECT_EQ(c.priority, 10);
  EXPECT_EQ(c.method, ExtractionMethod::template_);
  EXPECT_EQ(c.templateID, "acme-supply-invoice");
  EXPECT_EQ(c.templateVersion, 1);
  EXPECT_EQ(c.label, std::nullopt);
  EXPECT_FALSE(c.detached);
  EXPECT_TRUE(c.flags.empty());
  EXPECT_EQ(c.sectionID, "page:1");
  EXPECT_EQ(c.page, 1);
  EXPECT_EQ(c.origin, TextOrigin::textLayer);
}

TEST(TemplateExtractor, TokensByFieldKind) {
  struct Case {
    const char* name;
    const TemplateDefinition* definition;
    std::u16string line;
    FieldKey field;
    std::string raw;  // empty: no candidate
    std::string normalized;
    std::set<ReviewReason> flags;
  };
  const std::set<ReviewReason> none;
  // "03/04/2025" gives March 4 under Acme's month-first order and April 3 under Anadolu's
  // day-first order, so the order comes from the template. "1.200" with no currency is read as
  // 1200.00 but flagged ambiguousNumberFormat. In the last case "Subtotal: 5.00" must not yield a
  // total while the indented "Total:" line does.
  const std::vector<Case> cases = {
      {"date read month-first", &acme(), u"Invoice Date: 03/04/2025", FieldKey::issueDate, "03/04/2025", "2025-03-04",
       none},
      {"date read day-first", &anadolu(), u"Fatura Tarihi: 03/04/2025", FieldKey::issueDate, "03/04/2025",
       "2025-04-03", none},
      {"date after words", &acme(), u"Due Date: payable by Apr 5, 2025", FieldKey::dueDate, "Apr 5, 2025", "2025-04-05",
       none},
      {"no amount at all", &acme(), u"Subtotal: see below", FieldKey::subtotal, "", "", none},
      {"only a non-monetary amount", &acme(), u"Subtotal: 1.200", FieldKey::subtotal, "1.200", "1200.00",
       {ReviewReason::ambiguousNumberFormat}},
      {"whole capture trimmed", &acme(), u"Subtotal: 1200 \t", FieldKey::subtotal, "1200", "1200.00", none},
      {"Turkish amount with currency", &anadolu(), u"KDV (%20): 200,00 TL", FieldKey::taxAmount, "200,00 TL",
       "200.00", none},
      {"IBAN inside the capture", &anadolu(), u"IBAN: TR33 0006 1005 1978 6457 8413 26  ", FieldKey::iban,
       "TR33 0006 1005 1978 6457 8413 26", "TR330006100519786457841326", none},
      {"tax number", &anadolu(), u"Kad\u0131k\u00F6y V.D. Vergi No: 1234567890", FieldKey::taxID, "1234567890",
       "1234567890", none},
      {"dotted capitals meet a small i in the pattern", &anadolu(), u"FATURA TAR\u0130H\u0130: 03.04.2025",
       FieldKey::issueDate, "03.04.2025", "2025-04-03", none},
      {"total at a line start only", &acme(), u"Subtotal: 5.00\n  Total: 7.50", FieldKey::totalAmount, "7.50", "7.50",
       none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = extractChecked(*c.definition, {page(1, c.line)});
    if (c.raw.empty()) {
      EXPECT_FALSE(table.contains(c.field));
      continue;
    }
    ASSERT_EQ(table[c.field].size(), 1u);
    EXPECT_EQ(table[c.field][0].raw, c.raw);
    EXPECT_EQ(table[c.field][0].normalized, c.normalized);
    EXPECT_EQ(table[c.field][0].flags, c.flags);
  }
}

TEST(TemplateExtractor, ReadsAWholeBuiltInDocument) {
  const std::u16string text =
      u"ANADOLU TEDAR\u0130K A.\u015E.\n"
      u"Kad\u0131k\u00F6y Vergi Dairesi  Vergi No: 1234567890\n"
      u"Fatura No: AT2025001\n"
      u"Fatura Tarihi: 03.04.2025\n"
      u"Vade Tarihi: 03/05/2025\n"
      u"Ara Toplam: 1.000,00 TL\n"
      u"KDV (%20): 200,00 TL\n"
      u"Genel Toplam: 1.200,00 TL\n"
      u"IBAN: TR33 0006 1005 1978 6457 8413 26\n";
  auto table = extractChecked(anadolu(), {page(1, text)});
  std::map<FieldKey, std::string> values;
  for (const auto& [field, list] : table) {
    // The field's raw name in the failure message shows which field gave other than one candidate.
    ASSERT_EQ(list.size(), 1u) << rawValue(field);
    values[field] = list[0].normalized;
  }
  EXPECT_EQ(values, (std::map<FieldKey, std::string>{
                        {FieldKey::vendorName, "Anadolu Tedarik A.\u015E."},
                        {FieldKey::documentNumber, "AT2025001"},
                        {FieldKey::issueDate, "2025-04-03"},
                        {FieldKey::dueDate, "2025-05-03"},
                        {FieldKey::subtotal, "1000.00"},
                        {FieldKey::taxAmount, "200.00"},
                        {FieldKey::totalAmount, "1200.00"},
                        {FieldKey::iban, "TR330006100519786457841326"},
                        {FieldKey::taxID, "1234567890"},
                    }));
  // The vendor candidate's raw is the anchor as printed, without "A.Ş.", while normalized is the
  // template's vendorName; the "TL" suffix is reported as TRY.
  EXPECT_EQ(table[FieldKey::vendorName][0].raw, "ANADOLU TEDAR\u0130K");
  EXPECT_EQ(table[FieldKey::totalAmount][0].currencyInToken, "TRY");
}

// Candidates follow section order, then position within a section: "Ref: " is 5 units, so A1 sits
// at 5, and the subject header, which has no page number, keeps its mime origin.
TEST(TemplateExtractor, MatchesInSectionThenTextOrder) {
  TemplateDefinition t = acme();
  t.fieldPatterns = {{FieldKey::documentNumber, R"(Ref:\s*(\w+))"}};
  std::vector<TextSection> sections = {
      page(1, u"Ref: A1 and Ref: B2"),
      TextSection{"header:subject", std::nullopt, u"Fwd: Ref: C3", TextOrigin::mime, {}},
  };
  auto table = extractChecked(t, sections);
  ASSERT_EQ(table.size(), 1u);
  const auto& list = table[FieldKey::documentNumber];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].raw, "A1");
  EXPECT_EQ(list[0].location, 5u);
  EXPECT_EQ(list[1].raw, "B2");
  EXPECT_EQ(list[2].raw, "C3");
  EXPECT_EQ(list[2].sectionID, "header:subject");
  EXPECT_EQ(list[2].page, std::nullopt);
  EXPECT_EQ(list[2].origin, TextOrigin::mime);
}

// Each broken pattern removes only its own field: no compile, no group and an empty capture each
// yield nothing. Group 1 is unset on the "Payable" match, so that match is skipped and the later
// "Due: 04/05/2025" is read month-first as 2025-04-05.
TEST(TemplateExtractor, DamagedPatternsCostOnlyTheirField) {
  TemplateDefinition t = acme();
  t.fieldPatterns[FieldKey::subtotal] = "Subtotal: ([";           // does not compile
  t.fieldPatterns[FieldKey::taxAmount] = "Tax: \\d+";              // no capture group
  t.fieldPatterns[FieldKey::dueDate] = "(?:Due: (\\S+)|Payable)";  // group 1 sometimes takes no part
  t.fieldPatterns[FieldKey::currency] = "Currency: ()";            // empty capture
  const std::u16string text =
      u"ACME SUPPLY CO\nInvoice No: 77\nSubtotal: $5.00\nTax: 1\nPayable\nDue: 04/05/2025\nCurrency: ";
  auto table = extractChecked(t, {page(1, text)});
  EXPECT_FALSE(table.contains(FieldKey::subtotal));
  EXPECT_FALSE(table.contains(FieldKey::taxAmount));
  EXPECT_FALSE(table.contains(FieldKey::currency));
  ASSERT_EQ(table[FieldKey::dueDate].size(), 1u);
  EXPECT_EQ(table[FieldKey::dueDate][0].normalized, "2025-04-05");
  EXPECT_EQ(table[FieldKey::documentNumber][0].normalized, "77");
  EXPECT_EQ(table[FieldKey::vendorName].size(), 1u);
}

TEST(TemplateExtractor, LeadingBlanksDoNotShiftTheLocation) {
  // The token is trimmed, so its place must move with it; otherwise the
  // evidence would point one character early.
  TemplateDefinition t = acme();
  t.fieldPatterns = {{FieldKey::documentNumber, R"(Code:([^\n]+))"}};
  auto table = extractChecked(t, {page(1, u"Code: \t AB-1 \t\nx")});
  ASSERT_EQ(table[FieldKey::documentNumber].size(), 1u);
  EXPECT_EQ(table[FieldKey::documentNumber][0].raw, "AB-1");
  // The capture begins at 5 with blank, tab, blank; trimming moves the start to 8, where "AB-1"
  // begins.
  EXPECT_EQ(table[FieldKey::documentNumber][0].location, 8u);
}

// Sections are tried in order, and the first one holding any anchor (compared after lower-casing)
// gives the only vendor candidate. Page 1 has none, and page 2 holds "Acme Supply Co" at 9, after
// "Sold by: ", 14 units long, so page 3 is never used. normalized is the template's vendorName,
// not the printed text.
TEST(TemplateExtractor, OneVendorCandidateFromTheFirstSectionWithAnAnchor) {
  TemplateDefinition t = acme();
  t.fieldPatterns.clear();
  t.vendorAnchors = {"Nothing here", "ACME SUPPLY CO", "Acme"};
  std::vector<TextSection> sections = {page(1, u"Invoice"), page(2, u"Sold by: Acme Supply Co, Ohio"),
                                       page(3, u"ACME SUPPLY CO")};
  auto table = extractChecked(t, sections);
  ASSERT_EQ(table[FieldKey::vendorName].size(), 1u);
  const Candidate& c = table[FieldKey::vendorName][0];
  EXPECT_EQ(c.raw, "Acme Supply Co");  // as printed, second anchor
  EXPECT_EQ(c.normalized, "Acme Supply Co.");
  EXPECT_EQ(c.sectionID, "page:2");
  EXPECT_EQ(c.location, 9u);
  EXPECT_EQ(c.length, 14u);
  EXPECT_EQ(c.priority, 10);
  EXPECT_EQ(c.templateID, "acme-supply-invoice");

  // A near miss such as "Acne", or no sections at all, gives an empty table.
  EXPECT_TRUE(TemplateExtractor().extract(t, std::vector<TextSection>{page(1, u"Acne Supply")}).empty());
  EXPECT_TRUE(TemplateExtractor().extract(t, {}).empty());
}

TEST(TemplateExtractor, VendorAnchorsUseTurkishLowerCasing) {
  TemplateDefinition t = anadolu();
  t.fieldPatterns.clear();
  auto plainI = extractChecked(t, {page(1, u"ANADOLU TEDARIK A.S.")});
  EXPECT_FALSE(plainI.contains(FieldKey::vendorName));
  auto mixed = extractChecked(t, {page(1, u"Firma: Anadolu Tedarik A.\u015E.")});
  ASSERT_EQ(mixed[FieldKey::vendorName].size(), 1u);
  EXPECT_EQ(mixed[FieldKey::vendorName][0].raw, "Anadolu Tedarik");

  // "I" + combining dot lower-cases to one letter, so the lower-cased copy is
  // shorter than the text; the cut still stays inside the section.
  t.vendorAnchors = {"TAI\u0307"};
  auto shorter = extractChecked(t, {page(1, u"tai")});
  ASSERT_EQ(shorter[FieldKey::vendorName].size(), 1u);
  EXPECT_EQ(shorter[FieldKey::vendorName][0].raw, "tai");
  // The anchor is 4 units but lower-cases to "tai"; the candidate takes the 3 units of the text,
  // not the anchor's length.
  EXPECT_EQ(shorter[FieldKey::vendorName][0].length, 3u);
}

}  // namespace
}  // namespace velbro
