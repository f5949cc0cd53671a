// The row removals and insertions that turn one list of rows into another,
// both in the same order: a list model updated this way keeps its
// selection, its scroll position and the rows that stayed, where a reset
// would lay every row out again.
//
// Plain function; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace velbro {

struct RowEdit {
  // remove: `count` rows at `row`; insert: `after[from, from + count)` at
  // `row`; keep: rows at `row` stay, as `after[from, from + count)`. Rows
  // count in the list as the edits before this one left it.
  enum class Kind { remove, insert, keep };
  Kind kind;
  std::size_t row;
  std::size_t from;
  std::size_t count;
};

// `before` and `after` ascend by `less`; equal keys name the same row.
template <class Key, class Less = std::less<>>
std::vector<RowEdit> rowEdits(std::span<const Key> before, std::span<const Key> after, Less less = {}) {
  std::vector<RowEdit> edits;
  const auto add = [&edits](RowEdit::Kind kind, std::size_t row, std::size_t from) {
    RowEdit& last = edits.empty() ? edits.emplace_back(RowEdit{kind, row, from, 0}) : edits.back();
    if (last.kind != kind || (kind != RowEdit::Kind::remove && last.from + last.count != from)) {
      edits.push_back({kind, row, from, 0});
    }
    ++edits.back().count;
  };
  std::size_t b = 0, a = 0, row = 0;
  while (b < before.size() || a < after.size()) {
    if (a == after.size() || (b < before.size() && less(before[b], after[a]))) {
      add(RowEdit::Kind::remove, row, a);
      ++b;
    } else if (b == before.size() || less(after[a], before[b])) {
      add(RowEdit::Kind::insert, row, a);
      ++a;
      ++row;
    } else {
      add(RowEdit::Kind::keep, row, a);
      ++a;
      ++b;
      ++row;
    }
  }
  return edits;
}

}  // namespace velbro
