// Pieces of a line that several readers of candidates look at: its monetary
// amounts apart from a tax line's base, where a label starts and the words
// before it in its column, and the lines with text next to it. Pure
// functions; any thread.
#pragma once

#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/Lines.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Decimal.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velbro::LineParts {

// How far around a label or a date the words that qualify it are looked for.
constexpr std::size_t kRateReach = 40;

// The monetary amounts of a line from a UTF-16 offset on, without the tax
// bases of a tax label's line; the largest base seen, when there is one.
struct LineAmounts {
  std::vector<const AmountParser::Match*> amounts;
  std::optional<Decimal> base;
  std::vector<const AmountParser::Match*> bases;
};
LineAmounts monetaryAmounts(const LineScan& scan, std::size_t from, bool taxLine);

// UTF-16 offset where the hit's label starts in its line.
std::size_t labelStart(const LineScan& scan, const LabelScanner::LabelHit& hit);

// The words before a label in its column, near it.
std::u16string_view columnPrefix(const LineScan& scan, const LabelScanner::LabelHit& hit);

// The header row above a line: the nearest line with text, at most two up
// and in the same section.
const Line* previousNonEmpty(std::span<const Line> lines, std::size_t index);

// The next line holding text, at most two lines down and in the same section.
const Line* nextNonEmpty(std::span<const Line> lines, std::size_t index, const Line& line);

// Whether the next line with text prints another tax rate than the line at
// `index` does, with an amount: the two are rows of a table by rate, whatever
// cells recognition dropped from the next ("A19%  3,82  0,73  4,55" over
// "B7%  0,75  11,40").
bool rateRowFollows(std::span<const Line> lines, std::size_t index);

}  // namespace velbro::LineParts
