// Vendor templates and the outcome of matching a document against them.
//
// A TemplateDefinition says how one vendor's documents look: the words that
// identify the vendor, the line-starting labels that identify its layout,
// its date order and usual currency, and one pattern per field whose first
// capture group is the field's value. Patterns are stored as written and
// compiled by template extraction through makeRegex; a pattern that does not
// compile is kept and matched like any other here.
//
// TemplateDefinition, TemplateDrift and TemplateMatch are plain values,
// copied freely and used from any thread.
#pragma once

#include "VelbroCore/Dates.h"
#include "VelbroCore/FieldSchema.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velbro {

struct TemplateDefinition {
  // Fixed for the built-in templates, "user-..." for learned ones.
  std::string id;
  // Layout version; 1 for every built-in and learned template.
  int version = 1;
  // The vendor field's value for documents read with this template.
  std::string vendorName;
  // Any one of them occurring in the text identifies the vendor.
  std::vector<std::string> vendorAnchors;
  // All of them must begin a line for the layout to count as recognised.
  std::vector<std::string> versionAnchors;
  DateOrder dateOrder = DateOrder::unknown;
  // ISO 4217 code of the vendor's usual currency.
  std::optional<std::string> currency;
  // The value is the text of each pattern's first capture group.
  std::map<FieldKey, std::string> fieldPatterns;
  // True for learned templates; the learner sets it after building.
  bool isUserDefined = false;

  // The id shown in drift texts: the id, "@v" and the version.
  std::string driftID() const;

  // All nine fields; the pattern table compares as a table.
  friend bool operator==(const TemplateDefinition&, const TemplateDefinition&) = default;
};

// A vendor was recognised but its template does not apply.
struct TemplateDrift {
  std::string vendor;      // the template's vendorName
  std::string templateID;  // the template's driftID()
  // Version anchors not found at a line start, in template order, or the one
  // text "excluded_document_type:" + word for an excluded document type.
  std::vector<std::string> missingAnchors;

  // The note kept in a result's templateDrift, e.g.
  // Acme Supply Co.: acme-supply-invoice@v1 anchors missing ["Invoice No:"]
  std::string text() const;

  friend bool operator==(const TemplateDrift&, const TemplateDrift&) = default;
};

// Matched, drift or none.
class TemplateMatch {
 public:
  enum class Kind { matched, drift, none };

  // No vendor was recognised.
  TemplateMatch() = default;
  explicit TemplateMatch(TemplateDefinition matched) : value_(std::move(matched)) {}
  explicit TemplateMatch(TemplateDrift drift) : value_(std::move(drift)) {}

  Kind kind() const;
  // The template that applies; null unless kind() is matched.
  const TemplateDefinition* matchedTemplate() const { return std::get_if<TemplateDefinition>(&value_); }
  // Null unless kind() is drift.
  const TemplateDrift* drift() const { return std::get_if<TemplateDrift>(&value_); }

  friend bool operator==(const TemplateMatch&, const TemplateMatch&) = default;

 private:
  std::variant<std::monostate, TemplateDefinition, TemplateDrift> value_;
};

}  // namespace velbro
