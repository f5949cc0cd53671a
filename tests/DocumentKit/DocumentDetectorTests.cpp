/*
 * Table-driven test of DocumentDetector::detect. Each row gives data and a file name and compares
 * the result's raw value with the expected format. A %PDF marker starting at offset 1019 is found,
 * but one at 1020 is not. XML content is sniffed as an e-invoice or as plain XML whatever the
 * name. Mail headers are counted only at the start of LF-ended lines among the first 60, before
 * any blank line, and one alone is not enough. When nothing in the content decides, the last
 * extension does, in any letter case.
 */
#include "DocumentKit/DocumentDetector.h"

#include "EInvoiceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace velbro {
namespace {

using testing::readEInvoiceFixture;

std::string lines(int count, const std::string& line) {
  std::string out;
  for (int i = 0; i < count; ++i) out += line + "\n";
  return out;
}

struct Case {
  // what is streamed with a failed expectation, so the failing row can be told apart.
  const char* what;
  std::string data;
  std::string fileName;
  DocumentFormat expected;
};

TEST(DocumentDetector, DecidesByMarkerThenEInvoiceThenHeadersThenExtension) {
  // crlfMessage has the same headers as message, with CR LF line ends; only the LF form is
  // recognised by its content, and the CR LF form needs an .eml name.
  const std::string message = "Received: from mx.example.org\nFrom: a@example.org\n\nHello\n";
  const std::string crlfMessage = "Received: from mx.example.org\r\nFrom: a@example.org\r\n\r\nHello\r\n";
  // 4096 bytes cut inside a two-byte character: the prefix is read as ISO 8859-1.
  const std::string cutMessage = "From: a\nTo: b\n" + std::string(4081, 'x') + "\xC3\xA4 tail";
  const Case cases[] = {
      {"marker wins over name", "%PDF-1.7\n%\xE2\xE3\n", "notes.txt", DocumentFormat::pdf},
      {"marker at 1019 fits", std::string(1019, ' ') + "%PDF-1.4", "a.bin", DocumentFormat::pdf},
      {"marker at 1020 does not", std::string(1020, ' ') + "%PDF-1.4", "a.bin", DocumentFormat::unknown},
      {"marker at 1020, name decides", std::string(1020, ' ') + "%PDF-1.4", "a.eml", DocumentFormat::eml},
      {"pdf by extension only", "no marker here", "scan.pdf", DocumentFormat::pdf},
      {"e-invoice under any name", readEInvoiceFixture("ubl-invoice.xml"), "invoice.txt", DocumentFormat::xml},
      {"sniffed non-invoice is xml", readEInvoiceFixture("not-an-invoice.xml"), "list.dat", DocumentFormat::xml},
      {"e-invoice after a long licence comment",
       testing::replaced(readEInvoiceFixture("ubl-invoice.xml"), "?>", "?>\n<!--" + std::string(9000, 'L') + "-->"),
       "invoice.dat", DocumentFormat::xml},
      {"LF headers", message, "mail.txt", DocumentFormat::eml},
      {"CR LF headers are one line", crlfMessage, "mail.txt", DocumentFormat::unknown},
      {"CR LF headers, eml name", crlfMessage, "mail.eml", DocumentFormat::eml},
      {"blank line ends headers", "From: a\n\nSubject: b\n", "a.txt", DocumentFormat::unknown},
      {"spaces and tabs are blank", "From: a\n \t\nSubject: b\n", "a.txt", DocumentFormat::unknown},
      {"any letter case", "FROM: a\nsubject: b\n", "a.txt", DocumentFormat::eml},
      {"indented header never counts", "  From: a\nTo: b\n", "a.txt", DocumentFormat::unknown},
      {"one line counts once", "From: To: Subject:\nhello\n", "a.txt", DocumentFormat::unknown},
      {"headers on lines 59 and 60", lines(58, "line") + "Date: x\nMessage-ID: y\n", "a", DocumentFormat::eml},
      {"line 61 is never examined", lines(59, "line") + "Date: x\nMessage-ID: y\n", "a", DocumentFormat::unknown},
      {"ISO 8859-1 headers", "From: J\xF6rg\nReturn-Path: <j@example.org>\n", "a", DocumentFormat::eml},
      {"cut multi-byte character", cutMessage, "a", DocumentFormat::eml},
      {"empty data, no name", "", "", DocumentFormat::unknown},
      {"empty data, pdf name", "", "a.PDF", DocumentFormat::pdf},
      {"xml extension in capitals", "<a/>", "INVOICE.XML", DocumentFormat::xml},
      {"name without dot", "<a/>", "xml", DocumentFormat::unknown},
      {"name ending in a dot", "<a/>", "invoice.", DocumentFormat::unknown},
      {"last dot counts", "<a/>", "invoice.xml.bak", DocumentFormat::unknown},
  };
  // The empty-data rows show that with no content to go on, the name alone decides, and "a.PDF"
  // still gives pdf.
  for (const Case& c : cases) {
    EXPECT_EQ(rawValue(DocumentDetector::detect(c.data, c.fileName)), rawValue(c.expected)) << c.what;
  }
}

}  // namespace
}  // namespace velbro
