// A one-sheet Office Open XML workbook (.xlsx) from an export table: a bold
// header row that stays visible when scrolling, inline strings for text,
// numbers shown with two decimals and grouping, and nothing for empty cells.
// Packed with ZipWriter into the same bytes for the same table, whether
// made whole in memory or written row by row as the rows come.
//
// Pure functions returning the whole file, and a Workbook writing into a
// ZipWriter; any thread.
#pragma once

#include "ExportEngine/ExportRecord.h"
#include "ExportEngine/ZipWriter.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velbro::XLSXWriter {

// The worksheet part written as its rows come, a piece at a time to `out`:
// the header row of `columns` first, then each row() in turn, and the end
// with finish(). Only a piece's worth of rows is held at once.
class SheetWriter {
 public:
  SheetWriter(std::function<void(std::string_view)> out, std::span<const std::string> columns);
  void row(std::span<const ExportCell> cells);
  void finish();

 private:
  void flushIfFull();
  std::function<void(std::string_view)> out_;
  std::string pending_;
  std::vector<std::string> letters_;
  std::size_t next_ = 2;  // the next row's number
};

// The workbook written into `zip` (new, without entries) as its rows come;
// after finish(), finishing or closing the zip gives the same bytes as
// data() for the same rows.
class Workbook {
 public:
  Workbook(ZipWriter& zip, std::string_view sheetName, std::span<const std::string> columns);
  void row(std::span<const ExportCell> cells) { sheet_.row(cells); }
  void finish();

 private:
  ZipWriter& zip_;
  SheetWriter sheet_;
};

// The bytes of the .xlsx file. The sheet name is cut to its first 31
// user-perceived characters. Throws ZipLimitError only for a sheet of 4 GB
// or more.
std::string data(const ExportTable& table, std::string_view sheetName);

// Text for XML content and attribute values: & < > " escaped; characters
// XML 1.0 forbids (controls other than tab, line feed and carriage return,
// surrogates, U+FFFE, U+FFFF) dropped; ill-formed UTF-8 bytes as U+FFFD.
std::string escape(std::string_view text);

// Column letters of a 0-based column index: 0 is A, 26 is AA, 702 is AAA.
std::string column(std::size_t index);

// The worksheet part.
std::string sheet(const ExportTable& table);

}  // namespace velbro::XLSXWriter
