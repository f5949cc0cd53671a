/*
 * Tests TemplateRegistry, which holds an ordered list of templates and matches text against them.
 * match returns a TemplateMatch that is none, matched with the chosen template, or drift with a
 * TemplateDrift naming the template and the anchors it lacks. A template is recognised by a vendor
 * anchor and matches only when every version anchor is found and no excluded document type
 * appears. The tests cover the three built-ins, the default exclusions, ordering, Turkish
 * lower-casing, vendor search outside customer blocks, the drift text, and one shared builtIn()
 * across threads.
 */
#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/TemplateRegistry.h"

#include "ExtractionEngine/RuleText.h"
#include "TestLines.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace velbro {
namespace {

// Acme letterhead with both version anchors, the second indented by blanks, then a total.
const std::u16string kAcme = u"ACME SUPPLY CO\nInvoice No: 1042\n  Invoice Date: 03/04/2025\nTotal: $10.00";
// Anadolu body without letterhead; cases prepend letterhead variants.
const std::u16string kAnadoluBody = u"\nFatura No: A17\nGenel Toplam: 118,00 TL";

// A version-1 template whose vendorName is the id plus " Ltd", with unknown date order, no
// currency and one total pattern; user sets isUserDefined.
TemplateDefinition custom(std::string id, std::vector<std::string> vendorAnchors,
                          std::vector<std::string> versionAnchors, bool user = false) {
  TemplateDefinition t{id, 1, id + " Ltd", std::move(vendorAnchors), std::move(versionAnchors),
                       DateOrder::unknown, std::nullopt, {{FieldKey::totalAmount, "Total:\\s*([^\\n]+)"}}};
  t.isUserDefined = user;
  return t;
}

TEST(TemplateRegistry, BuiltInTemplatesAreTheThreeSamples) {
  struct Expected {
    std::string id, vendorName;
    std::vector<std::string> vendorAnchors, versionAnchors;
    DateOrder order;
    std::string currency;
    std::set<FieldKey> fields;
  };
  using enum FieldKey;
  const std::vector<Expected> expected = {
      {"acme-supply-invoice", "Acme Supply Co.", {"ACME SUPPLY CO"}, {"Invoice No:", "Invoice Date:"},
       DateOrder::monthFirst, "USD", {documentNumber, issueDate, dueDate, subtotal, taxAmount, totalAmount}},
      {"anadolu-tedarik-fatura", "Anadolu Tedarik A.\u015E.", {"ANADOLU TEDAR\u0130K"}, {"Fatura No:", "Genel Toplam:"},
       DateOrder::dayFirst, "TRY",
       {documentNumber, issueDate, dueDate, subtotal, taxAmount, totalAmount, iban, taxID}},
      {"paperleaf-order", "Paperleaf Shop", {"Paperleaf"}, {"Order #", "Order total"}, DateOrder::monthFirst, "USD",
       {documentNumber, issueDate, subtotal, taxAmount, totalAmount}},
  };
  // builtIn() holds exactly builtInTemplates(), in that order.
  const auto& templates = TemplateRegistry::builtIn().templates();
  ASSERT_EQ(templates.size(), expected.size());
  EXPECT_EQ(templates, TemplateRegistry::builtInTemplates());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const TemplateDefinition& t = templates[i];
    SCOPED_TRACE(t.id);
    EXPECT_EQ(t.id, expected[i].id);
    EXPECT_EQ(t.version, 1);
    EXPECT_EQ(t.vendorName, expected[i].vendorName);
    EXPECT_EQ(t.vendorAnchors, expected[i].vendorAnchors);
    EXPECT_EQ(t.versionAnchors, expected[i].versionAnchors);
    EXPECT_EQ(t.dateOrder, expected[i].order);
    EXPECT_EQ(t.currency, expected[i].currency);
    EXPECT_FALSE(t.isUserDefined);
    std::set<FieldKey> fields;
    for (const auto& [field, pattern] : t.fieldPatterns) {
      fields.insert(field);
      SCOPED_TRACE(pattern);
      Regex regex = makeRegex(pattern);  // throws when it does not compile
      // A pattern with no capture group yields no candidates in the extractor, so each needs one.
      EXPECT_GE(regex.groupCount(), 1u);
    }
    EXPECT_EQ(fields, expected[i].fields);
  }
  // Two patterns written out in full, backslashes and all.
  EXPECT_EQ(templates[0].fieldPatterns.at(FieldKey::taxAmount), "Sales Tax \\([^)]*\\):\\s*([^\\n]+)");
  // (?m) makes ^ match at every line start, so the ten digits are taken from the line that holds
  // "Vergi No:".
  EXPECT_EQ(templates[1].fieldPatterns.at(FieldKey::taxID), "(?m)^[^\\n]*?Vergi No:\\s*(\\d{10})");
}

TEST(TemplateRegistry, DefaultsAndOrder) {
  const std::vector<std::string> excluded = {"credit note", "kredi notu", "iade faturas\u0131", "proforma",
                                             "quotation",   "teklif",     "gutschrift"};
  // The order matters: when several words appear, the first in this list is the one reported.
  EXPECT_EQ(TemplateRegistry::defaultExcludedDocumentTypes(), excluded);
  // A registry built from no templates still carries the default exclusions.
  EXPECT_EQ(TemplateRegistry({}).excludedDocumentTypes(), excluded);

  // with() puts the given templates first, in the given order, then the three built-ins.
  auto registry = TemplateRegistry::with({custom("user-b", {"b"}, {}, true), custom("user-a", {"a"}, {}, true)});
  std::vector<std::string> ids;
  for (const auto& t : registry.templates()) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"user-b", "user-a", "acme-supply-invoice", "anadolu-tedarik-fatura",
                                           "paperleaf-order"}));
  EXPECT_EQ(registry.excludedDocumentTypes(), excluded);
}

struct MatchCase {
  const char* name;
  std::u16string text;
  TemplateMatch::Kind kind;
  std::string templateID;  // the matched id, or the drift id
  // Expected missingAnchors: absent version anchors in template order, or a single
  // excluded_document_type entry.
  std::vector<std::string> missing;
};

TEST(TemplateRegistry, MatchesBuiltInsUnderTurkishLowerCasing) {
  using K = TemplateMatch::Kind;
  // A drift id is the template id, "@v" and its version.
  const std::string acmeDrift = "acme-supply-invoice@v1";
  const std::vector<MatchCase> cases = {
      {"blanks before a version anchor", kAcme, K::matched, "acme-supply-invoice", {}},
      {"tab before a version anchor", u"ACME SUPPLY CO\n\tInvoice No: 1\nInvoice Date: x", K::matched,
       "acme-supply-invoice", {}},
      {"CR LF line ends", u"ACME SUPPLY CO\r\nInvoice No: 1\r\nInvoice Date: x", K::matched, "acme-supply-invoice", {}},
      {"vendor in lower case", u"acme supply co\nInvoice No: 1\nInvoice Date: x", K::matched, "acme-supply-invoice", {}},
      {"vendor inside a longer word", u"XACME SUPPLY COMPANY\nInvoice No: 1\nInvoice Date: x", K::matched,
       "acme-supply-invoice", {}},
      {"anchor in mid-line", u"ACME SUPPLY CO\nRef. Invoice No: 1042\n  Invoice Date: 03/04/2025", K::drift,
       acmeDrift, {"Invoice No:"}},
      {"both anchors missing, in template order", u"ACME SUPPLY CO\nTotal: 5", K::drift, acmeDrift,
       {"Invoice No:", "Invoice Date:"}},
      {"anchor in capitals: its I lower-cases to dotless", u"ACME SUPPLY CO\nINVOICE NO: 1\nInvoice Date: x",
       K::drift, acmeDrift, {"Invoice No:"}},
      {"credit note excludes", kAcme + u"\nCredit Note", K::drift, acmeDrift,
       {"excluded_document_type:credit note"}},
      {"excluded word inside a longer text", kAcme + u"\nthis is a quotationx", K::drift, acmeDrift,
       {"excluded_document_type:quotation"}},
      {"first excluded word in list order wins", kAcme + u"\nGutschrift / Proforma", K::drift, acmeDrift,
       {"excluded_document_type:proforma"}},
      {"CREDIT NOTE in capitals does not exclude", kAcme + u"\nCREDIT NOTE", K::matched, "acme-supply-invoice", {}},
      {"excluded word, layout also broken", u"ACME SUPPLY CO\nproforma", K::drift, acmeDrift,
       {"excluded_document_type:proforma"}},
      {"Anadolu with dotted capital", u"ANADOLU TEDAR\u0130K" + kAnadoluBody, K::matched, "anadolu-tedarik-fatura", {}},
      {"Anadolu in mixed case", u"Anadolu Tedarik A.\u015E." + kAnadoluBody, K::matched, "anadolu-tedarik-fatura",
       {}},
      {"Anadolu with a plain capital I is not recognised", u"ANADOLU TEDARIK" + kAnadoluBody, K::none, "", {}},
      {"Turkish capitals of an excluded word", u"Anadolu Tedarik\n\u0130ADE FATURASI" + kAnadoluBody, K::drift,
       "anadolu-tedarik-fatura@v1", {"excluded_document_type:iade faturas\u0131"}},
      {"Paperleaf anchors with #", u"Paperleaf\nOrder #A-1\nOrder total $5.00", K::matched, "paperleaf-order", {}},
      {"no vendor, excluded words only", u"Credit Note\nproforma\nInvoice No: 1", K::none, "", {}},
      {"empty text", u"", K::none, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemplateMatch m = TemplateRegistry::builtIn().match(c.text);
    ASSERT_EQ(m.kind(), c.kind);
    if (c.kind == TemplateMatch::Kind::matched) {
      EXPECT_EQ(m.matchedTemplate()->id, c.templateID);
      EXPECT_EQ(m.drift(), nullptr);
    } else if (c.kind == TemplateMatch::Kind::drift) {
      EXPECT_EQ(m.drift()->templateID, c.templateID);
      EXPECT_EQ(m.drift()->missingAnchors, c.missing);
      EXPECT_EQ(m.matchedTemplate(), nullptr);
    } else {
      // A none result equals a default-built TemplateMatch, holding neither template nor drift.
      EXPECT_EQ(m, TemplateMatch());
    }
  }
}

// A supplier's invoice billed to a template's vendor was read by that
// template: its vendor anchor stood in the customer's block.
TEST(TemplateRegistry, AVendorAnchorInTheCustomersBlockMatchesNothing) {
  using K = TemplateMatch::Kind;
  const std::u16string paperleafBody = u"\nOrder #A-1\nOrder total $5.00";
  // Twenty blanks set two blocks side by side on one line.
  const std::u16string gap(20, u' ');
  struct Case {
    const char* name;
    std::u16string text;
    K kind;
  };
  // The vendor named under "Bill to:", under a heading line, or in the right-hand column below
  // "Invoice to:" lies in a customer block and matches nothing. A vendor left of a customer
  // heading, after a blank line closes the block, or above a "Ship to:" line is still found.
  const std::vector<Case> cases = {
      {"bill to names it", u"Inkwell Stationers Ltd\nBill to: Paperleaf Shop" + paperleafBody, K::none},
      {"below a heading that names nobody",
       u"KARADENİZ AMBALAJ LTD. ŞTİ.\nSAYIN\nANADOLU TEDARİK A.Ş.\nKayseri" + kAnadoluBody, K::none},
      {"the customer's column beside the vendor's",
       u"Inkwell Stationers Ltd" + gap + u"Invoice to:\n12 Mercer Street" + gap + u"Paperleaf Shop" + paperleafBody,
       K::none},
      {"the vendor beside the customer's heading", u"Paperleaf Shop" + gap + u"Bill to: Contoso" + paperleafBody,
       K::matched},
      {"after the customer's block", u"Bill to:\nContoso Ltd\n\nPaperleaf" + paperleafBody, K::matched},
      {"the vendor's own document", u"Paperleaf\nShip to: John Smith" + paperleafBody, K::matched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TextSection> sections = {test::page(1, c.text)};
    // lines splits the sections into Line records; outsideCustomerBlocks keeps those outside
    // customer blocks, the only place the vendor anchors are then sought.
    const std::vector<Line> all = lines(sections);
    EXPECT_EQ(TemplateRegistry::builtIn().match(c.text, RuleText::outsideCustomerBlocks(all)).kind(), c.kind);
    // The whole text still matches: only the vendor anchors are sought outside the block.
    EXPECT_NE(TemplateRegistry::builtIn().match(c.text).kind(), K::none);
  }
}

TEST(TemplateRegistry, DriftTextListsMissingAnchors) {
  auto m = TemplateRegistry::builtIn().match(u"ACME SUPPLY CO\nRef. Invoice No: 1042\n  Invoice Date: 03/04/2025");
  ASSERT_NE(m.drift(), nullptr);
  EXPECT_EQ(m.drift()->vendor, "Acme Supply Co.");
  // The text is the vendor name, ": ", the drift id, " anchors missing ", then the anchors as a
  // bracketed list of double-quoted strings joined by ", ".
  EXPECT_EQ(m.drift()->text(), R"(Acme Supply Co.: acme-supply-invoice@v1 anchors missing ["Invoice No:"])");

  m = TemplateRegistry::builtIn().match(u"ACME SUPPLY CO");
  EXPECT_EQ(m.drift()->text(),
            R"(Acme Supply Co.: acme-supply-invoice@v1 anchors missing ["Invoice No:", "Invoice Date:"])");
  m = TemplateRegistry::builtIn().match(kAcme + u" credit note");
  EXPECT_EQ(m.drift()->text(),
            R"(Acme Supply Co.: acme-supply-invoice@v1 anchors missing ["excluded_document_type:credit note"])");
  // Inside the quotes a double quote is written as \" and a backslash as \\; an empty list prints
  // as [].
  EXPECT_EQ((TemplateDrift{"V", "v@v2", {R"(Say "hi" \o/)"}}.text()), R"(V: v@v2 anchors missing ["Say \"hi\" \\o/"])");
  EXPECT_EQ((TemplateDrift{"V", "v@v2", {}}.text()), "V: v@v2 anchors missing []");
}

TEST(TemplateRegistry, VersionAnchorsAreLiteralAndLowerCasedTheTurkishWay) {
  // Parentheses, dots and a plus are matched as themselves, not as syntax.
  TemplateRegistry registry({custom("t", {"Vendor"}, {"Total (USD):", "a.b+"})});
  // "TOTAL (USD):" lower-cases to "total (usd):" and meets the anchor; "axb+" in the next text
  // would meet "a.b+" only if the dot were a wildcard.
  EXPECT_EQ(registry.match(u"Vendor\nTOTAL (USD): 5\na.b+").kind(), TemplateMatch::Kind::matched);
  auto m = registry.match(u"Vendor\nTotal USD: 5\naxb+");
  ASSERT_EQ(m.kind(), TemplateMatch::Kind::drift);
  EXPECT_EQ(m.drift()->missingAnchors, (std::vector<std::string>{"Total (USD):", "a.b+"}));

  // An anchor written in capitals with a plain I meets the same capitals in
  // the text (both lower-case to ı), but not the word in small letters.
  TemplateRegistry capitals({custom("t", {"VENDOR"}, {"FATURA TARIHI"})});
  EXPECT_EQ(capitals.match(u"vendor\nFATURA TARIHI: 1").kind(), TemplateMatch::Kind::matched);
  // "Fatura tarihi" keeps its dotted small i, so it differs from the anchor's lower-cased form.
  EXPECT_EQ(capitals.match(u"vendor\nFatura tarihi: 1").kind(), TemplateMatch::Kind::drift);
}

TEST(TemplateRegistry, OrderDecidesBetweenRecognisedVendors) {
  const std::u16string text = u"Shared Vendor\nInvoice No: 1\nTotal: 5";
  auto user = custom("user-shared", {"shared vendor"}, {"Invoice No:"}, true);
  auto builtInLike = custom("shared", {"SHARED VENDOR"}, {"Invoice No:"});
  auto drifting = custom("drifting", {"Shared"}, {"Order #"});
  auto driftingToo = custom("drifting-too", {"Vendor"}, {"Fatura No:"});
  auto absent = custom("absent", {"Nobody"}, {});

  // Both templates match fully, so the first in the list wins.
  EXPECT_EQ(TemplateRegistry({user, builtInLike}).match(text), TemplateMatch(user));
  // A drifting template earlier in the list does not block a later full match.
  EXPECT_EQ(TemplateRegistry({drifting, builtInLike}).match(text), TemplateMatch(builtInLike));
  // Both recognised templates drift and this registry reports drifting-too, the later one; absent
  // is not recognised, as "Nobody" is not in the text.
  auto m = TemplateRegistry({drifting, driftingToo, absent}).match(text);
  ASSERT_NE(m.drift(), nullptr);
  EXPECT_EQ(m.drift()->templateID, "drifting-too@v1");
  EXPECT_EQ(m.drift()->vendor, "drifting-too Ltd");
  // A template without version anchors matches once its vendor is recognised.
  EXPECT_EQ(TemplateRegistry({absent, custom("bare", {"vendor"}, {})}).match(text).matchedTemplate()->id, "bare");
  // An empty registry matches nothing in this text.
  EXPECT_EQ(TemplateRegistry({}).match(text), TemplateMatch());
}

TEST(TemplateRegistry, CopiesAndThreadsShareOneBuiltInRegistry) {
  std::vector<const TemplateRegistry*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      // Every thread must get the same instance, so the built-in registry is created once and
      // shared.
      seen[i] = &TemplateRegistry::builtIn();
      EXPECT_EQ(TemplateRegistry::builtIn().match(kAcme).kind(), TemplateMatch::Kind::matched);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto* r : seen) EXPECT_EQ(r, &TemplateRegistry::builtIn());

  // A copy keeps the templates and matches on its own.
  TemplateRegistry copy = TemplateRegistry::builtIn();
  EXPECT_EQ(copy.match(kAcme).matchedTemplate()->id, "acme-supply-invoice");
}

TEST(TemplateDefinition, EqualityComparesAllFields) {
  TemplateDefinition a = TemplateRegistry::builtInTemplates()[0];
  EXPECT_EQ(a, TemplateRegistry::builtInTemplates()[0]);
  // driftID is the id, "@v" and the version, so it follows the version change below.
  EXPECT_EQ(a.driftID(), "acme-supply-invoice@v1");
  TemplateDefinition b = a;
  // Each change below touches one member (the flag, a pattern, the currency, the version) and must
  // break equality.
  b.isUserDefined = true;
  EXPECT_NE(a, b);
  b = a;
  b.fieldPatterns[FieldKey::iban] = "IBAN: (\\S+)";
  EXPECT_NE(a, b);
  b = a;
  b.currency.reset();
  EXPECT_NE(a, b);
  b = a;
  b.version = 2;
  EXPECT_NE(a, b);
  EXPECT_EQ(b.driftID(), "acme-supply-invoice@v2");
}

}  // namespace
}  // namespace velbro
