// Writes export records to a file in one of the user's formats: "csv"
// (UTF-8 with byte-order mark, in the given CSV style), "xlsx" or "json".
// The file is written to a temporary file beside it and renamed over the
// target, so a failed write leaves any earlier file intact; a file replaced
// keeps its permissions.
//
// Throws std::runtime_error with the reason.
// Any thread.
#pragma once

#include "ExportEngine/CSVWriter.h"
#include "ExportEngine/ExportRecord.h"

#include <filesystem>
#include <span>
#include <string_view>

namespace velbro {

void writeExportFile(std::span<const ExportRecord> records, std::string_view format,
                     const std::filesystem::path& target, const CSVFormat& csv);

}  // namespace velbro
