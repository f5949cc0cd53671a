// Reads the values of a matched vendor template out of a document's text
// sections.
//
// Every match of a field pattern becomes a candidate with priority 10,
// method template and the template's id and version; its raw value is the
// first capture group, narrowed to the first monetary-looking amount, the
// first date or the first IBAN inside it for fields of those kinds. A match
// whose value does not normalize is dropped. The first vendor anchor found
// (sections in order, anchors in order, compared under Turkish lower-casing)
// adds one vendor candidate whose value is the template's vendor name.
//
// A pattern that does not compile or has no capture group gives its field no
// candidates and the other fields are read as usual; nothing is reported.
//
// TemplateExtractor holds no state: extract() is a pure function of its
// inputs and may run on any thread, concurrently with other extractions.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Templates.h"
#include "VelbroCore/DocumentText.h"

#include <span>

namespace velbro {

class TemplateExtractor {
 public:
  // Candidates per field over all sections (header sections included), each
  // list in section order and then text order, vendor-anchor candidates
  // after those of a vendor pattern. A field has an entry only when it has
  // at least one candidate. Never fails.
  CandidateTable extract(const TemplateDefinition& definition, std::span<const TextSection> sections) const;
};

}  // namespace velbro
