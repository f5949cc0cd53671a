// The first reader of stored results, built on nlohmann-json's document tree.
// It reads exactly what decodeDocumentResult and decodeEvidence read, only
// several times slower; it stays as the reference the streaming reader's
// tests and benchmark compare against. Production code calls ResultJSON.h.
//
// Free functions without state; safe to call from any thread.
#pragma once

#include <string_view>

#include "VelbroCore/ResultJSON.h"

namespace velbro::resultjsontree {

// Throw ResultJSONError; never return a partly read record.
DocumentResult decodeDocumentResult(std::string_view json);
Evidence decodeEvidence(std::string_view json);

}  // namespace velbro::resultjsontree
