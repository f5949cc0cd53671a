/*
 * Scans the arrangements in order and returns the first whose width and height both fit.
 */
#include "app/ui/FirstThatFits.h"

namespace velbro::ui {

int firstThatFits(std::span<const QSize> arrangements, QSize available) {
  for (std::size_t i = 0; i < arrangements.size(); ++i) {
    const QSize s = arrangements[i];
    const bool wide = available.width() < 0 || s.width() <= available.width();
    const bool high = available.height() < 0 || s.height() <= available.height();
    if (wide && high) return static_cast<int>(i);
  }
  // size() - 1 is the last index, or -1 for an empty span.
  return static_cast<int>(arrangements.size()) - 1;
}

}  // namespace velbro::ui
