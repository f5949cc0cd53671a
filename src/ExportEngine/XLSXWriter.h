// A one-sheet Office Open XML workbook (.xlsx) from an export table: a bold
// header row that stays visible when scrolling, inline strings for text,
// numbers shown with two decimals and grouping, and nothing for empty cells.
// Packed with ZipWriter into the same bytes for the same table.
//
// Pure functions returning the whole file; any thread.
#pragma once

#include "ExportEngine/ExportRecord.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velbro::XLSXWriter {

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
