// Roles and names for assistive technologies that Qt's own interfaces do
// not give: a notification that is spoken when it appears, windows that are
// announced as dialogs, pickers named by their label, groups named by what
// they hold, exclusive choices and plain stacks of pages.
//
// Each call marks the widget; the interface Qt hands to assistive
// technologies for it is then this file's (an interface Qt had already made
// for the widget is replaced). GUI thread only.
#pragma once

#include <QAccessible>
#include <QString>

class QAbstractButton;
class QComboBox;
class QWidget;

namespace velbro::ui {

// The widget has the notification role, named by its accessible name (else
// a label's text): what a screen reader speaks when an announcement comes
// from it. Hidden, it is invisible to them, as any hidden widget.
void announcesAsNotification(QWidget& widget);

// As announcesAsNotification, for a widget that shows nothing (a window's
// voice): to assistive technology it stands apart from the window's
// content, so a reader says what it tells alone, not the dialog around it.
void speaksApart(QWidget& widget);

// A window with the given role (a dialog) instead of a plain filler.
void setWindowRole(QWidget& window, QAccessible::Role role);

// The picker is named `label`; its chosen entry (without one, its
// placeholder) is its value and its description.
void nameByLabel(QComboBox& picker, const QString& label);

// A group of controls named `name` (a flow's settings, a document's
// review): a reader says the name as the keys enter it.
void nameGroup(QWidget& group, const QString& name);

// A checkable button that is one of an exclusive set (a segment of a
// segmented control): a radio button, named by its text, checked while
// chosen.
void readsAsChoice(QAbstractButton& button);

// From now on a stack of pages (QStackedWidget) is a plain client area to
// assistive technology: Orca named each one it entered "layered pane".
// Once, at application start.
void installPlainStacks();

}  // namespace velbro::ui
