#include "AutomationEngine/Exporter.h"

#include "AutomationEngine/FileOperations.h"
#include "ExportEngine/JSONWriter.h"
#include "ExportEngine/XLSXWriter.h"

namespace velbro::Exporter {

std::string data(std::span<const ExportRecord> records, std::string_view format, const CSVFormat& csv) {
  if (format == "json") return JSONWriter::data(records);
  const ExportTable table = ExportRecord::table(records, kAllFieldKeys);
  if (format == "xlsx") return XLSXWriter::data(table, "Velbro");
  return CSVWriter::data(table, csv, true);
}

void write(std::span<const ExportRecord> records, std::string_view format, const std::filesystem::path& path,
           const CSVFormat& csv) {
  FileOperations::writeAtomically(path, data(records, format, csv));
}

}  // namespace velbro::Exporter
