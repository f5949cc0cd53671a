// How assistive technology reads the PDF source view: read-only multi-line
// text (the pages' readable text) with the keyboard's caret and selection,
// pieces at any offset (ui::PiecedText), the place of each character on the
// screen and the one under a point. A reader may move the caret and select
// as the keys do. GUI thread only.
#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;

namespace velbro {

// The accessibility factory for PdfSourceView; nothing for other objects.
QAccessibleInterface* accessiblePdfSourceView(const QString& className, QObject* object);

}  // namespace velbro
