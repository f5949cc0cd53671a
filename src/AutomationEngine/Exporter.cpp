/*
 * Turns export records into the bytes of a CSV, XLSX or JSON file and writes them through
 * FileOperations, so a reader sees the old file or the new one. A workbook made from batches
 * streams each row through XLSXWriter and ZipWriter into the temporary file's Filling. Other
 * formats are first gathered into one string.
 */
#include "AutomationEngine/Exporter.h"

#include "AutomationEngine/FileOperations.h"
#include "ExportEngine/JSONWriter.h"
#include "ExportEngine/XLSXWriter.h"

#include <vector>

namespace velbro::Exporter {

namespace {

// The archive's bytes straight into the file being filled.
class FileOutput final : public ZipOutput {
 public:
  // Holds only a reference, so it must not outlive the Filling; here it lives inside the fill
  // callback.
  explicit FileOutput(FileOperations::Filling& file) : file_(file) {}
  void append(std::string_view bytes) override { file_.append(bytes); }
  void overwrite(std::uint64_t offset, std::string_view bytes) override { file_.overwrite(offset, bytes); }

 private:
  FileOperations::Filling& file_;
};

// Any format other than "json" or "xlsx", including "CSV" in capitals, falls through to CSV.
std::string whole(std::span<const ExportRecord> records, std::string_view format, const CSVFormat& csv,
                  std::string_view sheetName) {
  if (format == "json") return JSONWriter::data(records);
  const ExportTable table = ExportRecord::table(records, kAllFieldKeys);
  if (format == "xlsx") return XLSXWriter::data(table, sheetName);
  return CSVWriter::data(table, csv, true);
}

}  // namespace

std::string data(std::span<const ExportRecord> records, std::string_view format, const CSVFormat& csv) {
  return whole(records, format, csv, kSheetName);
}

void write(std::span<const ExportRecord> records, std::string_view format, const std::filesystem::path& path,
           const CSVFormat& csv, std::string_view sheetName) {
  // A workbook from one span goes through the batch path as a single batch, so it is written the
  // same streamed way.
  if (format == "xlsx") return write([records](const auto& each) { each(records); }, format, path, csv, sheetName);
  FileOperations::writeAtomically(path, whole(records, format, csv, sheetName));
}

void write(const Batches& batches, std::string_view format, const std::filesystem::path& path,
           const CSVFormat& csv, std::string_view sheetName) {
  if (format != "xlsx") {
    std::vector<ExportRecord> records;
    // CSV and JSON need every record at once, so all batches are copied into one vector before
    // writing.
    batches([&](std::span<const ExportRecord> batch) { records.insert(records.end(), batch.begin(), batch.end()); });
    return write(records, format, path, csv, sheetName);
  }
  FileOperations::writeAtomically(path, [&](FileOperations::Filling& file) {
    FileOutput output(file);
    ZipWriter zip(output);
    XLSXWriter::Workbook book(zip, sheetName, ExportRecord::columns(kAllFieldKeys));
    batches([&](std::span<const ExportRecord> batch) {
      for (const ExportRecord& record : batch) book.row(record.row(kAllFieldKeys));
    });
    // The workbook is finished before the zip is closed. An exception from a batch leaves the old
    // file untouched.
    book.finish();
    zip.close();
  });
}

}  // namespace velbro::Exporter
