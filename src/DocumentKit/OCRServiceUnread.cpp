// OCRService::readUnreadInkAgain: lines of ink the page's reading left out.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "DocumentKit/OCRService.h"

namespace velbro {
namespace {

// Darker than this is ink (0 black, 255 white).
constexpr std::uint8_t kInk = 128;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels, right and bottom exclusive

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  void unite(const Box& o) {
    left = std::min(left, o.left);
    top = std::min(top, o.top);
    right = std::max(right, o.right);
    bottom = std::max(bottom, o.bottom);
  }
};

Box pixelsOf(const Rect& r, const GrayImage& image) {
  return Box{static_cast<int>(std::floor(r.x * image.width)), static_cast<int>(std::floor((1 - r.y - r.height) * image.height)),
             static_cast<int>(std::ceil((r.x + r.width) * image.width)), static_cast<int>(std::ceil((1 - r.y) * image.height))};
}

Rect fractionsOf(const Box& b, const GrayImage& image) {
  return Rect{static_cast<double>(b.left) / image.width, 1 - static_cast<double>(b.bottom) / image.height,
              static_cast<double>(b.width()) / image.width, static_cast<double>(b.height()) / image.height};
}

// The boxes of the ink no run covers, one per connected blot.
std::vector<Box> unreadBlots(const GrayImage& image, const std::vector<bool>& covered) {
  const int w = image.width, h = image.height;
  std::vector<bool> seen(covered);
  std::vector<Box> blots;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (seen[start] || image.pixels[static_cast<std::size_t>(start / w) * image.bytesPerRow + start % w] >= kInk) continue;
    Box box{start % w, start / w, start % w + 1, start / w + 1};
    seen[start] = true;
    stack.push_back(start);
    while (!stack.empty()) {
      const int at = stack.back();
      stack.pop_back();
      const int x = at % w, y = at / w;
      box.unite(Box{x, y, x + 1, y + 1});
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const int next = ny * w + nx;
          if (seen[next] || image.pixels[static_cast<std::size_t>(ny) * image.bytesPerRow + nx] >= kInk) continue;
          seen[next] = true;
          stack.push_back(next);
        }
      }
    }
    blots.push_back(box);
  }
  return blots;
}

// Groups boxes where `joined` says two of them belong together.
template <class Joined>
std::vector<std::vector<std::size_t>> groups(const std::vector<Box>& boxes, Joined joined) {
  std::vector<std::size_t> parent(boxes.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      if (joined(boxes[i], boxes[j])) parent[root(i)] = root(j);
    }
  }
  std::vector<std::vector<std::size_t>> out;
  std::vector<std::size_t> index(boxes.size(), boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const std::size_t r = root(i);
    if (index[r] == boxes.size()) {
      index[r] = out.size();
      out.emplace_back();
    }
    out[index[r]].push_back(i);
  }
  return out;
}

}  // namespace

void OCRService::readUnreadInkAgain(std::vector<Observation>& runs, const GrayImage& image) const {
  if (runs.empty() || image.width <= 0 || image.height <= 0) return;
  std::vector<int> heights;
  for (const Observation& run : runs) {
    if (holdsLetterOrDigit(run.text)) heights.push_back(pixelsOf(run.box, image).height());
  }
  if (heights.empty()) return;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const int line = heights[heights.size() / 2];
  if (line < 4) return;
  // What the runs read, widened by a few pixels for the ink their boxes
  // cut: a letter's edge is no ink left unread.
  const int w = image.width, h = image.height;
  const int margin = std::max(2, line / 8);
  std::vector<bool> covered(static_cast<std::size_t>(w) * h, false);
  auto cover = [&](Box b) {
    b = Box{std::max(0, b.left - margin), std::max(0, b.top - margin), std::min(w, b.right + margin),
            std::min(h, b.bottom + margin)};
    for (int y = b.top; y < b.bottom; ++y) std::fill_n(covered.begin() + y * w + b.left, std::max(0, b.width()), true);
  };
  for (const Observation& run : runs) cover(pixelsOf(run.box, image));
  // A character is a blot of about a letter's size: a scan's speck is far
  // smaller, a rule far longer, a logo or a barcode's bar far taller.
  std::vector<Box> letters;
  for (const Box& b : unreadBlots(image, covered)) {
    if (b.height() >= 2 * line / 5 && b.height() <= 3 * line / 2 && b.width() <= 3 * line / 2) letters.push_back(b);
  }
  // Characters side by side on one line, a word's gap or less apart.
  auto sameLine = [&](const Box& a, const Box& b) {
    const int shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const int gap = std::max(a.left, b.left) - std::min(a.right, b.right);
    return 2 * shared >= std::min(a.height(), b.height()) && gap <= line;
  };
  // A line needs three characters: two blots side by side may be specks.
  constexpr std::size_t kLeastCharacters = 3;
  std::vector<Box> lines;
  for (const auto& group : groups(letters, sameLine)) {
    if (group.size() < kLeastCharacters) continue;
    Box box = letters[group.front()];
    for (const std::size_t i : group) box.unite(letters[i]);
    lines.push_back(box);
  }
  // Lines of one column, a line or so apart, are one part: a column of
  // amounts the reading dropped is read again as a column.
  auto sameColumn = [&](const Box& a, const Box& b) {
    const bool across = std::min(a.right, b.right) > std::max(a.left, b.left);
    const int gap = std::max(a.top, b.top) - std::min(a.bottom, b.bottom);
    return across && gap <= 2 * line;
  };
  const auto parts = groups(lines, sameColumn);
  if (parts.empty() || parts.size() > kMostPartsReadAgain) return;
  std::vector<Observation> found;
  for (const auto& part : parts) {
    Box box = lines[part.front()];
    for (const std::size_t i : part) box.unite(lines[i]);
    box = Box{std::max(0, box.left - line / 2), std::max(0, box.top - line / 2), std::min(w, box.right + line / 2),
              std::min(h, box.bottom + line / 2)};
    GrayImage crop;
    crop.width = box.width();
    crop.height = box.height();
    crop.bytesPerRow = static_cast<std::size_t>(crop.width);
    crop.pixelsPerInch = image.pixelsPerInch;
    crop.pixels.reserve(crop.bytesPerRow * static_cast<std::size_t>(crop.height));
    // What the runs read is whitened: the part reads only what they left.
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        crop.pixels.push_back(covered[static_cast<std::size_t>(y) * w + x]
                                  ? std::uint8_t{255}
                                  : image.pixels[static_cast<std::size_t>(y) * image.bytesPerRow + x]);
      }
    }
    std::vector<Observation> again = shared().run([&] { return recognize(crop); });
    const Rect area = fractionsOf(box, image);
    for (Observation& o : again) {
      // A poor run there is a scribble, a stamp or a logo's letters.
      if (!holdsLetterOrDigit(o.text) || strayLetter(o.text) || o.confidence < kPoorRun) continue;
      o.box = Rect{area.x + o.box.x * area.width, area.y + o.box.y * area.height, o.box.width * area.width,
                   o.box.height * area.height};
      for (OCRWord& word : o.words) {
        word.rect = Rect{area.x + word.rect.x * area.width, area.y + word.rect.y * area.height,
                         word.rect.width * area.width, word.rect.height * area.height};
      }
      found.push_back(std::move(o));
    }
  }
  for (Observation& o : found) runs.push_back(std::move(o));
}

}  // namespace velbro
