#include "app/model/ExportFile.h"

#include "ExportEngine/JSONWriter.h"
#include "ExportEngine/XLSXWriter.h"

#include "AutomationEngine/FileOperations.h"

#include <stdexcept>
#include <string>

namespace velbro {

void writeExportFile(std::span<const ExportRecord> records, std::string_view format,
                     const std::filesystem::path& target, const CSVFormat& csv) {
  const auto table = ExportRecord::table(records, kAllFieldKeys);
  std::string bytes;
  if (format == "csv") {
    bytes = CSVWriter::data(table, csv, true);
  } else if (format == "xlsx") {
    bytes = XLSXWriter::data(table, "Records");
  } else if (format == "json") {
    bytes = JSONWriter::data(records);
  } else {
    throw std::runtime_error("Unknown export format: " + std::string(format));
  }
  // As a delivery is written: a temporary name that fits beside any name,
  // and the permissions of the file it replaces.
  try {
    FileOperations::writeAtomically(target, bytes);
  } catch (const std::filesystem::filesystem_error& e) {
    throw std::runtime_error(FileOperations::describe(e));
  }
}

}  // namespace velbro
