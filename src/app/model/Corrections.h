// Turning a value the user typed into the canonical form stored as a
// correction, with the sentence shown when that is impossible.
//
// Pure function; any thread.
#pragma once

#include "VelbroCore/FieldSchema.h"

#include <string>
#include <string_view>
#include <variant>

namespace velbro {

struct CorrectionProblem {
  std::string message;
  friend bool operator==(const CorrectionProblem&, const CorrectionProblem&) = default;
};

// Trimmed; the vendor name unchanged, every other field in canonical form.
// Ambiguous numeric dates are read month first only under the US region of
// `localeName`.
std::variant<std::string, CorrectionProblem> normalizedCorrection(std::string_view typed, FieldKey key,
                                                                  std::string_view localeName);

}  // namespace velbro
