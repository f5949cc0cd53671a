// The value fonts of the Quick Extract panel: monospaced at the body and
// callout sizes. GUI thread (they read the application font).
#pragma once

#include "app/ui/Style.h"

#include <QFontDatabase>

namespace velbro::quick {

inline QFont monospaced(const QFont& size) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(size.pointSizeF());
  return font;
}
inline QFont valueFont() { return monospaced(ui::Fonts::body()); }
inline QFont valueSmallFont() { return monospaced(ui::Fonts::callout()); }

}  // namespace velbro::quick
