#include "app/source/WordSteps.h"

#include "VelbroCore/Text.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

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

std::pair<std::size_t, std::size_t> wholeWords(std::u16string_view text, std::size_t start, std::size_t end) {
  end = std::min(end, text.size());
  start = std::min(start, end);
  if (start == end) return {start, end};
  // A word longer than the reach is cut at it; no value is that long.
  constexpr std::size_t kReach = 256;
  const std::size_t from = start > kReach ? start - kReach : 0;
  const std::size_t to = std::min(text.size(), end + kReach);
  const icu::UnicodeString window(false, text.data() + from, static_cast<int32_t>(to - from));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !words) return {start, end};
  words->setText(window);
  auto grown = [&](std::size_t at, bool back) {
    const auto local = static_cast<int32_t>(at - from);
    if (words->isBoundary(local)) return at;
    const int32_t edge = back ? words->preceding(local) : words->following(local);
    return edge == icu::BreakIterator::DONE ? at : from + static_cast<std::size_t>(edge);
  };
  const std::size_t a = grown(start, true);
  return {a, grown(end, false)};
}

}  // namespace velbro::wordsteps
