#include "DocumentKit/DigitInk.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace velbro::DigitInk {

namespace {

// Measured on scans of the fonts invoices are set in: an O's ink is a
// quarter wider than the widest other digit's and nearly as wide as high; a
// zero's at most a seventh wider (a bold one) and four fifths as wide as
// high. A sans serif I is a stem a sixth as wide as high; a one keeps at
// least its stem and a serif's hairline foot, a sixth and a quarter of a
// digit's width.
constexpr double kOWider = 1.18, kOAspect = 0.8, kIAspect = 0.16, kINarrower = 0.25;

// Flags each letter `doubted` picks whose ink is an O's (it is read 0 or O)
// or an I's (it is read 1), measured by the word's other digits.
template <typename Doubted>
std::vector<bool> lettersShaped(const GrayImage& image, const std::vector<MarkInk::Letter>& letters, Doubted doubted) {
  std::vector<bool> out(letters.size(), false);
  auto digit = [](const MarkInk::Letter& l) { return l.text.size() == 1 && l.text[0] >= u'0' && l.text[0] <= u'9'; };
  auto measures = [&](const MarkInk::Letter& l) { return digit(l) && l.text != u"0" && l.text != u"1"; };
  if (std::none_of(letters.begin(), letters.end(), doubted)) return out;
  const std::optional<MarkInk::Levels> light = MarkInk::levels(image);
  if (!light) return out;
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
    if (runs.size() == last - first) {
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
        int inkTop = bottom, inkBottom = top;
        for (int y = top; y < bottom; ++y) {
          const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
          if (std::any_of(row + from, row + to, [&](std::uint8_t v) { return v < threshold; })) {
            inkTop = std::min(inkTop, y);
            inkBottom = y + 1;
          }
        }
        if (inkBottom <= inkTop) continue;
        const double width = to - from, aspect = width / (inkBottom - inkTop);
        out[j] = letters[j].text != u"1" ? width >= kOWider * widest && aspect >= kOAspect
                                         : width <= kINarrower * widest && aspect <= kIAspect;
      }
    }
    first = last;
  }
  return out;
}

}  // namespace

std::vector<bool> likeLetters(const GrayImage& image, const std::vector<MarkInk::Letter>& letters) {
  return lettersShaped(image, letters, [](const MarkInk::Letter& l) { return l.text == u"0" || l.text == u"1"; });
}

std::vector<bool> roundLetters(const GrayImage& image, const std::vector<MarkInk::Letter>& letters) {
  return lettersShaped(image, letters, [](const MarkInk::Letter& l) { return l.text == u"O"; });
}

}  // namespace velbro::DigitInk
