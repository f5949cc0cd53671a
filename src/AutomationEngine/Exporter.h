// The one writer of export files: a list of export records to a whole CSV,
// XLSX or JSON file with all ten fields. Flow delivery, the library's export
// and Quick Extract all go through it.
//
// Stateless; runs on the caller's thread.
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "ExportEngine/CSVWriter.h"
#include "ExportEngine/ExportRecord.h"

namespace velbro::Exporter {

// The format names known here, in this order.
inline constexpr std::array<std::string_view, 3> formats = {"csv", "xlsx", "json"};

// The file's bytes: "xlsx" a workbook with the sheet "Velbro", "json" the
// JSON writer's file, any other name (letter case counts) CSV in `csv`'s
// format with a byte-order mark.
std::string data(std::span<const ExportRecord> records, std::string_view format, const CSVFormat& csv);

// data() written atomically to `path`; throws the write's error.
void write(std::span<const ExportRecord> records, std::string_view format, const std::filesystem::path& path,
           const CSVFormat& csv);

}  // namespace velbro::Exporter
