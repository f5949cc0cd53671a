#include "DocumentKit/EInvoiceParser.h"

#include "EInvoiceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace velbro {
namespace {

const std::string kUbl = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
const std::string kUblCredit = "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
const std::string kCii = "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100";
const std::string kBom = "\xEF\xBB\xBF";

struct Case {
  const char* what;
  std::string data;
  bool expected;
};

TEST(EInvoiceSniff, AcceptsAMarkupStartAndANamespaceInTheFirst4096Bytes) {
  const std::string head = "<Invoice xmlns=\"" + kUbl + "\">";
  // A UTF-8 file with a byte-order mark whose 4096-byte cut splits "ş".
  std::string cutAfterBom = kBom + "<?xml version=\"1.0\"?>" + head + "<!--";
  cutAfterBom += std::string(4095 - cutAfterBom.size(), 'x') + "\xC5\x9F-->";
  const Case cases[] = {
      {"UBL invoice", head, true},
      {"UBL credit note", "<CreditNote xmlns=\"" + kUblCredit + "\"/>", true},
      {"CII", "<rsm:CrossIndustryInvoice xmlns:rsm=\"" + kCii + "\"/>", true},
      {"BOM, blank lines, declaration", kBom + "\n\r\n  \n<?xml version=\"1.0\"?>\n" + head, true},
      {"leading no-break space", "\xC2\xA0" + head, true},
      {"ISO 8859-1 text", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\xE9" + head, true},
      {"cut character after a BOM", cutAfterBom, true},
      {"the fixture with a BOM", testing::readEInvoiceFixture("ubl-credit-note-bom.xml"), true},
      {"namespace in a comment only", testing::readEInvoiceFixture("not-an-invoice.xml"), true},
      {"namespace past 4096 bytes", "<a><!--" + std::string(4096, ' ') + "-->" + head + "</a>", false},
      {"namespace cut at 4096 bytes", "<a>" + std::string(4093 - 10, ' ') + kUbl, false},
      {"text before the markup", "x" + head, false},
      {"namespace in other case", "<Invoice xmlns=\"urn:oasis:names:specification:UBL:schema:xsd:Invoice-2\"/>",
       false},
      {"no namespace", "<Invoice/>", false},
      {"white space only", " \n\t", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EInvoiceParser::looksLikeEInvoice(c.data), c.expected) << c.what;
}

// Published invoices opening with a licence comment of several kilobytes
// were not recognised: the window ended inside the comment.
TEST(EInvoiceSniff, TakesItsWindowAfterTheProlog) {
  const std::string head = "<Invoice xmlns=\"" + kUbl + "\">";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string licence = "<!-- Licence: " + std::string(8000, 'L') + " \xC2\xA9 -->\n";
  std::string manyItems;
  while (manyItems.size() < 60000) manyItems += "<!-- part of a long notice -->\n<?page-break?>\n";
  const Case cases[] = {
      {"licence comment", kBom + declaration + licence + head, true},
      {"comments and processing instructions, under 64 KiB", declaration + manyItems + head, true},
      {"prolog of ISO 8859-1 text", "<!-- \xA9 " + std::string(6000, 'x') + " -->" + head + "\xE9", true},
      {"prolog over 64 KiB", declaration + manyItems + licence + head, false},
      {"unterminated comment", "<!-- " + std::string(6000, 'x') + head, false},
      {"root past the window after the prolog", declaration + licence + "<a>" + std::string(4096, ' ') + head, false},
      {"text before the prolog", "x" + licence + head, false},
      // The encoding is the first window's: a stray ISO 8859-1 byte later on
      // leaves the byte-order mark of a UTF-8 file a mark.
      {"byte-order mark, stray byte past the window", kBom + licence + head + std::string(5000, ' ') + "\xE9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EInvoiceParser::looksLikeEInvoice(c.data), c.expected) << c.what;
  // Callers that read a file only to test it need no more than this.
  EXPECT_EQ(EInvoiceParser::kSniffPrefixBytes, 64u * 1024 + 4096);
}

}  // namespace
}  // namespace velbro
