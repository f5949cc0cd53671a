// The ink of a number read again as the witness that its zeros and ones are
// digits: the letter O is wider and rounder than the digits and a sans
// serif I a bare stem, and recognition reads them among digits ("OO38030",
// "II38030") as a zero and a one with confidence; and of a word, that its
// g and q are not each other. Internal to DocumentKit;
// pure.
#pragma once

#include <vector>

#include "DocumentKit/GrayImage.h"
#include "DocumentKit/MarkInk.h"

namespace velbro::DigitInk {

// One flag per letter, in the line's reading order: a "0" whose ink is
// clearly wider than its word's other digits (but 0 and 1) and round, or a
// "1" whose ink is a bare stem beside theirs. Only where the word's ink
// parts into one run of columns per character and the word holds at least
// two such digits to measure by; elsewhere nothing is flagged.
std::vector<bool> likeLetters(const GrayImage& image, const std::vector<MarkInk::Letter>& letters);

// The same measure for a letter O read among digits: flagged where its ink
// is an O's, wide and round beside them, so that no zero was read as it.
std::vector<bool> roundLetters(const GrayImage& image, const std::vector<MarkInk::Letter>& letters);

// A zero read beside a letter whose ink is a digit's: no wider than the
// widest of its word's other digits (but 0 and 1), as tall as the tallest of
// them and not round, where an O or a D is a quarter wider and an o short.
// Only where the word holds two such digits to measure by.
std::vector<bool> digitZeros(const GrayImage& image, const std::vector<MarkInk::Letter>& letters);

// An S read among digits whose ink is unlike that of every 5 its word
// holds: wider, and its top round where a 5's top bar meets its stem
// square. Only where the word holds a 5 to measure by.
std::vector<bool> unlikeDigits(const GrayImage& image, const std::vector<MarkInk::Letter>& letters);

// A "g" whose ink below the baseline is a q's straight stem on the right of
// its columns, or a "q" whose ink there is a g's hook reaching back to their
// left: recognition reads the two as each other alike in every print of a
// name ("Algonguin" in the letterhead and the web address). Only where the
// word's ink parts into one run of columns per character and its small
// letters place its baseline and x-height.
std::vector<bool> unlikeTails(const GrayImage& image, const std::vector<MarkInk::Letter>& letters);

// A 2 whose ink is no Z's: its top round, its top row of ink starting a
// fifth of its width or more right of its upper part's leftmost ink where a
// Z's bar starts at its left end, and no wider than its word's other digits
// (but 0, 1 and 2), as a speck joined to its side would make it. Only where
// the word holds two such digits to measure by.
std::vector<bool> roundTops(const GrayImage& image, const std::vector<MarkInk::Letter>& letters);

}  // namespace velbro::DigitInk
