// Recognised runs of words laid out by hand, to build a scanned page's
// section with OCRService::assemble.
#pragma once

#include <algorithm>
#include <string>

#include "DocumentKit/OCRService.h"

namespace velbro::test {

// A run of words laid side by side from `x`, each 0.01 wide per character
// and one space apart; `top` is the words' top edge.
inline OCRService::Observation wordsAt(std::u16string text, double x, double top, double height = 0.011) {
  OCRService::Observation run{text, Rect{x, top - height, 0, height}, 0.9};
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find(u' ', at), text.size());
    run.words.push_back({at, end - at, Rect{x + 0.01 * static_cast<double>(at), top - height,
                                           0.01 * static_cast<double>(end - at), height}});
    at = end + 1;
  }
  run.box.width = 0.01 * static_cast<double>(text.size());
  return run;
}

}  // namespace velbro::test
