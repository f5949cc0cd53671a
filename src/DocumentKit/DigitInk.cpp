#include "DocumentKit/DigitInk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velbro::DigitInk {

namespace {

// Measured on scans of the fonts invoices are set in: an O's ink is a
// quarter wider than the widest other digit's and nearly as wide as high; a
// zero's at most a seventh wider (a bold one) and four fifths as wide as
// high. A sans serif I is a stem a sixth as wide as high; a one keeps at
// least its stem and a serif's hairline foot, a sixth and a quarter of a
// digit's width.
constexpr double kOWider = 1.18, kOAspect = 0.8, kIAspect = 0.16, kINarrower = 0.25;
// A small o stands at the x-height, two thirds of a digit's height or less;
// a zero reaches the digits' height, blur taking a pixel or two off.
constexpr double kZeroTall = 0.9;
// An S's top starts an eighth of its width or more right of its upper
// part's leftmost ink, clear of a 5's; fewer than 8 pixels across or down
// draw no shape to measure.
constexpr double kRoundTop = 0.12;
// A Z's bar starts at most an eighth of its width right of its upper part's
// leftmost ink, a scan's blur rounding its corner; a 2's top, drawn at 288
// dpi, mostly a fifth or more (small print scanned at 200 dpi may start
// closer, and is then not told from a Z).
constexpr double kRoundTwo = 0.2;
constexpr int kFewest = 8;
// Below the baseline a q is its stem alone, on the right of its columns,
// and a g's hook (or lower bowl) reaches back to their left: a q's tail
// starts at least half its width from its left side (a serif's foot reaches
// no farther), a g's within a quarter. The tail is looked at from a tenth
// of the x-height below the baseline, clear of the bowl's blurred foot, and
// must reach a fifth of it further down.
constexpr double kStemTail = 0.5, kHookTail = 0.25, kTailGap = 0.1, kTailDepth = 0.2;

// Each word of `letters` holding a letter `doubted` picks, whose ink parts
// into one run of columns per character: `measure(first, last, runs, top,
// bottom, threshold)` over its letters [first, last). boxesElse: where its
// ink does not so part, each character's box stands for its run.
template <typename Doubted, typename Measure>
void eachWord(const GrayImage& image, const std::vector<MarkInk::Letter>& letters, Doubted doubted, Measure measure,
              bool boxesElse = false) {
  if (std::none_of(letters.begin(), letters.end(), doubted)) return;
  const std::optional<MarkInk::Levels> light = MarkInk::levels(image);
  if (!light) return;
  // Ink: half way from paper to the darkest, so that blur's fringe, which
  // widens every character alike, does not join them.
  const int threshold = (light->paper + light->dark) / 2;

  for (std::size_t first = 0; first < letters.size();) {
    std::size_t last = first;
    while (last < letters.size() && letters[last].wordLeft == letters[first].wordLeft &&
           letters[last].wordRight == letters[first].wordRight) {
      ++last;
    }
    const MarkInk::Letter& w = letters[first];
    int top = image.height, bottom = 0;
    bool doubt = false, single = true;
    for (std::size_t j = first; j < last; ++j) {
      top = std::min(top, letters[j].top);
      bottom = std::max(bottom, letters[j].bottom);
      doubt = doubt || doubted(letters[j]);
      single = single && letters[j].text.size() == 1;
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height);
    const int left = std::max(w.wordLeft, 0), right = std::min(w.wordRight, image.width);
    if (!doubt || !single || top >= bottom || left >= right) {
      first = last;
      continue;
    }
    std::vector<std::pair<int, int>> runs;
    for (int x = left; x < right; ++x) {
      bool inked = false;
      for (int y = top; y < bottom && !inked; ++y) {
        inked = image.pixels[static_cast<std::size_t>(y) * image.bytesPerRow + static_cast<std::size_t>(x)] < threshold;
      }
      if (!inked) continue;
      if (!runs.empty() && runs.back().second == x) runs.back().second = x + 1;
      else runs.emplace_back(x, x + 1);
    }
    if (runs.size() != last - first && boxesElse) {
      runs.clear();
      for (std::size_t j = first; j < last; ++j) {
        runs.emplace_back(std::clamp(letters[j].left, left, right), std::clamp(letters[j].right, left, right));
      }
      if (std::any_of(runs.begin(), runs.end(), [](const auto& run) { return run.first >= run.second; })) runs.clear();
    }
    if (runs.size() == last - first) measure(first, last, runs, top, bottom, threshold);
    first = last;
  }
}

// The rows [top, bottom) of a run of columns that hold ink.
std::pair<int, int> inkRows(const GrayImage& image, std::pair<int, int> run, int top, int bottom, int threshold) {
  int inkTop = bottom, inkBottom = top;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
    if (std::any_of(row + run.first, row + run.second, [&](std::uint8_t v) { return v < threshold; })) {
      inkTop = std::min(inkTop, y);
      inkBottom = y + 1;
    }
  }
  return {inkTop, inkBottom};
}

bool isDigit(const MarkInk::Letter& l) { return l.text.size() == 1 && l.text[0] >= u'0' && l.text[0] <= u'9'; }

// Flags each letter `doubted` picks whose ink is an O's (it is read 0 or O)
// or an I's (it is read 1), measured by the word's other digits.
template <typename Doubted>
std::vector<bool> lettersShaped(const GrayImage& image, const std::vector<MarkInk::Letter>& letters, Doubted doubted) {
  std::vector<bool> out(letters.size(), false);
  auto measures = [&](const MarkInk::Letter& l) { return isDigit(l) && l.text != u"0" && l.text != u"1"; };
  eachWord(image, letters, doubted,
           [&](std::size_t first, std::size_t last, const std::vector<std::pair<int, int>>& runs, int top, int bottom,
               int threshold) {
             int widest = 0, measured = 0;
             for (std::size_t j = first; j < last; ++j) {
               if (measures(letters[j]) && !doubted(letters[j])) {
                 widest = std::max(widest, runs[j - first].second - runs[j - first].first);
                 ++measured;
               }
             }
             for (std::size_t j = first; j < last && measured >= 2; ++j) {
               if (!doubted(letters[j])) continue;
               const auto [from, to] = runs[j - first];
               const auto [inkTop, inkBottom] = inkRows(image, runs[j - first], top, bottom, threshold);
               if (inkBottom <= inkTop) continue;
               const double width = to - from, aspect = width / (inkBottom - inkTop);
               out[j] = letters[j].text != u"1" ? width >= kOWider * widest && aspect >= kOAspect
                                                : width <= kINarrower * widest && aspect <= kIAspect;
             }
           });
  return out;
}

// How far the top row of a character's ink starts right of the leftmost
// ink of its upper part, by its width: nothing for a 5, whose top bar
// meets its stem in a square corner; a fifth to a third for an S, whose top curves
// round. None where the run holds too few pixels to tell.
std::optional<double> topIndent(const GrayImage& image, std::pair<int, int> run, int top, int bottom, int threshold) {
  const auto [inkTop, inkBottom] = inkRows(image, run, top, bottom, threshold);
  const int width = run.second - run.first, height = inkBottom - inkTop;
  if (width < kFewest || height < kFewest) return std::nullopt;
  int first = -1, leftmost = run.second;
  for (int y = inkTop; y < inkTop + height * 2 / 5; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
    const std::uint8_t* ink = std::find_if(row + run.first, row + run.second, [&](std::uint8_t v) { return v < threshold; });
    if (ink == row + run.second) continue;
    const int x = static_cast<int>(ink - row);
    if (first < 0) first = x;
    leftmost = std::min(leftmost, x);
  }
  if (first < 0) return std::nullopt;
  return static_cast<double>(first - leftmost) / width;
}

}  // namespace

std::vector<bool> likeLetters(const GrayImage& image, const std::vector<MarkInk::Letter>& letters) {
  return lettersShaped(image, letters, [](const MarkInk::Letter& l) { return l.text == u"0" || l.text == u"1"; });
}

std::vector<bool> roundLetters(const GrayImage& image, const std::vector<MarkInk::Letter>& letters) {
  return lettersShaped(image, letters, [](const MarkInk::Letter& l) { return l.text == u"O"; });
}

std::vector<bool> digitZeros(const GrayImage& image, const std::vector<MarkInk::Letter>& letters) {
  std::vector<bool> out(letters.size(), false);
  auto doubted = [](const MarkInk::Letter& l) { return l.text == u"0"; };
  auto measures = [](const MarkInk::Letter& l) { return isDigit(l) && l.text != u"0" && l.text != u"1"; };
  eachWord(image, letters, doubted,
           [&](std::size_t first, std::size_t last, const std::vector<std::pair<int, int>>& runs, int top, int bottom,
               int threshold) {
             auto height = [&](std::size_t k) {
               const auto [inkTop, inkBottom] = inkRows(image, runs[k - first], top, bottom, threshold);
               return inkBottom - inkTop;
             };
             int widest = 0, tallest = 0, measured = 0;
             for (std::size_t k = first; k < last; ++k) {
               if (!measures(letters[k])) continue;
               widest = std::max(widest, runs[k - first].second - runs[k - first].first);
               tallest = std::max(tallest, height(k));
               ++measured;
             }
             if (measured < 2) return;
             for (std::size_t j = first; j < last; ++j) {
               if (!doubted(letters[j])) continue;
               const int width = runs[j - first].second - runs[j - first].first, high = height(j);
               out[j] = high > 0 && width <= widest && high >= kZeroTall * tallest &&
                        static_cast<double>(width) / high < kOAspect;
             }
           });
  return out;
}

std::vector<bool> unlikeDigits(const GrayImage& image, const std::vector<MarkInk::Letter>& letters) {
  std::vector<bool> out(letters.size(), false);
  auto doubted = [](const MarkInk::Letter& l) { return l.text == u"S"; };
  eachWord(image, letters, doubted,
           [&](std::size_t first, std::size_t last, const std::vector<std::pair<int, int>>& runs, int top, int bottom,
               int threshold) {
             auto width = [&](std::size_t k) { return runs[k - first].second - runs[k - first].first; };
             auto indent = [&](std::size_t k) { return topIndent(image, runs[k - first], top, bottom, threshold); };
             for (std::size_t j = first; j < last; ++j) {
               if (!doubted(letters[j])) continue;
               const std::optional<double> own = indent(j);
               bool unlike = own.has_value(), measured = false;
               for (std::size_t k = first; k < last && unlike; ++k) {
                 if (letters[k].text != u"5") continue;
                 const std::optional<double> digit = indent(k);
                 unlike = digit && width(j) > width(k) && *own >= kRoundTop && *own >= *digit + kRoundTop;
                 measured = true;
               }
               out[j] = unlike && measured;
             }
           });
  return out;
}

std::vector<bool> unlikeTails(const GrayImage& image, const std::vector<MarkInk::Letter>& letters) {
  std::vector<bool> out(letters.size(), false);
  auto doubted = [](const MarkInk::Letter& l) { return l.text == u"g" || l.text == u"q"; };
  static constexpr std::u16string_view kShort = u"acemnorsuvwxz", kOnBase = u"acemnorsuvwxzbdhikl";
  // A bold face's letters run together where its g or q would part from
  // them below the baseline: their boxes then stand for their columns.
  eachWord(
      image, letters, doubted,
      [&](std::size_t first, std::size_t last, const std::vector<std::pair<int, int>>& runs, int top, int bottom,
          int threshold) {
        // The word's baseline and x-height, where its small letters without
        // a descender stand.
        std::vector<double> feet, tops;
        for (std::size_t k = first; k < last; ++k) {
          const std::u16string& t = letters[k].text;
          if (kOnBase.find(t[0]) == std::u16string_view::npos) continue;
          const auto [inkTop, inkBottom] = inkRows(image, runs[k - first], top, bottom, threshold);
          if (inkBottom <= inkTop) continue;
          feet.push_back(inkBottom);
          if (kShort.find(t[0]) != std::u16string_view::npos) tops.push_back(inkTop);
        }
        if (feet.size() < 2 || tops.empty()) return;
        const double base = MarkInk::median(feet), xHeight = base - MarkInk::median(tops);
        if (xHeight < kFewest) return;
        const int tailTop = static_cast<int>(std::ceil(base + kTailGap * xHeight));
        for (std::size_t j = first; j < last; ++j) {
          if (!doubted(letters[j])) continue;
          const auto [from, to] = runs[j - first];
          const int inkBottom = inkRows(image, runs[j - first], top, bottom, threshold).second;
          if (inkBottom - tailTop < kTailDepth * xHeight) continue;
          int leftmost = to;
          for (int y = tailTop; y < inkBottom; ++y) {
            const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
            const std::uint8_t* ink = std::find_if(row + from, row + to, [&](std::uint8_t v) { return v < threshold; });
            leftmost = std::min(leftmost, static_cast<int>(ink - row));
          }
          if (leftmost >= to) continue;
          const double reach = static_cast<double>(leftmost - from) / (to - from);
          out[j] = letters[j].text == u"g" ? reach >= kStemTail : reach <= kHookTail;
        }
      },
      true);
  return out;
}

std::vector<bool> roundTops(const GrayImage& image, const std::vector<MarkInk::Letter>& letters) {
  std::vector<bool> out(letters.size(), false);
  auto doubted = [](const MarkInk::Letter& l) { return l.text == u"2"; };
  auto measures = [](const MarkInk::Letter& l) { return isDigit(l) && l.text != u"0" && l.text != u"1" && l.text != u"2"; };
  eachWord(image, letters, doubted,
           [&](std::size_t first, std::size_t last, const std::vector<std::pair<int, int>>& runs, int top, int bottom,
               int threshold) {
             auto width = [&](std::size_t k) { return runs[k - first].second - runs[k - first].first; };
             int widest = 0, measured = 0;
             for (std::size_t k = first; k < last; ++k) {
               if (!measures(letters[k])) continue;
               widest = std::max(widest, width(k));
               ++measured;
             }
             if (measured < 2) return;
             for (std::size_t j = first; j < last; ++j) {
               if (!doubted(letters[j])) continue;
               // A speck joined to its side would widen it past the digits.
               const std::optional<double> indent = topIndent(image, runs[j - first], top, bottom, threshold);
               out[j] = indent && *indent >= kRoundTwo && width(j) <= widest;
             }
           });
  return out;
}

}  // namespace velbro::DigitInk
