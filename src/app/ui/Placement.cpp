#include "app/ui/Placement.h"

#include <algorithm>

namespace velbro::ui {

QPoint placeNear(const QRect& anchor, const QSize& size, const QRect& available, int gap) {
  const int below = anchor.bottom() + 1 + gap;
  const int above = anchor.top() - gap - size.height();
  const int roomBelow = available.bottom() + 1 - below;
  const int roomAbove = anchor.top() - gap - available.top();
  int y = below;
  if (roomBelow < size.height() && (roomAbove >= size.height() || roomAbove > roomBelow)) y = above;
  int x = anchor.center().x() - size.width() / 2;
  // Right and bottom first, so a window larger than the area keeps its
  // top-left corner, where its heading is, on the screen.
  x = std::max(std::min(x, available.right() + 1 - size.width()), available.left());
  y = std::max(std::min(y, available.bottom() + 1 - size.height()), available.top());
  return {x, y};
}

}  // namespace velbro::ui
