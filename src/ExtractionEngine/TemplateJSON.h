// The stored JSON of a TemplateDefinition, as the library keeps it in its
// "templates" table.
//
// Writing yields one compact JSON object; "currency" is left out when the
// template has none. "fieldPatterns" is an array alternating a field's raw
// value ("document_number") and its pattern, because field keys are values,
// not object keys; pairs are written in field order.
//
// Reading is strict and all-or-nothing, as for stored results: it fails on
// text that is not JSON, a missing required key (null counts as missing), a
// value of the wrong JSON type, a fraction in "version", an unknown
// "dateOrder" text, an unknown field in "fieldPatterns", an odd number of
// entries there, or a field given twice. Unknown keys are ignored. Patterns
// are not compiled here: one that does not compile is read like any other.
//
// Free functions without state; safe to call from any thread.
#pragma once

#include "ExtractionEngine/Templates.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace velbro {

// A template JSON that cannot be read or written. what() names the key path
// of the fault, e.g. "fieldPatterns[2]".
class TemplateJSONError : public std::runtime_error {
 public:
  TemplateJSONError(std::string path, const std::string& message);

  // The key path of the fault; empty when the fault is in the text as a whole.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Throws TemplateJSONError for a text that is not valid UTF-8.
std::string encodeTemplate(const TemplateDefinition& definition);

// Throws TemplateJSONError; never returns a partly read template.
TemplateDefinition decodeTemplate(std::string_view json);

}  // namespace velbro
