// Small text labels in one font and colour: notes, captions, problem lines.
// Plain text (never read as rich text), wrapping. Their colours follow the
// palette of the window they are shown in. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFontMetrics;
class QLabel;

namespace velbro::ui {

// In the window's text colour.
QLabel* textLabel(const QString& text, const QFont& font);
// In a fixed colour (red for problems, orange), made readable on the window.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color);
// In the secondary text colour.
QLabel* secondaryTextLabel(const QString& text, const QFont& font);
// A note under a setting: the callout font in the secondary colour.
QLabel* note(const QString& text);
// One line that gives way to its neighbours: where the text does not fit, its
// middle gives way to an ellipsis (a file name keeps its start and its
// extension), or its end with Qt::ElideRight. The label's text, and so its
// accessible name, stay whole.
QLabel* oneLineLabel(const QString& text, const QFont& font, Qt::TextElideMode elide = Qt::ElideMiddle);
// The text as oneLineLabel() shows it in `width` pixels.
QString shownInOneLine(const QLabel& label, int width);
// Wraps at word boundaries, as a word-wrapped label, and a word wider than a
// whole line (a long element path) gives its middle to an ellipsis rather
// than running past the edge. The label's text, and so its accessible name,
// stay whole; while a word is cut, the tooltip holds the whole text.
QLabel* wrappingLabel(const QString& text, const QFont& font);
// The text as wrappingLabel() shows it in lines `width` pixels wide.
QString shownWrapped(const QString& text, const QFontMetrics& metrics, int width);
// The mouse selects the label's text (for copying), from the moment it
// first comes over the label: a selectable label lays its text out as a
// whole document, which a screen of many labels pays for at every show.
void selectableByMouse(QLabel& label);

}  // namespace velbro::ui
