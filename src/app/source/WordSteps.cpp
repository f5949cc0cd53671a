#include "app/source/WordSteps.h"

#include "VelbroCore/Text.h"

#include <algorithm>

namespace velbro::wordsteps {
namespace {

// A paragraph separator is how a rich text document ends its blocks.
bool space(char16_t c) { return c == 0x00A0 || c == 0x2029 || isWhiteSpace(c); }

}  // namespace

std::size_t previousStart(std::u16string_view text, std::size_t from) {
  std::size_t at = std::min(from, text.size());
  while (at > 0 && space(text[at - 1])) --at;
  while (at > 0 && !space(text[at - 1])) --at;
  return at;
}

std::size_t nextEnd(std::u16string_view text, std::size_t from) {
  std::size_t at = std::min(from, text.size());
  while (at < text.size() && space(text[at])) ++at;
  while (at < text.size() && !space(text[at])) ++at;
  return at;
}

}  // namespace velbro::wordsteps
