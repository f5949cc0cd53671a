// Where a small window opened over a widget (a popover, a card) goes so
// that all of it stays on the screen. Pure geometry, any thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace velbro::ui {

// The top-left corner of a window of `size` shown for `anchor` (global
// coordinates) within `available` (the screen's available area): below the
// anchor, centred on it, `gap` away; above it where below does not fit and
// above does; otherwise on the side with more room. It then moves left or
// up as far as it must to stay inside `available`, never past its top-left.
QPoint placeNear(const QRect& anchor, const QSize& size, const QRect& available, int gap = 2);

}  // namespace velbro::ui
