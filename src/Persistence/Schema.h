// The library's tables and the named migrations that build them.
//
// Databases written by earlier versions are brought up to date by the same
// migrations, so the table definitions, the identifiers and the data copy of
// "v2-correction-history" are part of the file format: never edit a
// migration that has shipped; add a new one at the end.
#pragma once

#include <vector>

#include "Persistence/Database.h"

namespace velbro::Schema {

// "v1", "v2-correction-history", "v3-correction-evidence",
// "v4-flow-file-naming", "v5-filing-moves", "v6-job-queue-indexes",
// "v7-record-summaries", in the order they are applied.
const std::vector<Migration>& migrator();

}  // namespace velbro::Schema
