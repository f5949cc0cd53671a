// Learns a user template from one reviewed document: for every field whose
// value the result or the user's corrections supply, the label printed
// before the value becomes a pattern reading that label and the value; the
// vendor's printed name becomes the vendor anchor; up to two labels that
// start their lines (document number, issue date, total) become version
// anchors; and the printed dates give the vendor's date order.
//
// A learned template is trusted above every label rule on each document its
// anchor meets, so the anchor must name this vendor and nothing else: it is
// the vendor as printed where the extraction found it, or, when the user
// corrected the vendor, where the corrected name is printed; it is never
// blank and holds at least three letters or digits.
//
// Stateless functions of their inputs (the identifier takes fresh random
// bits); any thread. Results are plain values owned by the caller.
#pragma once

#include "ExtractionEngine/Lines.h"
#include "ExtractionEngine/Templates.h"
#include "VelbroCore/DocumentText.h"
#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Results.h"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velbro {

// Why no template could be learned. what() is the fixed text.
class TemplateBuildError : public std::runtime_error {
 public:
  enum class Kind {
    noVendor,      // no usable vendor value
    tooFewFields,  // fewer than two fields could be learned
  };

  explicit TemplateBuildError(Kind kind);

  Kind kind() const { return kind_; }

  friend bool operator==(const TemplateBuildError& a, const TemplateBuildError& b) { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

namespace TemplateBuilder {

// The user's corrected values by field (canonical text, as typed).
using Corrections = std::map<FieldKey, std::string>;

struct Outcome {
  TemplateDefinition template_;
  // Fields that received a pattern, in field order.
  std::vector<FieldKey> learnedFields;
  // Fields with a value whose value or label was not found, in field order.
  std::vector<FieldKey> skippedFields;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Where a value stands: its line and the UTF-16 offset of its start in the
// line's text.
struct Location {
  Line line;
  std::size_t position = 0;

  friend bool operator==(const Location&, const Location&) = default;
};

// Throws TemplateBuildError; nothing is kept when it does.
Outcome build(const DocumentResult& result, std::span<const TextSection> sections, const Corrections& corrections);

// The line holding the field's value: at its evidence when the user kept the
// extracted value, otherwise wherever the value is found in the lines.
std::optional<Location> locate(FieldKey key, const FieldResult& field, const std::optional<std::string>& corrected,
                               std::span<const Line> lines);

// The label before a UTF-16 position of a line's text: the last column
// before the value, without separators and currency signs, at most 40
// characters beginning at a word, at least two characters with a letter
// among them. build() further drops any part up to one of the document's
// own values, so no value becomes a label or an anchor.
std::optional<std::string> label(std::u16string_view lineText, std::size_t position);

// The order the document printed its numeric dates in: the first of issue
// and due date that has a printed numeric form and a calendar value decides.
DateOrder dateOrder(const DocumentResult& result, const Corrections& corrections);

// "user-", up to 24 letters, marks and digits of the lower-cased vendor,
// "-" and six random lower-case hexadecimal digits.
std::string identifier(std::string_view vendor);

}  // namespace TemplateBuilder
}  // namespace velbro
