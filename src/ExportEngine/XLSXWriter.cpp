/*
 * Builds a one-sheet .xlsx. The fixed package parts are added whole to a ZipWriter, and then a
 * SheetWriter streams the worksheet as the last entry, buffering rows in pending_ and handing them
 * on in pieces. Workbook ties the two together, data() drives it over a whole table in memory, and
 * sheet() runs the same SheetWriter into a string. The s= indices the sheet writes (1 for the
 * header, 2 for numbers) must match the cellXfs order in styles().
 */
#include "ExportEngine/XLSXWriter.h"

#include "ExportEngine/Utf8.h"
#include "ExportEngine/ZipWriter.h"
#include "VelbroCore/Text.h"

namespace velbro::XLSXWriter {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string part(std::string_view body) {
  std::string out(kDeclaration);
  out += body;
  return out;
}

std::string contentTypes() {
  return part(
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "</Types>");
}

std::string packageRelationships() {
  return part(
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/>"
      "</Relationships>");
}

std::string workbook(std::string_view sheetName) {
  std::u16string name = toUtf16(sheetName);
  GraphemeIndex graphemes(name);
  // The cut is made in the UTF-16 copy at GraphemeIndex's offset for 31. Names of 31 or fewer
  // graphemes stay whole.
  if (graphemes.count() > 31) name.resize(graphemes.offsetOf(31));
  std::string body = "<workbook xmlns=\"" + std::string(kMainNamespace) + "\" xmlns:r=\"" +
                     std::string(kRelationships) + "\"><sheets><sheet name=\"" + escape(toUtf8(name)) +
                     "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  return part(body);
}

std::string workbookRelationships() {
  return part(
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
      "Target=\"styles.xml\"/>"
      "</Relationships>");
}

// Cell styles: 0 plain, 1 bold header, 2 number with two decimals and grouping.
std::string styles() {
  // Each cellXfs position is an s= value the sheet writes: 1 picks the bold font, and 2 picks
  // format 164, the first id free for custom number formats.
  return part(
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
      "<fonts count=\"2\">"
      "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
      "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font>"
      "</fonts>"
      "<fills count=\"2\">"
      "<fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill>"
      "</fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"3\">"
      "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
      "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "</cellXfs>"
      "</styleSheet>");
}

void appendEscaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
          // Controls other than tab, LF and CR are dropped, because XML 1.0 cannot hold them even
          // when escaped.
          if (b >= 0x20 || b == '\t' || b == '\n' || b == '\r') out += static_cast<char>(b);
      }
      continue;
    }
    // Non-ASCII goes through next(), so ill-formed bytes come out as U+FFFD; surrogates, U+FFFE
    // and U+FFFF are then dropped.
    char32_t c = utf8::next(text, i);
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) continue;
    utf8::append(out, c);
  }
}

void appendInlineString(std::string& out, std::string_view ref, std::string_view style, std::string_view text) {
  out += "<c r=\"";
  out += ref;
  out += "\" t=\"inlineStr\"";
  if (!style.empty()) {
    out += " s=\"";
    out += style;
    out += '"';
  }
  // xml:space="preserve" keeps leading and trailing spaces. Inline strings need no shared-strings
  // part, and the package has none.
  out += "><is><t xml:space=\"preserve\">";
  appendEscaped(out, text);
  out += "</t></is></c>";
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

std::string column(std::size_t index) {
  std::string letters;
  // This is base 26 with no zero digit. Index 27 gives n = 28, so the digit is 27 % 26 = B; then n
  // = 27 / 26 = 1 gives A, so the result is "AB".
  for (std::size_t n = index + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

SheetWriter::SheetWriter(std::function<void(std::string_view)> out, std::span<const std::string> columns)
    : out_(std::move(out)) {
  pending_ = kDeclaration;
  pending_ += "<worksheet xmlns=\"";
  pending_ += kMainNamespace;
  // The frozen pane below row 1 keeps the header visible; the header cells take style 1.
  pending_ += "\"><sheetViews><sheetView workbookViewId=\"0\">"
              "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
              "</sheetView></sheetViews><sheetData><row r=\"1\">";
  for (std::size_t j = 0; j < columns.size(); ++j) {
    // Letters are cached per column, so each later row only appends its row number.
    letters_.push_back(column(j));
    appendInlineString(pending_, letters_[j] + "1", "1", columns[j]);
  }
  pending_ += "</row>";
}

void SheetWriter::row(std::span<const ExportCell> cells) {
  while (letters_.size() < cells.size()) letters_.push_back(column(letters_.size()));
  const std::string number = std::to_string(next_++);
  pending_ += "<row r=\"" + number + "\">";
  std::string ref;
  for (std::size_t j = 0; j < cells.size(); ++j) {
    const ExportCell& cell = cells[j];
    // An empty cell writes nothing. Each written cell carries its own reference, so gaps need no
    // placeholder.
    if (cell.kind == ExportCell::Kind::empty) continue;
    ref = letters_[j];
    ref += number;
    if (cell.kind == ExportCell::Kind::text) {
      appendInlineString(pending_, ref, "", cell.text);
    } else {
      pending_ += "<c r=\"";
      pending_ += ref;
      pending_ += "\" s=\"2\"><v>";
      pending_ += cell.number.toString();
      pending_ += "</v></c>";
    }
  }
  pending_ += "</row>";
  flushIfFull();
}

void SheetWriter::flushIfFull() {
  // Pieces of this size keep the writes few and what is held small.
  constexpr std::size_t kPiece = 256 * 1024;
  // Below 256 KiB the rows stay in pending_. Where the pieces split changes only how the bytes are
  // handed on, never the bytes.
  if (pending_.size() < kPiece) return;
  out_(pending_);
  pending_.clear();
}

void SheetWriter::finish() {
  pending_ += "</sheetData></worksheet>";
  out_(pending_);
  pending_.clear();
  // Frees the buffer, which may have grown past a piece.
  pending_.shrink_to_fit();
}

std::string sheet(const ExportTable& table) {
  std::string out;
  // Every piece is appended to one string, so the result has the same bytes as the worksheet entry
  // written into a zip.
  SheetWriter writer([&out](std::string_view piece) { out += piece; }, table.columns);
  for (const auto& row : table.rows) writer.row(row);
  writer.finish();
  return out;
}

Workbook::Workbook(ZipWriter& zip, std::string_view sheetName, std::span<const std::string> columns)
    : zip_(zip), sheet_([&zip](std::string_view piece) { zip.append(piece); }, columns) {
  // The fixed parts go in first as whole entries, since no other entry may start while the
  // streamed sheet is open.
  zip.add("[Content_Types].xml", contentTypes());
  zip.add("_rels/.rels", packageRelationships());
  zip.add("xl/workbook.xml", workbook(sheetName));
  zip.add("xl/_rels/workbook.xml.rels", workbookRelationships());
  zip.add("xl/styles.xml", styles());
  zip.begin("xl/worksheets/sheet1.xml");
}

void Workbook::finish() {
  // The sheet's last piece must reach the entry before end() fills in its checksum and sizes.
  sheet_.finish();
  zip_.end();
}

std::string data(const ExportTable& table, std::string_view sheetName) {
  ZipWriter zip;
  std::size_t width = table.columns.size();
  for (const auto& row : table.rows) width = std::max(width, row.size());
  // Estimates 48 bytes per cell over the widest row, plus 4096 for the fixed parts, so the
  // in-memory archive is seldom copied while it grows.
  zip.reserve(4096 + table.rows.size() * width * 48);
  Workbook book(zip, sheetName, table.columns);
  for (const auto& row : table.rows) book.row(row);
  book.finish();
  // The rvalue finish() moves the entries into the result instead of copying them.
  return std::move(zip).finish();
}

}  // namespace velbro::XLSXWriter
