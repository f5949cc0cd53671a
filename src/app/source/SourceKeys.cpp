/*
 * Turns key events into caret commands and computes caret moves in UTF-16 text. read() checks the
 * context-menu keys first, then the platform's standard key sequences in table order, and the
 * first match wins. step() serves the moves that need only the text: characters, words, line edges
 * and document edges. Line and page moves return none, so the view resolves them with its layout.
 */
#include "app/source/SourceKeys.h"

#include "app/source/WordSteps.h"

#include <QChar>
#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>

namespace velbro::sourcekeys {
namespace {

using Kind = Command::Kind;

struct Binding {
  QKeySequence::StandardKey key;
  Command command;
};

constexpr Command move(Unit unit, bool forward, bool extend) { return {Kind::move, unit, forward, extend}; }

const Binding kBindings[] = {
    {QKeySequence::MoveToNextChar, move(Unit::character, true, false)},
    {QKeySequence::MoveToPreviousChar, move(Unit::character, false, false)},
    {QKeySequence::SelectNextChar, move(Unit::character, true, true)},
    {QKeySequence::SelectPreviousChar, move(Unit::character, false, true)},
    {QKeySequence::MoveToNextWord, move(Unit::word, true, false)},
    {QKeySequence::MoveToPreviousWord, move(Unit::word, false, false)},
    {QKeySequence::SelectNextWord, move(Unit::word, true, true)},
    {QKeySequence::SelectPreviousWord, move(Unit::word, false, true)},
    {QKeySequence::MoveToNextLine, move(Unit::line, true, false)},
    {QKeySequence::MoveToPreviousLine, move(Unit::line, false, false)},
    {QKeySequence::SelectNextLine, move(Unit::line, true, true)},
    {QKeySequence::SelectPreviousLine, move(Unit::line, false, true)},
    {QKeySequence::MoveToStartOfLine, move(Unit::lineEdge, false, false)},
    {QKeySequence::MoveToEndOfLine, move(Unit::lineEdge, true, false)},
    {QKeySequence::SelectStartOfLine, move(Unit::lineEdge, false, true)},
    {QKeySequence::SelectEndOfLine, move(Unit::lineEdge, true, true)},
    {QKeySequence::MoveToNextPage, move(Unit::page, true, false)},
    {QKeySequence::MoveToPreviousPage, move(Unit::page, false, false)},
    {QKeySequence::SelectNextPage, move(Unit::page, true, true)},
    {QKeySequence::SelectPreviousPage, move(Unit::page, false, true)},
    {QKeySequence::MoveToStartOfDocument, move(Unit::document, false, false)},
    {QKeySequence::MoveToEndOfDocument, move(Unit::document, true, false)},
    {QKeySequence::SelectStartOfDocument, move(Unit::document, false, true)},
    {QKeySequence::SelectEndOfDocument, move(Unit::document, true, true)},
    {QKeySequence::SelectAll, {Kind::selectAll}},
    {QKeySequence::Copy, {Kind::copy}},
};

bool mark(char16_t c) { return QChar::isMark(c); }
// The top six bits pick out surrogates; for example, 0xD83D & 0xFC00 is 0xD800.
bool high(char16_t c) { return (c & 0xFC00) == 0xD800; }
bool low(char16_t c) { return (c & 0xFC00) == 0xDC00; }

// A low surrogate joins only when a high one precedes it, and any following marks are taken along.
// In "e" + U+0301 + "x", a move from 0 goes to 2.
std::size_t nextCharacter(std::u16string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  ++at;
  if (at < text.size() && low(text[at]) && high(text[at - 1])) ++at;
  while (at < text.size() && mark(text[at])) ++at;
  return at;
}

// Steps back one unit, or over a surrogate pair, and keeps going while it lands on a mark. In "e"
// + U+0301 + "x", a move from 2 goes to 0.
std::size_t previousCharacter(std::u16string_view text, std::size_t at) {
  while (at > 0) {
    --at;
    if (at > 0 && low(text[at]) && high(text[at - 1])) --at;
    if (!mark(text[at])) break;
  }
  return at;
}

}  // namespace

Command read(const QKeyEvent& event) {
  // The keypad flag is removed so it does not stop Shift+F10 from matching exactly.
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  if (event.key() == Qt::Key_Menu || (event.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
    return {Kind::menu};
  }
  for (const Binding& b : kBindings) {
    if (event.matches(b.key)) return b.command;
  }
  return {};
}

std::optional<std::size_t> step(std::u16string_view text, std::size_t from, const Command& command) {
  // A caret past the end counts as being at the end.
  from = std::min(from, text.size());
  const bool forward = command.forward;
  switch (command.unit) {
    case Unit::character: return forward ? nextCharacter(text, from) : previousCharacter(text, from);
    case Unit::word: return forward ? wordsteps::nextEnd(text, from) : wordsteps::previousStart(text, from);
    case Unit::lineEdge:
      // find() gives npos when there is no line feed, and min() turns that into the text's end. In
      // "ab\ncd", a move from 1 goes to 2.
      if (forward) return std::min(text.find(u'\n', from), text.size());
      // Searching from from-1 keeps a caret at a line's start where it is. In "ab\ncd", both 4 and
      // 3 go to 3.
      return from == 0 ? 0 : text.rfind(u'\n', from - 1) + 1;  // npos + 1 is 0
    case Unit::document: return forward ? text.size() : 0;
    case Unit::line:
    case Unit::page: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace velbro::sourcekeys
