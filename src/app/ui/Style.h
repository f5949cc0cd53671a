// Colours and text styles shared by every window. Pure values; GUI thread
// for the fonts (they read the application font).
#pragma once

#include <QColor>
#include <QFont>

namespace velbro::ui {

namespace Colors {
// The accent colour.
inline QColor velbroBlue() { return QColor(0x1F, 0x5F, 0xD6); }
// Fixed system colours, the same in light and dark appearance.
inline QColor green() { return QColor(0x34, 0xC7, 0x59); }
inline QColor orange() { return QColor(0xFF, 0x95, 0x00); }
inline QColor red() { return QColor(0xFF, 0x3B, 0x30); }
inline QColor indigo() { return QColor(0x58, 0x56, 0xD6); }
}  // namespace Colors

namespace Fonts {
QFont body();
QFont callout();
QFont caption();
QFont monospacedCaption();
QFont headline();
QFont title();
// Extracted values: monospaced, at the body and the callout size.
QFont value();
QFont valueSmall();
// The smallest text (counts beside rows).
QFont caption2();
}  // namespace Fonts

// The palette's secondary text colour (dimmed window text).
QColor secondaryText();

}  // namespace velbro::ui
