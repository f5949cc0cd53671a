// The one writer of export files: a list of export records to a whole CSV,
// XLSX or JSON file with all ten fields. Flow delivery, the library's export
// and Quick Extract all go through it.
//
// Stateless; runs on the caller's thread.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ExportEngine/CSVWriter.h"
#include "ExportEngine/ExportRecord.h"

namespace velbro::Exporter {

// The format names known here, in this order.
inline constexpr std::array<std::string_view, 3> formats = {"csv", "xlsx", "json"};

// The workbook's sheet unless another is named.
inline constexpr std::string_view kSheetName = "Velbro";

// The file's bytes: "xlsx" a workbook with the sheet "Velbro", "json" the
// JSON writer's file, any other name (letter case counts) CSV in `csv`'s
// format with a byte-order mark.
std::string data(std::span<const ExportRecord> records, std::string_view format, const CSVFormat& csv);

// data() written atomically to `path`; throws the write's error.
void write(std::span<const ExportRecord> records, std::string_view format, const std::filesystem::path& path,
           const CSVFormat& csv, std::string_view sheetName = kSheetName);

// Records that come a batch at a time: called once, it hands each batch in
// turn to the function it is given.
using Batches = std::function<void(const std::function<void(std::span<const ExportRecord>)>&)>;

// The same file from records that come in batches. A workbook's rows go to
// the file as their batch comes, so that its size does not decide the
// memory taken; CSV and JSON are made whole first.
void write(const Batches& batches, std::string_view format, const std::filesystem::path& path,
           const CSVFormat& csv, std::string_view sheetName = kSheetName);

}  // namespace velbro::Exporter
