/*
 * Checks that EInvoiceParser::parse keeps local file contents out of everything it returns,
 * refuses or drops entity-amplified text, and gives identical results when called from several
 * threads at once. The EInvoiceSafety fixture creates a fresh temporary directory for each test,
 * holding a secret text file and a DTD that refers back to it, so every external-entity case has a
 * real file within reach. A case passes only if no value, attribute, rendered section or error
 * message contains the secret. The limit and thread tests build their input in memory or read
 * fixtures, and need no directory.
 */
#include "DocumentKit/EInvoiceParser.h"

#include "EInvoiceTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace velbro {
namespace {

namespace fs = std::filesystem;

// Written into both temporary files; every leak check searches outputs for its "SECRET" prefix.
const std::string kSecret = "SECRET-4b1d-not-for-invoices";

class EInvoiceSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six trailing X characters in place, so the buffer becomes the created
    // directory's path; a null return stops SetUp and fails the test.
    std::string pattern = (fs::temp_directory_path() / "velbro-xxe-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    write("secret.txt", kSecret);
    // The DTD declares an external entity pointing at secret.txt, an internal entity holding the
    // secret itself, and a default currencyID attribute for cbc:Name, so an external-DTD case
    // leaks if the parser loads this file at all.
    write("secret.dtd", "<!ENTITY leak SYSTEM \"file://" + path("secret.txt") + "\">\n<!ENTITY inner \"" + kSecret +
                            "\">\n<!ATTLIST cbc:Name currencyID CDATA \"" + kSecret + "\">\n");
  }
  // remove_all deletes the directory and both files after every test, including one that failed.
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }

  fs::path dir_;
};

// An invoice whose number, vendor and tax ID are entity references.
std::string invoiceWith(const std::string& doctype, const std::string& reference) {
  // The currency is literal text, so any parse that gets through must still report EUR; the
  // reference lands in cbc:ID after "A-" and again in the supplier's cbc:Name.
  return "<?xml version=\"1.0\"?>\n" + doctype +
         "\n<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\""
         " xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\""
         " xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">"
         "<cbc:ID>A-" + reference + "</cbc:ID>"
         "<cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>" + reference +
         "</cbc:Name></cac:PartyName></cac:Party></cac:AccountingSupplierParty>"
         "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode></Invoice>";
}

TEST_F(EInvoiceSafety, NeverBringsALocalFileIntoAValue) {
  const std::string file = path("secret.txt");
  const std::string dtd = path("secret.dtd");
  struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"external entity, file URI",
       invoiceWith("<!DOCTYPE Invoice [<!ENTITY x SYSTEM \"file://" + file + "\">]>", "&x;")},
      {"external entity, plain path", invoiceWith("<!DOCTYPE Invoice [<!ENTITY x SYSTEM \"" + file + "\">]>", "&x;")},
      {"external DTD", invoiceWith("<!DOCTYPE Invoice SYSTEM \"file://" + dtd + "\">", "&leak;&inner;")},
      {"public external DTD", invoiceWith("<!DOCTYPE Invoice PUBLIC \"-//V//X\" \"" + dtd + "\">", "&leak;&inner;")},
      {"parameter entity", invoiceWith("<!DOCTYPE Invoice [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]>",
                                       "&leak;&inner;")},
      {"attribute default from an external DTD",
       invoiceWith("<!DOCTYPE Invoice SYSTEM \"" + dtd + "\">", "x")},
  };
  // Each case either parses or throws EInvoiceError, and both outcomes are searched for the
  // secret; any other exception escapes and fails the test.
  for (const auto& c : cases) {
    try {
      EInvoice invoice = EInvoiceParser::parse(c.data);
      // at() throws when currency is absent, so a parse that silently lost the body fails here
      // instead of passing with no values to search.
      EXPECT_EQ(invoice.values.at(FieldKey::currency).raw, "EUR") << c.what;
      for (const auto& [key, value] : invoice.values) {
        EXPECT_EQ(value.raw.find("SECRET"), std::string::npos) << c.what << ": " << value.raw;
        EXPECT_EQ(value.attribute.value_or("").find("SECRET"), std::string::npos) << c.what;
      }
      // The rendered section is searched too, because it carries a header and alternatives besides
      // the keyed values.
      std::string text = toUtf8(invoice.section("xml:x.xml").section.text);
      EXPECT_EQ(text.find("SECRET"), std::string::npos) << c.what;
    } catch (const EInvoiceError& e) {
      // Refusing the document is as safe as reading it without the file.
      EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << c.what;
    }
  }
}

TEST_F(EInvoiceSafety, AnInternalEntityStillExpands) {
  // Blocking external entities must leave internal ones working: &n; in the supplier's name
  // resolves to Nord.
  EInvoice invoice = EInvoiceParser::parse(invoiceWith("<!DOCTYPE Invoice [<!ENTITY n \"Nord\">]>", "&n;"));
  EXPECT_EQ(invoice.values.at(FieldKey::vendorName).raw, "Nord");
}

TEST(EInvoiceLimits, RefusesExponentialEntityExpansion) {
  // Each entity e1 to e12 holds ten references to the one before, so &e12; would expand to 10^12
  // copies of the five-letter e0, about five terabytes; the parser must throw instead.
  std::string doctype = "<!DOCTYPE Invoice [<!ENTITY e0 \"laugh\">";
  for (int i = 1; i <= 12; ++i) {
    std::string previous = "&e" + std::to_string(i - 1) + ";";
    std::string body;
    for (int k = 0; k < 10; ++k) body += previous;
    doctype += "<!ENTITY e" + std::to_string(i) + " \"" + body + "\">";
  }
  doctype += "]>";
  EXPECT_THROW(EInvoiceParser::parse(invoiceWith(doctype, "&e12;")), EInvoiceError);
}

// A kilobyte entity referenced ten thousand times in a 34 KB file became a
// ten-million-character document number, marked verified.
TEST(EInvoiceLimits, AValueOverAThousandCharactersIsNoValue) {
  // Each of the 10000 references adds 1000 characters, so both the number and the name would
  // expand to 10 million characters.
  const std::string kilobyte = "<!DOCTYPE Invoice [<!ENTITY k \"" + std::string(1000, 'K') + "\">]>";
  std::string references;
  for (int i = 0; i < 10000; ++i) references += "&k;";
  EInvoice amplified = EInvoiceParser::parse(invoiceWith(kilobyte, references));
  // Overlong fields are dropped rather than cut short, and their paths are listed in overlong in
  // the order they appear, while the short currency is kept.
  EXPECT_FALSE(amplified.values.count(FieldKey::documentNumber));
  EXPECT_FALSE(amplified.values.count(FieldKey::vendorName));
  EXPECT_EQ(amplified.values.at(FieldKey::currency).raw, "EUR");
  EXPECT_EQ(amplified.overlong,
            (std::vector<std::string>{"cbc:ID", "cac:AccountingSupplierParty/cac:Party/cac:PartyName/cbc:Name"}));
  // The section stays under 1000 UTF-16 units, so dropped values are not rendered either.
  EXPECT_LT(amplified.section("xml:x.xml").section.text.size(), 1000u);

  // Characters, not bytes, count; white space around the text does not.
  struct {
    std::string name;
    bool taken;
  } cases[] = {
      {"\n  " + std::string(1000, 'a') + "  \n", true},
      {[] {
         std::string s;
         for (int i = 0; i < 1000; ++i) s += "\xC5\x9F";  // ş
         return s;
       }(),
       true},
      {std::string(1001, 'a'), false},
      {"&k;&k;", false},
  };
  // Each name goes into both fields; with "A-" in front the ID is at least 1002 characters, so
  // only the ID is overlong for taken names, and both are for rejected ones.
  for (const auto& c : cases) {
    EInvoice invoice = EInvoiceParser::parse(invoiceWith(kilobyte, c.name));
    EXPECT_EQ(invoice.values.count(FieldKey::vendorName), c.taken ? 1u : 0u) << c.name.substr(0, 20);
    // The number, "A-" and the name, is always too long here.
    EXPECT_EQ(invoice.overlong.size(), c.taken ? 1u : 2u) << c.name.substr(0, 20);
  }
}

TEST(EInvoiceLimits, TheExpandedTextOfADocumentIsBounded) {
  // Three thousand tax amounts each a kilobyte long: every one is a value
  // of its own, but together they are three megabytes from a small file.
  std::string taxes;
  // 3000 × 1000 gives three million expanded characters from a file of about 200 KB; no single
  // value passes 1000, so only the document-wide limit can refuse it.
  for (int i = 0; i < 3000; ++i) taxes += "<cac:TaxTotal><cbc:TaxAmount>&k;</cbc:TaxAmount></cac:TaxTotal>";
  std::string doc = invoiceWith("<!DOCTYPE Invoice [<!ENTITY k \"" + std::string(1000, '1') + "\">]>", "x");
  // Inserted just before the closing root tag so the tax totals sit inside Invoice.
  doc.insert(doc.find("</Invoice>"), taxes);
  try {
    EInvoiceParser::parse(doc);
    ADD_FAILURE() << "parsed";
  } catch (const EInvoiceError& e) {
    EXPECT_EQ(e.kind(), EInvoiceError::Kind::malformed);
    EXPECT_EQ(e.message(), "the document's text expands beyond its limit");
  }
  // Without the entity the same values are plain text of the file's own size.
  std::string plain = doc;
  // Replacing every &k; with its literal text keeps the same three million characters, showing
  // that the limit counts expansion, not plain text; restarting the search from the beginning ends
  // because the replacement contains no "&k;".
  for (std::size_t at; (at = plain.find("&k;")) != std::string::npos;) plain.replace(at, 3, std::string(1000, '1'));
  EXPECT_EQ(EInvoiceParser::parse(plain).values.at(FieldKey::taxAmount).raw, std::string(1000, '1'));
}

TEST(EInvoiceConcurrency, ParsesOnManyThreadsAtOnce) {
  const std::string ubl = testing::readEInvoiceFixture("ubl-invoice.xml");
  const std::string cii = testing::readEInvoiceFixture("cii-invoice.xml");
  // Expected results come from single-threaded parses; each thread counts mismatches in its own
  // slot of the vector, so no lock is needed.
  const EInvoice expectedUbl = EInvoiceParser::parse(ubl);
  const EInvoice expectedCii = EInvoiceParser::parse(cii);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // (t + i) % 2 alternates the syntax on every iteration and starts neighbouring threads on
        // different ones, so UBL and CII parses overlap.
        bool useUbl = (t + i) % 2 == 0;
        if (EInvoiceParser::parse(useUbl ? ubl : cii) != (useUbl ? expectedUbl : expectedCii)) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace velbro
