// A Candidate is one possible value of one field, found somewhere in a
// document: its printed and canonical text, where it stands, the label in
// front of it, how strongly the way it was found vouches for it (priority)
// and the doubts recorded when it was made (flags). Templates, label rules,
// vendor heuristics, language-model proposals and the currency decision all
// produce candidates; the field decision turns them into results.
//
// The priority scale of the whole engine: template pattern 10, language-model
// proposal 5, labelled value 1 to 3 by its label rule, e-mail sender 3,
// vendor line with a legal-form suffix and unlabelled IBAN 2, weak vendor
// guesses 1, the lone body date as issue date 0, an order's number on a
// credit note -1.
//
// Plain values: copy and pass them between threads freely. location and
// length count UTF-16 code units of the section's own text.
#pragma once

#include "VelbroCore/DocumentText.h"
#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Results.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velbro {

struct Candidate {
  FieldKey field = FieldKey::vendorName;
  std::string raw{};         // as printed (a model value not found: the trimmed proposal)
  std::string normalized{};  // canonical value of the field's kind
  std::string sectionID{};   // empty when the value stands in no section
  std::optional<int> page{};
  TextOrigin origin = TextOrigin::mime;
  std::size_t location = 0;  // UTF-16 units into the section text; 0 when not found
  std::size_t length = 0;
  std::optional<std::string> label{};
  int priority = 0;
  ExtractionMethod method = ExtractionMethod::rules;
  bool detached = false;  // read from a line below its label
  std::set<ReviewReason> flags{};
  std::optional<std::string> currencyInToken{};
  std::optional<std::string> templateID{};
  std::optional<int> templateVersion{};

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Candidates per field, each list in the order its producers found them.
using CandidateTable = std::map<FieldKey, std::vector<Candidate>>;

}  // namespace velbro
