#include "ExtractionEngine/Templates.h"

namespace velbro {

std::string TemplateDefinition::driftID() const { return id + "@v" + std::to_string(version); }

std::string TemplateDrift::text() const {
  std::string out = vendor + ": " + templateID + " anchors missing [";
  for (std::size_t i = 0; i < missingAnchors.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    // Escaped so that an anchor holding a quote cannot end its item early.
    for (char c : missingAnchors[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

TemplateMatch::Kind TemplateMatch::kind() const {
  if (matchedTemplate()) return Kind::matched;
  if (drift()) return Kind::drift;
  return Kind::none;
}

}  // namespace velbro
