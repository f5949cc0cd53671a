// Assembles the text of one PDF page from the words the PDF library found on
// it, as a physical layout: the words of the whole page are grouped into
// lines by their baselines (a table row across several columns is one line),
// each line reads left to right, the top line comes first, and lines are
// joined with one line feed. Between two words of a line goes one space where
// one was printed, nothing where the words touch, and a run of at least two
// spaces, growing with the gap, across a wide gap, so that a column break
// reads as two or more spaces. No-break spaces become spaces, and the Latin
// ligatures U+FB00 to U+FB06 their letters (ff, fi, fl, ffi, ffl, st, st),
// each letter with an even share of the ligature's box. The page reads
// in the direction most of its characters run; a word running across that
// direction (a vertical stamp) stands on a line of its own.
//
// Every UTF-16 unit keeps the box of the glyph it came from, converted to
// page points (see PageText). buildPageText is a pure function; any thread.
#pragma once

#include "DocumentKit/PageGeometry.h"
#include "DocumentKit/PageText.h"
#include "VelbroCore/DocumentText.h"

#include <string>
#include <vector>

namespace velbro {

// One word as the PDF library reports it, in device space: points on the
// page as displayed (its rotation applied), origin at the top left, y
// growing downwards. Rect x and y are the top-left corner.
struct WordBox {
  std::u16string text;
  // One box per code point of text, in reading order. A missing or all-zero
  // box stands for "unknown" and takes the word's box.
  std::vector<Rect> glyphs;
  // Reading direction on the displayed page: 0 left to right, 1 top to
  // bottom, 2 right to left (upside down), 3 bottom to top.
  int rotation = 0;
  // The library saw a space (or a space-wide gap) after this word.
  bool spaceAfter = false;
};

PageText buildPageText(const std::vector<WordBox>& words, const PageGeometry& page);

}  // namespace velbro
