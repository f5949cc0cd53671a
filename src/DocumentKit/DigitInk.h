// The ink of a number read again as the witness that a zero is a zero: in
// every font we meet the letter O is a third wider than the digits, and
// recognition reads an O among digits ("OO38030") as a zero with
// confidence. Internal to DocumentKit; pure.
#pragma once

#include <vector>

#include "DocumentKit/GrayImage.h"
#include "DocumentKit/MarkInk.h"

namespace velbro::DigitInk {

// One flag per letter, in the line's reading order: a "0" whose ink is
// clearly wider than its word's other digits (not 1). Only where the word's
// ink parts into one run of columns per character and the word holds at
// least two such digits to measure by; elsewhere nothing is flagged.
std::vector<bool> widerThanDigits(const GrayImage& image, const std::vector<MarkInk::Letter>& letters);

}  // namespace velbro::DigitInk
