// Plain text from the HTML body of an e-mail.
//
// A single forward scan, not a parser: no tree is built, nesting is not
// tracked and attributes are never read. Block tags (p, div, br, tr, li,
// headings, tables, lists, ...) start new lines, table cells of one row
// stay on one line separated by two spaces, the contents of script, style,
// head and title are dropped, comments vanish and the common character
// references are decoded. Source line breaks become spaces; runs of three or
// more spaces or tabs shrink to two; lines are trimmed and at most one empty
// line separates two texts. A "<" that no ">" follows is kept as text.
//
// Both functions are pure and may run on any thread at the same time; the
// constant tables are built once and then only read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velbro {

class HTMLText {
 public:
  HTMLText() = delete;

  // Never fails; empty input gives empty text.
  static std::u16string toText(std::u16string_view html);
  // The text of a character reference, given what stands between "&" and
  // ";" ("amp", "#8364", "#x20AC"); nothing for an unknown or invalid one.
  // Reference 160 and "nbsp" give a plain space.
  static std::optional<std::u16string> decodeEntity(std::u16string_view name);
};

}  // namespace velbro
