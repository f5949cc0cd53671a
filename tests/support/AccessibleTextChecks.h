// What a screen reader asks of a text interface, asked at chosen offsets
// and at the text's last character and end. GUI thread only.
#pragma once

#include <QAccessible>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace velbro::test {

// At each offset (and count - 1 and count), for every boundary: the piece at
// it is a non-empty run of the text holding the offset (at the end, where
// the caret stands after the last character, no character stands and the
// one before is the last), and the pieces before and after adjoin it.
inline void expectPiecesTile(QAccessibleTextInterface& text, std::initializer_list<int> offsets) {
  const int count = text.characterCount();
  const QString all = text.text(0, count);
  std::vector<int> at(offsets);
  at.push_back(count - 1);
  at.push_back(count);
  for (const int offset : at) {
    for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                            QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary}) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << " of " << count << ", boundary " << type);
      int start = -2, end = -2;
      const QString piece = text.textAtOffset(offset, type, &start, &end);
      if (type == QAccessible::CharBoundary && offset == count) {
        EXPECT_TRUE(piece.isEmpty());
        EXPECT_EQ(text.textBeforeOffset(offset, type, &start, &end), all.right(1));
        continue;
      }
      ASSERT_FALSE(piece.isEmpty());
      EXPECT_LE(start, std::min(offset, count - 1));
      EXPECT_GT(end, std::min(offset, count - 1));
      EXPECT_EQ(piece, all.mid(start, end - start));
      int beforeStart = -2, beforeEnd = -2, afterStart = -2, afterEnd = -2;
      const QString before = text.textBeforeOffset(offset, type, &beforeStart, &beforeEnd);
      const QString after = text.textAfterOffset(offset, type, &afterStart, &afterEnd);
      if (start > 0) EXPECT_EQ(beforeEnd, start);
      else EXPECT_TRUE(before.isEmpty());
      if (end < count) EXPECT_EQ(afterStart, end);
      else EXPECT_TRUE(after.isEmpty());
    }
  }
}

}  // namespace velbro::test
