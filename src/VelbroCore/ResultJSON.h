// The stored JSON of a DocumentResult and of an Evidence: what the library
// keeps and reads back for everything it shows, exports and automates.
//
// Writing yields compact UTF-8 JSON; an absent optional is left out, never
// written as null. Reading is strict and all-or-nothing: it fails on text that
// is not JSON, a missing required key (null counts as missing), a value of the
// wrong JSON type, a fraction in an integer, a number out of range, or an
// unknown enumeration text. Unknown keys are ignored. Decoding what was
// encoded gives an equal record.
//
// Free functions without state; safe to call from any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "VelbroCore/Results.h"

namespace velbro {

// A result or evidence JSON that cannot be read or written. what() names the
// key path of the fault, e.g. "fields[2].evidence.location".
class ResultJSONError : public std::runtime_error {
 public:
  ResultJSONError(std::string path, const std::string& message);

  // The key path of the fault; empty when the fault is in the text as a whole.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Throw ResultJSONError for a double that is NaN or infinite, or a text that
// is not valid UTF-8.
std::string encodeDocumentResult(const DocumentResult& result);
std::string encodeEvidence(const Evidence& evidence);

// Throw ResultJSONError; never return a partly read record.
DocumentResult decodeDocumentResult(std::string_view json);
// What decodeDocumentResult(json) gives in compact form, and fails where it fails.
CompactResult decodeCompactResult(std::string_view json);
Evidence decodeEvidence(std::string_view json);

}  // namespace velbro
