// The row removals and insertions that turn one list of rows into another,
// both in the same order: a list model updated this way keeps its
// selection, its scroll position and the rows that stayed, where a reset
// would lay every row out again.
//
// Plain function; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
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

// Past this many runs of rows removed or inserted, each of which moves the
// rows after it, a reset costs less.
inline constexpr std::size_t kMaxRowRuns = 64;

// `before` and `after` ascend by `less`; equal keys name the same row. None
// past kMaxRowRuns.
template <class Key, class Less = std::less<>>
std::optional<std::vector<RowEdit>> rowEdits(std::span<const Key> before, std::span<const Key> after,
                                             Less less = {}) {
  std::vector<RowEdit> edits;
  std::size_t runs = 0;
  const auto add = [&](RowEdit::Kind kind, std::size_t row, std::size_t from) {
    const bool joins = !edits.empty() && edits.back().kind == kind &&
                       (kind == RowEdit::Kind::remove || edits.back().from + edits.back().count == from);
    if (!joins) {
      edits.push_back({kind, row, from, 0});
      if (kind != RowEdit::Kind::keep) ++runs;
    }
    ++edits.back().count;
  };
  std::size_t b = 0, a = 0, row = 0;
  while (b < before.size() || a < after.size()) {
    if (a == after.size() || (b < before.size() && less(before[b], after[a]))) {
      add(RowEdit::Kind::remove, row, a);
      if (runs > kMaxRowRuns) return std::nullopt;
      ++b;
    } else if (b == before.size() || less(after[a], before[b])) {
      add(RowEdit::Kind::insert, row, a);
      if (runs > kMaxRowRuns) return std::nullopt;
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

// The rows of a remove edit taken out of one of a model's lists.
template <class T>
void eraseRun(std::vector<T>& rows, const RowEdit& edit) {
  const auto first = rows.begin() + static_cast<std::ptrdiff_t>(edit.row);
  rows.erase(first, first + static_cast<std::ptrdiff_t>(edit.count));
}

// The rows of an insert edit put into one of a model's lists, from the list
// the edits lead to.
template <class T>
void insertRun(std::vector<T>& rows, const RowEdit& edit, const std::vector<T>& after) {
  const auto from = after.begin() + static_cast<std::ptrdiff_t>(edit.from);
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(edit.row), from, from + static_cast<std::ptrdiff_t>(edit.count));
}

}  // namespace velbro
