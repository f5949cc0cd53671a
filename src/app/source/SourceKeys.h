// The keys of the source viewers, one map for the PDF and the text view, as
// a read-only text view takes them: the caret moves by characters (Left,
// Right), by words (Ctrl+Left, Ctrl+Right; a word is a run of characters
// that are not white space, so a value token such as "1.234,56" is one
// step), by lines (Up, Down), to its line's start or end (Home, End), by a
// view's height (Page Up, Page Down) and to the text's start or end
// (Ctrl+Home, Ctrl+End); Shift with any of them selects. Ctrl+A selects all,
// Ctrl+C copies, and the Menu key or Shift+F10 opens the pick menu at the
// caret. The keys follow the platform's bindings (QKeySequence).
//
// Pure; read() on the GUI thread (it reads the platform theme's bindings).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

class QKeyEvent;

namespace velbro::sourcekeys {

enum class Unit { character, word, line, lineEdge, page, document };

struct Command {
  enum class Kind { none, move, selectAll, copy, menu };
  Kind kind = Kind::none;
  Unit unit = Unit::character;
  bool forward = false;  // towards the text's end
  bool extend = false;   // a move that selects
};

// What a key does in a source viewer; none for a key it leaves alone.
Command read(const QKeyEvent& event);

// Where a move by characters, by words, to a line's edge or to the text's
// edge takes the caret at `from` in a text (UTF-16 offsets; lines end at
// line feeds; a character is a surrogate pair, or a unit with the marks
// that follow it). A word move goes back to a word's start and on to a
// word's end, as the desktop's text fields do, and a screen reader speaks
// the word passed over. None for moves that need the text's layout (lines,
// pages).
std::optional<std::size_t> step(std::u16string_view text, std::size_t from, const Command& command);

}  // namespace velbro::sourcekeys
