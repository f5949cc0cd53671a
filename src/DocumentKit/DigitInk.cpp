#include "DocumentKit/DigitInk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace velbro::DigitInk {

namespace {

// The digits of one font differ in width by a tenth or so; an O is a third
// wider than a zero. A one is more than half a digit's width with its flag,
// an I's stem a fifth.
constexpr double kWiderThanDigits = 1.2, kNarrowerThanDigits = 0.4;
constexpr int kLeastContrast = 80;

}  // namespace

std::vector<bool> likeLetters(const GrayImage& image, const std::vector<MarkInk::Letter>& letters) {
  std::vector<bool> out(letters.size(), false);
  auto digit = [](const MarkInk::Letter& l) { return l.text.size() == 1 && l.text[0] >= u'0' && l.text[0] <= u'9'; };
  auto doubted = [](const MarkInk::Letter& l) { return l.text == u"0" || l.text == u"1"; };
  if (std::none_of(letters.begin(), letters.end(), doubted) ||
      image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < image.bytesPerRow * static_cast<std::size_t>(image.height)) {
    return out;
  }
  // Ink: half way from paper to the darkest, so that blur's fringe, which
  // widens every character alike, does not join them.
  std::array<std::size_t, 256> histogram{};
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
    for (int x = 0; x < image.width; ++x) ++histogram[row[x]];
  }
  const std::size_t total = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  auto level = [&](double fraction) {
    std::size_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += histogram[static_cast<std::size_t>(v)];
      if (static_cast<double>(seen) >= fraction * static_cast<double>(total)) return v;
    }
    return 255;
  };
  const int dark = level(0.01), paper = level(0.5);
  if (paper - dark < kLeastContrast) return out;
  const int threshold = (paper + dark) / 2;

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
      std::vector<int> widths;
      for (std::size_t j = first; j < last; ++j) {
        if (digit(letters[j]) && letters[j].text != u"0" && letters[j].text != u"1") {
          widths.push_back(runs[j - first].second - runs[j - first].first);
        }
      }
      if (widths.size() >= 2) {
        std::sort(widths.begin(), widths.end());
        const double typical = widths.size() % 2 ? widths[widths.size() / 2]
                                                 : (widths[widths.size() / 2 - 1] + widths[widths.size() / 2]) / 2.0;
        for (std::size_t j = first; j < last; ++j) {
          const int width = runs[j - first].second - runs[j - first].first;
          out[j] = (letters[j].text == u"0" && width > kWiderThanDigits * typical) ||
                   (letters[j].text == u"1" && width < kNarrowerThanDigits * typical);
        }
      }
    }
    first = last;
  }
  return out;
}

}  // namespace velbro::DigitInk
