// Text for assistive technologies: the pieces of a text a reader asks for
// (Qt's own answer for a word or sentence at the end of a text never
// returns), and every line edit's interface built on them. GUI thread only.
#pragma once

#include <QAccessible>
#include <QString>

#include <utility>

namespace velbro::ui {

// A text interface that answers, for any offset, the character, word (or
// the white space between words), line with its line feed (sentences and
// paragraphs are lines too), or all of its readable text there, before it
// or after it. Pieces tile the text, so the one before or after is the
// piece at the neighbouring offset. At the text's end no character stands
// (the one before it is the last); any other piece there is the last one.
// Without such a piece: empty, and -1 for both places. It gives no
// attributes, in one run over the whole text; offset -2 is the caret, as
// Qt's bridges ask for it.
class PiecedText : public QAccessibleTextInterface {
 public:
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override;
  QString attributes(int offset, int* start, int* end) const override;

 protected:
  // All of the text a reader may have.
  virtual QString readableText() const = 0;
  // The line holding an offset of the text (short of its end), [start, end)
  // with what ends it; a line ends after each line feed unless the view
  // lays lines out itself (wrapping them).
  virtual std::pair<int, int> lineAt(const QString& text, int offset) const;

 private:
  QString piece(int offset, QAccessible::TextBoundaryType type, int step, int* start, int* end) const;
};

// From now on every line edit (those inside pickers, spin boxes and file
// dialogs included) answers assistive technologies through an interface
// that answers every piece; a password field gives only what it shows.
// While assistive technology listens, a line edit taking the keys handles
// its focus-in (moving or selecting its caret) after Qt told of the focus.
// Once, at application start (after the application is made), before line
// edits are read.
void installAccessibleLineEdits();

}  // namespace velbro::ui
