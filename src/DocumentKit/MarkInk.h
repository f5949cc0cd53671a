// The ink of a line read again as the witness that recognition dropped no
// mark from a letter it read plain: "u" for a printed "ü", "s" for "ş", "I"
// for "İ". A mark is ink of its own above a small letter's x-height or a
// capital's height (ä ö ü ğ â é è î û, Ä Ö Ü İ), or below the baseline (ç
// ş Ç Ş), in the letter's own columns. Internal to DocumentKit; pure.
#pragma once

#include <optional>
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

enum class Verdict { unsure, plain, marked, asRead, umlaut };

// The image's paper and its ink: the grey below which half its pixels lie,
// and a hundredth of them. Nothing where the two are too close to tell ink
// from paper, or the image holds no pixels.
struct Levels {
  int paper = 255;
  int dark = 0;
};
std::optional<Levels> levels(const GrayImage& image);

// The middle of the values (of the two middle ones, their mean); the
// values must not be empty.
double median(std::vector<double> values);

// One verdict per letter, in the line's reading order. Plain: a letter with
// no marked form in German, Turkish or the French that German names borrow
// (a digit, "b", "k", "ß"), or one that has one where the ink shows none of its
// marks ("u" with nothing above it; "i" with its dot and nothing beside).
// Marked: the ink shows something where a mark of the letter read plain
// would stand (an "i" without its dot as well); it may be a neighbour's
// stroke. Unsure: a letter read with a mark but not as read (below), an "i" with ink beside its
// dot (an "î", or the hook of the "f" before it; ink on its left alone,
// parted from the dot, after an f, r or t is that letter's), and wherever the ink
// cannot place the letter: too few short letters near it to place the
// baseline and x-height by (within ten x-heights, else twenty, where ink
// over the letter leaves it unsure rather than marked; in a line of capitals with no small letter
// near, four capitals level on their baseline place it, the x-height
// taken as their height), or too few capitals for a capital, a box of
// the wrong width, over a neighbour's or without ink, a band off the
// image, too little contrast. A letter's columns are its own ink's where
// its word's ink parts into one run of columns per letter or digit, each
// as wide as such a letter is (a stem's for i, l, j, I, 1, in the middle
// of the x-height, clear of serifs; either for f, r, t, J); an "i"'s are
// its stem's. Else its box's. Either shrunk a tenth on each side, but an
// "i"'s.
// As read: a letter read with its mark whose ink is that mark's shape and no
// other's, all of it apart from the neighbours' ink: two dots apart and level over an
// "ä ö ü Ä Ö Ü" (no circumflex, acute or ring), one dot over an "İ", nothing
// over a "ı", a breve's cup over a "ğ", a tail hanging from the foot of a
// "ş ç Ş Ç" with nothing above. A mark set so close that it reaches the
// row next above the letter's top is whole where nothing below it joins it
// to the letter. Never in print whose x-height is under
// twelve pixels, nor for the marks of other letters ("é", "â").
// Umlaut: a letter read with a circumflex ("â ô û") whose ink is an
// umlaut's two dots, as "as read" asks of "ä ö ü": recognition often reads
// a German umlaut so.
std::vector<Verdict> read(const GrayImage& image, const std::vector<Letter>& letters);

}  // namespace velbro::MarkInk
