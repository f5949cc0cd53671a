// A button's keyboard shortcut that acts on the key. Qt's own button
// shortcut runs an animated click: the action waits for the pressed look
// (about a tenth of a second). GUI thread only.
#pragma once

class QAbstractButton;
class QKeySequence;

namespace velbro::ui {

// Gives `button` the shortcut `keys` (none for an empty sequence). The key
// clicks the button at once; the pressed look is shown after the action,
// while the button still exists, and delays nothing. An ambiguous key only
// moves the focus, as Qt's own button shortcut does.
void setButtonShortcut(QAbstractButton& button, const QKeySequence& keys);

}  // namespace velbro::ui
