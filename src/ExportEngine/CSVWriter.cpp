#include "ExportEngine/CSVWriter.h"

#include "ExportEngine/Utf8.h"
#include "VelbroCore/Amounts.h"

namespace velbro {

CSVFormat CSVFormat::regional(std::optional<std::string_view> localeDecimalSeparator) {
  if (localeDecimalSeparator == ",") return CSVFormat{U';', U','};
  return standard();
}

namespace CSVWriter {

namespace {

bool startsFormula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
  }
}

void appendEscaped(std::string& out, std::string_view text, std::string_view delimiter, bool guardFormula) {
  std::string_view prefix = guardFormula && startsFormula(text) ? "'" : "";
  bool quote = text.find(delimiter) != std::string_view::npos || text.find_first_of("\"\n\r") != std::string_view::npos;
  if (!quote) {
    out += prefix;
    out += text;
    return;
  }
  out += '"';
  out += prefix;
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string data(const ExportTable& table, const CSVFormat& format, bool bom) {
  std::string delimiter, separator;
  utf8::append(delimiter, format.delimiter);
  utf8::append(separator, format.decimalSeparator);

  // One allocation for the usual case: every text, a few bytes per cell for
  // delimiters and quotes, and room for a number's digits.
  std::size_t expected = 64;
  for (const auto& column : table.columns) expected += column.size() + 4;
  for (const auto& row : table.rows) {
    for (const ExportCell& cell : row) expected += cell.text.size() + (cell.kind == ExportCell::Kind::number ? 24 : 4);
  }
  std::string out;
  out.reserve(expected);
  if (bom) out += "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) out += delimiter;
    appendEscaped(out, table.columns[i], delimiter, false);
  }
  out += "\r\n";
  std::string number;
  for (const auto& row : table.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += delimiter;
      const ExportCell& cell = row[i];
      switch (cell.kind) {
        case ExportCell::Kind::text: appendEscaped(out, cell.text, delimiter, true); break;
        case ExportCell::Kind::empty: break;
        case ExportCell::Kind::number: {
          number = AmountParser::format(cell.number);
          if (separator != ".") {
            if (auto dot = number.find('.'); dot != std::string::npos) number.replace(dot, 1, separator);
          }
          appendEscaped(out, number, delimiter, false);
          break;
        }
      }
    }
    out += "\r\n";
  }
  // Declared UTF-8: a text's ill-formed bytes (a Linux file name need not
  // be UTF-8) are written as U+FFFD, whoever made the table. They are never
  // a delimiter or a quote, so the escaping above stands.
  return utf8::valid(out);
}

}  // namespace CSVWriter
}  // namespace velbro
