/*
 * Tests XLSXWriter: column letters, XML escaping, the worksheet XML built from an ExportTable, and
 * the whole workbook, both from one call to data() and from rows streamed through Workbook into a
 * ZipWriter over a ZipOutput. A Python script run through exporttest::runPython opens the workbook
 * with zipfile and openpyxl, so a real reader confirms names, types, styles and the frozen header.
 */
#include "ExportEngine/XLSXWriter.h"

#include "ExportTestSupport.h"

#include <gtest/gtest.h>

namespace velbro {
namespace {

using C = ExportCell;

TEST(XLSXWriterTest, ColumnLetters) {
  // Letters count in bijective base 26: 26 is AA because after Z comes a second letter, and 701
  // (26 + 26*26 - 1) is the last two-letter column, ZZ.
  const std::pair<std::size_t, std::string> cases[] = {{0, "A"},   {25, "Z"},   {26, "AA"},  {27, "AB"},
                                                       {51, "AZ"}, {52, "BA"},  {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [index, letters] : cases) EXPECT_EQ(XLSXWriter::column(index), letters) << index;
}

TEST(XLSXWriterTest, EscapeKeepsOnlyWhatXmlAllows) {
  // Markup characters become entities except the apostrophe. Control bytes other than tab, newline
  // and carriage return are dropped, valid UTF-8 passes through, and an invalid byte becomes the
  // encoded U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"a&b<c>\"d\"'e", "a&amp;b&lt;c&gt;&quot;d&quot;'e"},
      {"bell\x07|", "bell|"},
      {"t\tl\nc\r.", "t\tl\nc\r."},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // U+FFFE, U+FFFF and an encoded lone surrogate make a workbook unreadable.
      {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xED\xA0\x80" "d", "abcd"},
      {"bad\xFFz", "bad\xEF\xBF\xBDz"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(XLSXWriter::escape(text), escaped) << text;
}

TEST(XLSXWriterTest, SheetRowsSkipEmptyCells) {
  ExportTable table{{"file", "n"},
                    {{C::makeText("x"), C::makeEmpty(), C::makeNumber(*Decimal::parse("-1234.5"))},
                     {C::makeEmpty(), C::makeEmpty()}}};
  // Header cells get style 1, and numbers get style 2 with no t attribute. The empty B2 is left
  // out, yet C2 keeps its own letter, and a row of empty cells still yields an empty row element.
  EXPECT_EQ(XLSXWriter::sheet(table),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetViews>"
            "<sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
            "state=\"frozen\"/></sheetView></sheetViews><sheetData>"
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">file</t></is></c>"
            "<c r=\"B1\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">n</t></is></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c>"
            "<c r=\"C2\" s=\"2\"><v>-1234.5</v></c></row>"
            "<row r=\"3\"></row></sheetData></worksheet>");
  // With no columns and no rows, the sheet still writes an empty header row 1.
  EXPECT_NE(XLSXWriter::sheet(ExportTable{}).find("<sheetData><row r=\"1\"></row></sheetData>"), std::string::npos);
}

// openpyxl prints the sheet's name and frozen pane, then every cell with its
// type and value, and the header's boldness and the numbers' format.
constexpr const char* kReadBack = R"(
import sys, zipfile, openpyxl
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(",".join(z.namelist()))
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
print(ws.title, ws.freeze_panes, sep="|")
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            fmt = c.number_format if c.data_type == "n" else ("bold" if c.font.b else "")
            print(c.coordinate, c.data_type, repr(c.value), fmt, sep="|")
)";

TEST(XLSXWriterTest, RealReaderSeesValuesTypesAndFrozenHeader) {
  ExportTable table{{"file", "total_amount", "vendor_name"},
                    {{C::makeText("a & b.pdf"), C::makeNumber(*Decimal::parse("1234.50")), C::makeText("ACME\nGmbH")},
                     {C::makeText("=1+1"), C::makeEmpty(), C::makeText("Ünlü \xEF\xBF\xBF")}}};
  // 40 characters, of which the first 31 are kept; "&" escaped afterwards.
  std::string name = "Q&A " + std::string(36, 'x');
  // The table's =1+1 must come back as text, not a formula. The value 1234.50 must come back as
  // the number 1234.5 with a two-decimal format, and the trailing U+FFFF must be removed.
  auto [status, out] = exporttest::runPython(kReadBack, XLSXWriter::data(table, name), "book.xlsx");
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "[Content_Types].xml,_rels/.rels,xl/workbook.xml,xl/_rels/workbook.xml.rels,xl/styles.xml,"
            "xl/worksheets/sheet1.xml\n"
            "Q&A " + std::string(27, 'x') + "|A2\n"
            "A1|s|'file'|bold\nB1|s|'total_amount'|bold\nC1|s|'vendor_name'|bold\n"
            "A2|s|'a & b.pdf'|\nB2|n|1234.5|#,##0.00\nC2|s|'ACME\\nGmbH'|\n"
            "A3|s|'=1+1'|\nC3|s|'Ünlü '|\n");
}

// Rows written one at a time into an archive going to a file (here a
// string) make the very bytes of the whole workbook: many pieces' worth of
// rows, a row wider than the header, empty rows and cells, text to escape.
TEST(XLSXWriterTest, WorkbookWrittenRowByRowIsTheWholeWorkbook) {
  class Output final : public ZipOutput {
   public:
    void append(std::string_view bytes) override { bytes_ += bytes; }
    void overwrite(std::uint64_t offset, std::string_view bytes) override {
      bytes_.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    }
    std::string bytes_;
  };
  ExportTable table{{"file", "total_amount"}, {}};
  // For example, row 0 has an empty total, row 3 gets a third cell past the header, and row 9 is
  // cleared to no cells.
  for (int i = 0; i < 6000; ++i) {
    std::vector<C> row = {C::makeText("f<" + std::to_string(i) + ">\x01.pdf"),
                          i % 7 ? C::makeNumber(*Decimal::parse(std::to_string(i) + ".25")) : C::makeEmpty()};
    if (i % 1000 == 3) row.push_back(C::makeText("beyond the header"));
    if (i % 500 == 9) row.clear();
    table.rows.push_back(std::move(row));
  }
  Output output;
  ZipWriter zip(output);
  XLSXWriter::Workbook book(zip, "Rows", table.columns);
  for (const auto& row : table.rows) book.row(row);
  // The workbook is finished before the archive is closed; the output then holds the same bytes
  // that data() returns in one call.
  book.finish();
  zip.close();
  const std::string whole = XLSXWriter::data(table, "Rows");
  EXPECT_GT(whole.size(), 512u * 1024);  // several pieces
  EXPECT_EQ(output.bytes_, whole);
}

TEST(XLSXWriterTest, SheetNameCutCountsUserPerceivedCharacters) {
  // 31 flags of two scalars each stay whole; the 32nd goes.
  std::string flags;
  for (int i = 0; i < 32; ++i) flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  std::string bytes = XLSXWriter::data(ExportTable{}, flags);
  // Each flag is 8 bytes, so 31 flags are the first 248 bytes, followed directly by the closing
  // quote.
  std::string kept = flags.substr(0, 31 * 8);
  EXPECT_NE(bytes.find("name=\"" + kept + "\" sheetId"), std::string::npos);
}

}  // namespace
}  // namespace velbro
