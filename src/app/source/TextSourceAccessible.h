// How assistive technology reads the text viewer: read-only multi-line
// text with the caret and the selection, in the pieces the PDF view gives
// (ui::PiecedText: a word is a run of characters that are not white space,
// so a value is one), lines as they are laid out on the screen, the place
// of each character and the one under a point. GUI thread only.
#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

namespace velbro {

// The accessibility factory for the text of a TextSourceView; nothing for
// other objects.
QAccessibleInterface* accessibleTextSource(const QString& className, QObject* object);

}  // namespace velbro
