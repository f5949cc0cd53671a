// Keyboard focus around widgets that go away. Qt hands the focus of a
// widget that is hidden or deleted to the next one in the window's Tab
// chain, which may be anywhere (a sidebar button, a source viewer), unseen.
// GUI thread only.
#pragma once

class QWidget;

namespace velbro::ui {

// Whether the keyboard focus is on `widget` or inside it.
bool holdsFocus(const QWidget& widget);

// Moves the focus to `home` when `leaving` holds it: call before `leaving`
// is hidden or deleted. True when it moved.
bool moveFocusFrom(const QWidget& leaving, QWidget& home);

}  // namespace velbro::ui
