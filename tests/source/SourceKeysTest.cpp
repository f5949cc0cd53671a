/*
 * Checks the key map shared by both viewers and the stepping over text behind it. sourcekeys::read
 * turns a key press and its modifiers into a Command: a move with a unit, a direction and whether
 * it extends the selection, or select all, copy, menu, or nothing. sourcekeys::step then takes
 * such a move and an offset into UTF-16 text and gives the new offset.
 */
#include "app/source/SourceKeys.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace velbro {
namespace {

using sourcekeys::Command;
using sourcekeys::Unit;
using Kind = Command::Kind;

// Builds a bare KeyPress event with no widget behind it, so only the mapping itself is under test.
Command read(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QKeyEvent event(QEvent::KeyPress, key, modifiers);
  return sourcekeys::read(event);
}

TEST(SourceKeys, OneMapForBothViewers) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    Command command;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
  // A case with an empty command stands for a key that must map to no command, such as F10 without
  // Shift or a plain letter.
  const Case cases[] = {
      {Qt::Key_Right, none, {Kind::move, Unit::character, true, false}},
      {Qt::Key_Left, shift, {Kind::move, Unit::character, false, true}},
      {Qt::Key_Right, ctrl, {Kind::move, Unit::word, true, false}},
      {Qt::Key_Left, ctrl | shift, {Kind::move, Unit::word, false, true}},
      {Qt::Key_Down, none, {Kind::move, Unit::line, true, false}},
      {Qt::Key_Up, shift, {Kind::move, Unit::line, false, true}},
      {Qt::Key_Home, none, {Kind::move, Unit::lineEdge, false, false}},
      {Qt::Key_End, shift, {Kind::move, Unit::lineEdge, true, true}},
      {Qt::Key_PageDown, none, {Kind::move, Unit::page, true, false}},
      {Qt::Key_PageUp, shift, {Kind::move, Unit::page, false, true}},
      {Qt::Key_End, ctrl, {Kind::move, Unit::document, true, false}},
      {Qt::Key_Home, ctrl | shift, {Kind::move, Unit::document, false, true}},
      {Qt::Key_A, ctrl, {Kind::selectAll}},
      {Qt::Key_C, ctrl, {Kind::copy}},
      {Qt::Key_Menu, none, {Kind::menu}},
      {Qt::Key_F10, shift, {Kind::menu}},
      {Qt::Key_F10, none, {}},
      {Qt::Key_Tab, none, {}},
      {Qt::Key_A, none, {}},
  };
  for (const Case& c : cases) {
    // Keys are traced in hex with the modifier flags as an integer, so a failing row can be found
    // in the table.
    SCOPED_TRACE(::testing::Message() << "key " << std::hex << c.key << " modifiers " << c.modifiers.toInt());
    const Command got = read(c.key, c.modifiers);
    EXPECT_EQ(got.kind, c.command.kind);
    // Unit, direction and extend are compared only for move commands.
    if (c.command.kind != Kind::move) continue;
    EXPECT_EQ(got.unit, c.command.unit);
    EXPECT_EQ(got.forward, c.command.forward);
    EXPECT_EQ(got.extend, c.command.extend);
  }
  // The keypad's arrows are the arrows.
  EXPECT_EQ(read(Qt::Key_Right, Qt::KeypadModifier).unit, Unit::character);
}

TEST(SourceKeys, StepsOverTheText) {
  // "é" as e and a combining accent, "𝄞" a surrogate pair.
  const std::u16string text = u"Total 1.234,50\nRe\u0301f \U0001D11E x";
  struct Case {
    Unit unit;
    bool forward, extend;
    std::size_t from, to;
  };
  // Offsets are UTF-16 units. Newline 14, "R" 15, "e" 16, accent 17, "f" 18, space 19, the pair
  // 20–21, "x" 23, size 24. So a word step back from 15 lands on 6, the start of "1.234,50".
  const Case cases[] = {
      {Unit::character, true, false, 0, 1},
      {Unit::character, false, false, 0, 0},
      {Unit::character, true, false, 16, 18},   // over e and its accent
      {Unit::character, false, false, 18, 16},
      {Unit::character, true, false, 20, 22},   // a surrogate pair is one step
      {Unit::character, false, false, 22, 20},
      {Unit::character, true, false, text.size(), text.size()},
      {Unit::word, true, false, 0, 5},           // to the word's end
      {Unit::word, true, true, 5, 14},           // "1.234,50" is one word
      {Unit::word, true, false, 14, 19},         // on to the next line's word
      {Unit::word, false, false, 15, 6},
      {Unit::lineEdge, true, false, 3, 14},
      {Unit::lineEdge, false, false, 17, 15},
      {Unit::lineEdge, false, false, 3, 0},
      {Unit::lineEdge, true, false, 17, text.size()},
      {Unit::document, true, false, 3, text.size()},
      {Unit::document, false, true, 17, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "unit " << static_cast<int>(c.unit) << " from " << c.from);
    const auto to = sourcekeys::step(text, c.from, {Kind::move, c.unit, c.forward, c.extend});
    // Stops the case before an empty result is dereferenced.
    ASSERT_TRUE(to);
    EXPECT_EQ(*to, c.to);
  }
  // step gives no offset for line or page units, forward or back.
  EXPECT_FALSE(sourcekeys::step(text, 3, {Kind::move, Unit::line, true, false}));
  EXPECT_FALSE(sourcekeys::step(text, 3, {Kind::move, Unit::page, false, false}));
}

}  // namespace
}  // namespace velbro
