// Keyboard focus around widgets that go away. Qt hands the focus of a
// widget that is hidden or deleted to the next one in the window's Tab
// chain, which may be anywhere (a sidebar button, a source viewer), unseen.
// GUI thread only.
#pragma once

#include <vector>

class QWidget;

namespace velbro::ui {

// Whether the keyboard focus is on `widget` or inside it.
bool holdsFocus(const QWidget& widget);

// Moves the focus to `home` when `leaving` holds it: call before `leaving`
// is hidden or deleted. True when it moved.
bool moveFocusFrom(const QWidget& leaving, QWidget& home);

// A place in the Tab chain of `parent`'s window, where it stands now, for
// controls made later: those join the chain at its end, which sends Tab
// past them to the window's first control. Hidden, it is no stop itself.
QWidget* tabPlace(QWidget& parent);
// Puts `stops`, in their order, in the Tab chain right after `place`.
void tabAfter(QWidget& place, const std::vector<QWidget*>& stops);

}  // namespace velbro::ui
