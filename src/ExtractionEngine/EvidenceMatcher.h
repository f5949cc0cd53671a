// Finds a bare value (a language model's proposal, a value the user
// confirmed) in a document's lines and turns it into one Candidate: read as
// a value of the field's kind, placed at its first line that holds it, with
// the label standing before it. Every doubt is written into the candidate's
// flags: "unparseable_value" when the text cannot be read, "no_source_evidence"
// when no line holds it, "context_mismatch" when no label vouches for it,
// and the reading doubts of the matched token ("ambiguous_date",
// "ambiguous_number_format"). Nothing is trusted for being proposed.
//
// Candidates made here have priority 5 and method "foundation_models"; a
// candidate that was not found has an empty section, no page, origin "mime"
// and location and length 0.
//
// An EvidenceMatcher is an immutable value holding its own copy of the lines
// (copies of a Line share its grapheme index); every operation is const and
// may run on several threads at once.
#pragma once

#include "ExtractionEngine/Candidates.h"
#include "ExtractionEngine/Lines.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Results.h"
#include "VelbroCore/Text.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

class EvidenceMatcher {
 public:
  // The value as it stands in one line.
  struct Match {
    TextRange range;      // UTF-16 units of the line's text
    std::u16string text;  // the matched text
    std::set<ReviewReason> doubts;
    std::optional<std::string> currency;

    friend bool operator==(const Match&, const Match&) = default;
  };

  // All lines of the document in order, and the order numeric dates are
  // read in.
  EvidenceMatcher(std::vector<Line> lines, DateOrder dateOrder);

  const std::vector<Line>& lines() const { return lines_; }
  DateOrder dateOrder() const { return dateOrder_; }

  // Exactly one candidate for the proposal (UTF-8); never fails.
  Candidate candidate(FieldKey field, std::string_view proposal) const;

  // The canonical text of a trimmed proposal, or none when it cannot be read
  // as a value of the field. A document number loses a leading label of its
  // own ("Invoice No: INV-17" reads as "INV-17").
  std::optional<std::string> normalizeProposal(FieldKey field, std::u16string_view trimmed) const;

  // Every place of the canonical value in the line, left to right.
  std::vector<Match> matches(FieldKey field, const std::string& normalized, const Line& line) const;

  // The label that vouches for a value starting at a UTF-16 offset of the
  // line's text; lineIndex is the line's index in lines(). None when no
  // label does (a weak label for a document number, a total or a tax ID).
  std::optional<std::string> contextLabel(FieldKey field, const Line& line, std::size_t valueStart,
                                          std::size_t lineIndex) const;

 private:
  std::vector<Line> lines_;
  DateOrder dateOrder_;
};

}  // namespace velbro
