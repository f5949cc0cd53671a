// The ink of a line read again as the witness that recognition dropped no
// mark from a letter it read plain: "u" for a printed "ü", "s" for "ş", "I"
// for "İ". A mark is ink of its own above a small letter's x-height or a
// capital's height (ä ö ü ğ â é è î û, Ä Ö Ü İ), or below the baseline (ç
// ş Ç Ş), in the letter's own columns. Internal to DocumentKit; pure.
#pragma once

#include <string>
#include <vector>

#include "DocumentKit/GrayImage.h"

namespace velbro::MarkInk {

// One character of the line as recognition read it, with its box in the
// image's pixels (origin at the top left, right and bottom one past).
struct Letter {
  std::u16string text;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  // The columns of its word's box; letters of one word share them.
  int wordLeft = 0;
  int wordRight = 0;
};

// One flag per letter, in the line's reading order: true for a letter with
// no marked form in German, Turkish or the French that German names borrow
// (a digit, "b", "k"), and for one that has one where the ink shows none of
// its marks ("u" with nothing above it; "i" with its dot and nothing wider).
// False for a letter read with a mark, and wherever the ink cannot tell:
// ink in the band, too few letters to place the line's x-height and
// baseline, a line too tilted, a box that overlaps a neighbour or holds no
// ink, a band off the image, too little contrast. A letter's columns are
// its own ink's where the word's ink parts into as many runs of columns as
// it has letters and digits, each within its letter's box; else its box's,
// shrunk a little.
std::vector<bool> plainLetters(const GrayImage& image, const std::vector<Letter>& letters);

}  // namespace velbro::MarkInk
