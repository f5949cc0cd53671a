// Small text labels in one font and colour: notes, captions, problem lines.
// Plain text (never read as rich text), wrapping. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

namespace velbro::ui {

// Given secondaryText(), the label keeps the secondary colour of whatever
// palette it inherits (useSecondaryText()); any other colour is fixed.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color);
// A note under a setting: the callout font in the secondary colour.
QLabel* note(const QString& text);

}  // namespace velbro::ui
