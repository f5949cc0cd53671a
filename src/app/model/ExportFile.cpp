#include "app/model/ExportFile.h"

#include "AutomationEngine/Exporter.h"
#include "AutomationEngine/FileOperations.h"

#include <stdexcept>
#include <string>

namespace velbro {

void writeExportFile(std::span<const ExportRecord> records, std::string_view format,
                     const std::filesystem::path& target, const CSVFormat& csv) {
  if (format != "csv" && format != "xlsx" && format != "json") {
    throw std::runtime_error("Unknown export format: " + std::string(format));
  }
  // As a delivery is written: a temporary name that fits beside any name,
  // and the permissions of the file it replaces.
  try {
    Exporter::write(records, format, target, csv, "Records");
  } catch (const std::filesystem::filesystem_error& e) {
    throw std::runtime_error(FileOperations::describe(e));
  }
}

}  // namespace velbro
