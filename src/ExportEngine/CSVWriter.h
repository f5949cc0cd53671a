// CSV files from export tables: valid UTF-8 (ill-formed bytes of a text
// written as U+FFFD), an optional byte-order mark, CR LF
// after every line including the last, and the delimiter and decimal
// separator of a CSVFormat.
//
// Text cells that a spreadsheet program would run as a formula (beginning
// with "=", "+", "-", "@", a tab or a carriage return) get a leading
// apostrophe; number cells are written unchanged.
//
// Pure functions returning the whole file; any thread.
#pragma once

#include "ExportEngine/ExportRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace velbro {

struct CSVFormat {
  char32_t delimiter = U',';
  char32_t decimalSeparator = U'.';

  // "," and ".".
  static CSVFormat standard() { return {}; }
  // ";" and "," when the locale's decimal separator (passed in by the
  // caller, who knows the locale) is ","; otherwise the standard format.
  static CSVFormat regional(std::optional<std::string_view> localeDecimalSeparator);

  friend bool operator==(const CSVFormat&, const CSVFormat&) = default;
};

namespace CSVWriter {

std::string data(const ExportTable& table, const CSVFormat& format, bool bom);

}  // namespace CSVWriter
}  // namespace velbro
