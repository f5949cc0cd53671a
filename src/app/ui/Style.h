// Colours and text styles shared by every window. Pure values; GUI thread
// for the fonts (they read the application font).
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPen>

#include <functional>

class QWidget;

namespace velbro::ui {

namespace Colors {
// The accent colour.
inline QColor velbroBlue() { return QColor(0x1F, 0x5F, 0xD6); }
// Fixed system colours, the same in light and dark appearance.
inline QColor green() { return QColor(0x34, 0xC7, 0x59); }
inline QColor orange() { return QColor(0xFF, 0x95, 0x00); }
inline QColor red() { return QColor(0xFF, 0x3B, 0x30); }
inline QColor indigo() { return QColor(0x58, 0x56, 0xD6); }
// Fills behind controls and key caps: grey at low opacity, so they read on
// either appearance.
inline QColor quaternaryFill() { return QColor(128, 128, 128, 28); }
inline QColor tertiaryFill() { return QColor(128, 128, 128, 46); }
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

// The secondary text colour (dimmed window text) of a palette: the palette
// of the widget painting, at paint time. A widget that shows it keeps it
// with useSecondaryText(); there is deliberately no form without a palette,
// as the application's palette is not the window's.
QColor secondaryText(const QPalette& palette);

// Runs `apply` with the palette the widget inherits (its parent's, else the
// application's) now and whenever that palette changes or the widget moves
// to another parent: how a widget keeps a colour, icon tint or fill made
// from the window's appearance. The widget owns what this installs.
void followInheritedPalette(QWidget& widget, std::function<void(const QPalette&)> apply);

// Gives the widget's `role` the secondary text colour of the palette it
// inherits (its parent's, else the application's), and keeps it so when that
// palette changes (the window's appearance) or the widget moves to another
// parent. The widget owns what this installs.
void useSecondaryText(QWidget& widget, QPalette::ColorRole role = QPalette::WindowText);

// WCAG's contrast ratio of two colours (1 to 21); a translucent foreground
// counts as blended over the background.
double contrastRatio(const QColor& foreground, const QColor& background);
// `colour` (a fixed one: red, orange, the accent) moved towards black or
// white, whichever reads better there, until it reads on `background` at
// 4.5:1; unchanged when it already does.
QColor readableOn(const QColor& colour, const QColor& background);
// The same to `ratio`: 3:1 sets a mark, an outline or a control's edge off
// from what it is drawn on.
QColor standingOutOn(const QColor& colour, const QColor& background, double ratio);
// The same on the palette's window.
QColor readableOn(const QColor& colour, const QPalette& palette);
// What the widget is drawn on: the fill of its nearest ancestor (itself
// included) that fills its background, a translucent fill over what lies
// under it.
QColor shownBackground(const QWidget& widget);
// `top`, a translucent colour, as shown over `under`.
QColor shownOver(const QColor& top, const QColor& under);
// Gives the widget's text (WindowText and Text) `colour`, made readable on
// what it is drawn on, and keeps it so as the palette it inherits changes.
void useTextColour(QWidget& widget, const QColor& colour);
// Gives a button's text (ButtonText) `colour`, made readable on the
// button's face, and keeps it so as the palette it inherits changes.
void useButtonTextColour(QWidget& button, const QColor& colour);

// `text` dimmed to `alpha` for a secondary line, less dimmed where that does
// not read at 4.5:1 on `ground` (on a selection).
QColor dimmedOn(const QColor& text, const QColor& ground, double alpha = 0.6);
// Gives a text drawn by a list row's own widget the colour it takes in the
// row: on the selection, the selection's text colour made to read there;
// elsewhere the window text of `from`, dimmed when `secondary`. Sets both
// WindowText and Text (a label over a list's viewport draws with Text).
void useRowTextColour(QWidget& text, const QPalette& from, bool selected, bool secondary);

// The palette with its placeholder and selection texts made readable: the
// placeholder at 4.5:1 on the window and on fields, the selection's text at
// 4.5:1 on the selection (which darkens, keeping its hue, where it must).
QPalette readablePalette(QPalette palette);
// The light and dark appearances' palettes, readable.
QPalette lightPalette();
QPalette darkPalette();
// Sets a window's palette (its appearance). Menus, dialogs and other
// windows opened over it take that palette too, and keep following it:
// Qt otherwise gives a window of its own the application's palette.
void setWindowPalette(QWidget& window, const QPalette& palette);

// The colour of a focus ring: the selection's colour, lightened or darkened
// until it stands at 3:1 from the window.
QColor focusColour(const QPalette& palette);

// Sets the application's style: the desktop's, with the outline of an
// unchecked check box or radio button set off from the window at 3:1 in
// either appearance (the style draws it a shade off the window's colour),
// and a ring in focusColour() around buttons and fields with the keys.
void installStyle();

// Whether the desktop asks for reduced motion: its interface effects are
// off (the GTK desktops' "enable animations" setting reaches Qt so).
bool reduceMotion();

// Paints a rounded rectangle over the whole widget, inset by half the pen's
// width (no pen: Qt::NoPen), from paintEvent() before the widget's own
// content. Painted, not a style sheet: a style sheet fixes the colours of
// the appearance it was polished in.
void paintRoundedFill(QWidget& widget, qreal radius, const QColor& fill, const QPen& pen);
void paintRoundedFill(QWidget& widget, qreal radius, const QColor& fill);

}  // namespace velbro::ui
