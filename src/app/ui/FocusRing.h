// A ring in the palette's highlight colour drawn over a widget while it has
// keyboard focus, for widgets the style draws no focus on (scroll areas,
// painted views). GUI thread only.
#pragma once

class QWidget;

namespace velbro::ui {

// From now on `target` shows the ring while it, or its scroll area's
// viewport, has focus; a tab bar shows it around its current tab.
void showFocusRing(QWidget& target);

}  // namespace velbro::ui

namespace velbro::ui {

// The view's selected rows keep the full highlight only while the view has
// keyboard focus; without it they show a muted tint, so the focused list
// is the one whose selection stands out.
void dimSelectionWithoutFocus(QWidget& view);

}  // namespace velbro::ui
