/*
 * Checks CSVWriter::data against exact expected bytes for whole tables. A CSVFormat pairs a field
 * delimiter with a decimal separator; the third argument to data adds a three-byte prefix. The
 * cases cover when a cell is quoted, doubled quotes, the apostrophe guard on text, two-decimal
 * numbers, the CRLF line ends and replacement of ill-formed UTF-8.
 */
#include "ExportEngine/CSVWriter.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using C = ExportCell;

// Two rows mix a semicolon, embedded quotes, an empty cell and numbers, so the two formats below
// quote different cells of the same table.
ExportTable sampleTable() {
  return ExportTable{{"file", "vendor_name", "total_amount"},
                     {{C::makeText("a.pdf"), C::makeText("ACME; Ltd"), C::makeNumber(*Decimal::parse("1234.5"))},
                      {C::makeText("b \"x\".pdf"), C::makeEmpty(), C::makeNumber(*Decimal::parse("-12"))}}};
}

TEST(CSVWriterTest, GoldenStandardAndRegional) {
  // With a comma delimiter, "ACME; Ltd" stays bare, 1234.5 is padded to 1234.50, and the empty
  // cell leaves nothing between two commas.
  EXPECT_EQ(CSVWriter::data(sampleTable(), CSVFormat::standard(), true),
            "\xEF\xBB\xBF"
            "file,vendor_name,total_amount\r\n"
            "a.pdf,ACME; Ltd,1234.50\r\n"
            "\"b \"\"x\"\".pdf\",,-12.00\r\n");
  // regional(",") switches the delimiter to a semicolon, so the vendor cell must now be quoted and
  // numbers use a decimal comma.
  EXPECT_EQ(CSVWriter::data(sampleTable(), CSVFormat::regional(","), false),
            "file;vendor_name;total_amount\r\n"
            "a.pdf;\"ACME; Ltd\";1234,50\r\n"
            "\"b \"\"x\"\".pdf\";;-12,00\r\n");
}

// With no rows, the header line is still written and ends in CRLF.
TEST(CSVWriterTest, EmptyTableIsHeaderLine) {
  ExportTable table{{"file"}, {}};
  EXPECT_EQ(CSVWriter::data(table, CSVFormat::standard(), false), "file\r\n");
  EXPECT_EQ(CSVWriter::data(table, CSVFormat::standard(), true), "\xEF\xBB\xBF" "file\r\n");
}

TEST(CSVWriterTest, TextCellQuotingAndFormulaGuard) {
  struct Case {
    std::string text;
    std::string written;
  };
  // Only the first character triggers the guard, which is why "a=b" stays bare. The apostrophe
  // goes in before quoting, so "\rx" comes out as an apostrophe inside quotes.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {"a\r\nb", "\"a\r\nb\""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"", ""},
      // Text a spreadsheet program would run as a formula gets an apostrophe.
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"a=b", "a=b"},
      // Declared UTF-8: a Linux file name's ill-formed bytes (regression:
      // written raw) become U+FFFD; well-formed text stays as it is.
      {"caf\xe9.pdf", "caf\xEF\xBF\xBD.pdf"},
      {"\xff,\xc3", "\"\xEF\xBF\xBD,\xEF\xBF\xBD\""},
      {"café – ₺.pdf", "café – ₺.pdf"},
  };
  for (const Case& c : cases) {
    ExportTable table{{"v"}, {{C::makeText(c.text)}}};
    EXPECT_EQ(CSVWriter::data(table, CSVFormat::standard(), false), "v\r\n" + c.written + "\r\n") << c.text;
  }
}

TEST(CSVWriterTest, NumberCellsAreNeverGuardedButQuotedWhenSeparatorIsDelimiter) {
  ExportTable table{{"n"}, {{C::makeNumber(*Decimal::parse("-3.456"))}, {C::makeNumber(*Decimal::parse("1234.5"))}}};
  // The leading minus gets no apostrophe because the cell is a number. -3.456 rounds to -3,46, and
  // each cell is quoted because its comma is also the delimiter.
  EXPECT_EQ(CSVWriter::data(table, CSVFormat{U',', U','}, false), "n\r\n\"-3,46\"\r\n\"1234,50\"\r\n");
}

TEST(CSVWriterTest, RegionalFormatFollowsDecimalSeparator) {
  EXPECT_EQ(CSVFormat::regional(","), (CSVFormat{U';', U','}));
  EXPECT_EQ(CSVFormat::regional("."), CSVFormat::standard());
  EXPECT_EQ(CSVFormat::regional(std::nullopt), CSVFormat::standard());
  EXPECT_EQ(CSVFormat::standard(), (CSVFormat{U',', U'.'}));
}

}  // namespace
}  // namespace velbro
