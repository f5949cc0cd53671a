// JSON files and clipboard text from export records: an array of
// {"fields": {...ten keys...}, "file": ...}, pretty-printed with sorted
// keys, every "/" written as "\/", amounts as strings and null for no value.
//
// Ill-formed UTF-8 in any text is written as U+FFFD; writing never fails.
// Pure function returning the whole file; any thread.
#pragma once

#include "ExportEngine/ExportRecord.h"

#include <span>
#include <string>

namespace velbro::JSONWriter {

std::string data(std::span<const ExportRecord> records);

}  // namespace velbro::JSONWriter
