/*
 * Trims a typed value of Unicode white space and turns it into the canonical text stored as a
 * correction, or into a CorrectionProblem holding the message to show.
 */
#include "app/model/Corrections.h"

#include "VelbroCore/Normalization.h"
#include "app/model/Display.h"
#include "app/model/Messages.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace velbro {
namespace {

std::string trimmed(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  int32_t start = 0, end = text.length();
  while (start < end && u_isUWhiteSpace(text.char32At(start))) start += U16_LENGTH(text.char32At(start));
  // Steps back by whole code points, so a trailing character outside the Basic Multilingual Plane
  // is tested and removed as one.
  while (end > start && u_isUWhiteSpace(text.char32At(end - 1))) {
    end = text.moveIndex32(end, -1);
  }
  std::string out;
  text.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

}  // namespace

std::variant<std::string, CorrectionProblem> normalizedCorrection(std::string_view typed, FieldKey key,
                                                                  std::string_view localeName) {
  std::string text = trimmed(typed);
  if (text.empty()) return CorrectionProblem{std::string(Messages::kEnterValue)};
  if (kindOf(key) == FieldKind::text) return text;
  // Only a region of exactly US reads dates month first; "en" or no region at all gets day first.
  const DateOrder order = regionOf(localeName) == "US" ? DateOrder::monthFirst : DateOrder::dayFirst;
  if (auto canonical = ValueNormalizer::normalize(std::string_view(text), key, order)) return *canonical;
  return CorrectionProblem{Messages::cannotRead(fieldTitle(key, localeName))};
}

}  // namespace velbro
