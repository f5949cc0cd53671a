// "The first arrangement that fits": of several arrangements of the same
// content, in order of preference, the index of the first whose size fits
// the space; the last one when none fits. Pure; any thread.
#pragma once

#include <QSize>

#include <span>

namespace velbro::ui {

// -1 for an empty list. A dimension of `available` below 0 is unbounded.
int firstThatFits(std::span<const QSize> arrangements, QSize available);

}  // namespace velbro::ui
