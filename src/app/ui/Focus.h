// Keyboard focus around widgets that go away. Qt hands the focus of a
// widget that is hidden or deleted to the next one in the window's Tab
// chain, which may be anywhere (a sidebar button, a source viewer), unseen.
// GUI thread only.
#pragma once

#include <vector>

class QLineEdit;
class QPushButton;
class QToolButton;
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

// The field keeps its selection when the keys or the mouse leave it, as
// the desktop's own text fields do: Qt clears it, and a screen reader then
// says "Text unselected." for nothing the user did. Tab back in finds the
// selection as it was; while the field is left it shows in a muted tint.
void keepsSelectionWhenLeft(QLineEdit& field);

// The button's menu (set before or after) opens under it once the button
// is clicked, by Space let go as by the mouse; held down, it opens as a
// tool button's menu does. A menu opened while Space was still down made a
// screen reader leave its first entry for the window.
void opensMenuOnClick(QToolButton& button);
// The same for a push button's menu (set before), which opens only so.
void opensMenuOnClick(QPushButton& button);

}  // namespace velbro::ui
