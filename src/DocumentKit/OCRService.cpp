#include "DocumentKit/OCRService.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <unicode/uchar.h>

#include "DocumentKit/DocumentError.h"
#include "DocumentKit/RecognitionLanguages.h"
#include "DocumentKit/TesseractEnginePool.h"
#include "VelbroCore/Text.h"

namespace velbro {
namespace {

// Moves a box normalised to an image onto the page: `area` is where the
// image lies in the media box, in fractions.
Rect onPage(const Rect& box, const Rect& area) {
  return Rect{area.x + box.x * area.width, area.y + box.y * area.height, box.width * area.width,
              box.height * area.height};
}

bool overlaps(double a, double aEnd, double b, double bEnd) { return a < bEnd && b < aEnd; }

std::size_t markedLetters(std::u16string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char16_t c) { return c >= 0x80 && u_isalpha(c); }));
}

// The words of recognised texts, parted by spaces.
std::vector<std::u16string_view> wordsOf(std::u16string_view text) {
  std::vector<std::u16string_view> words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(u' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

}  // namespace

ConcurrencyLimiter& OCRService::shared() {
  static ConcurrencyLimiter* const limiter = new ConcurrencyLimiter(2);
  return *limiter;
}

TextSection OCRService::recognize(const poppler::page& page, const std::string& sectionID, int pageNumber) const {
  std::optional<GrayImage> image = render(page);
  if (!image) throw DocumentError::unreadable("page " + std::to_string(pageNumber) + " could not be rendered");
  std::vector<Observation> runs = shared().run([&] { return recognize(*image); });
  // A small, noisy till scanned finer than the first reading's grid can
  // lose every letter there; its own finer grid still reads it.
  const auto holdsText = [](const std::vector<Observation>& found) {
    return std::any_of(found.begin(), found.end(), [](const Observation& o) { return holdsLetterOrDigit(o.text); });
  };
  if (!holdsText(runs) && checkScale > scale) {
    OCRService finer = *this;
    finer.scale = checkScale;
    if (std::optional<GrayImage> fine = finer.render(page)) {
      std::vector<Observation> again = shared().run([&] { return recognize(*fine); });
      if (holdsText(again)) {
        runs = std::move(again);
        image = std::move(fine);
      }
    }
  }
  readGarbledRunsAgain(runs, *image);
  readUnreadInkAgain(runs, *image);
  const Rect area = image->pageArea;
  image.reset();
  for (auto& run : runs) {
    run.box = onPage(run.box, area);
    for (OCRWord& word : run.words) word.rect = onPage(word.rect, area);
  }
  return assemble(runs, sectionID, pageNumber);
}

void OCRService::readGarbledRunsAgain(std::vector<Observation>& runs, const GrayImage& image) const {
  if (runs.empty() || image.width <= 0 || image.height <= 0) return;
  std::vector<double> heights;
  for (const Observation& run : runs) {
    if (holdsLetterOrDigit(run.text)) heights.push_back(run.box.height);
  }
  if (heights.empty()) return;
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const double lineHeight = heights[heights.size() / 2];
  // A speck's box, far lower than a line, is no line's run.
  auto speck = [&](const Observation& run) { return run.box.height < lineHeight / 2; };
  auto poor = [&](const Observation& run) {
    return run.confidence < kPoorRun && holdsLetterOrDigit(run.text) && !speck(run);
  };
  // Two runs of one row with no run read well between them.
  auto sameRow = [&](const Rect& a, const Rect& b) {
    if (!overlaps(a.y, a.y + a.height, b.y, b.y + b.height)) return false;
    const double from = std::min(a.x + a.width, b.x + b.width), to = std::max(a.x, b.x);
    return std::none_of(runs.begin(), runs.end(), [&](const Observation& o) {
      return !poor(o) && holdsLetterOrDigit(o.text) && !speck(o) && o.box.x >= from && o.box.x + o.box.width <= to &&
             overlaps(a.y, a.y + a.height, o.box.y, o.box.y + o.box.height);
    });
  };
  // Poor runs of one column, a line or less apart, are one part: the lines
  // recognition mixed may have come out as two runs.
  std::vector<std::vector<std::size_t>> parts;
  std::vector<bool> taken(runs.size(), false);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (taken[i] || !poor(runs[i])) continue;
    std::vector<std::size_t> part{i};
    taken[i] = true;
    Rect box = runs[i].box;
    for (bool grown = true; grown;) {
      grown = false;
      for (std::size_t j = 0; j < runs.size(); ++j) {
        const Rect& other = runs[j].box;
        if (taken[j] || !poor(runs[j])) continue;
        const bool column = overlaps(box.x, box.x + box.width, other.x, other.x + other.width) &&
                            overlaps(box.y - lineHeight, box.y + box.height + lineHeight, other.y, other.y + other.height);
        if (!column && !sameRow(box, other)) continue;
        taken[j] = true;
        part.push_back(j);
        const double x = std::min(box.x, other.x), y = std::min(box.y, other.y);
        box = Rect{x, y, std::max(box.x + box.width, other.x + other.width) - x,
                   std::max(box.y + box.height, other.y + other.height) - y};
        grown = true;
      }
    }
    parts.push_back(std::move(part));
  }
  if (parts.empty() || parts.size() > kMostPartsReadAgain) return;
  std::vector<bool> replaced(runs.size(), false);
  std::vector<Observation> found;
  for (const std::vector<std::size_t>& part : parts) {
    double left = 1, right = 0, bottom = 1, top = 0, least = 1;
    std::size_t marked = 0;
    for (const std::size_t i : part) {
      marked += markedLetters(runs[i].text);
      const Rect& b = runs[i].box;
      left = std::min(left, b.x);
      right = std::max(right, b.x + b.width);
      bottom = std::min(bottom, b.y);
      top = std::max(top, b.y + b.height);
      least = std::min(least, runs[i].confidence);
    }
    // Widened by half a line each way for the ink the runs' boxes cut, but
    // never into another run: the next column is what garbled it.
    const double ownLeft = left, ownRight = right, ownBottom = bottom, ownTop = top;
    left -= lineHeight / 2;
    right += lineHeight / 2;
    bottom -= lineHeight / 2;
    top += lineHeight / 2;
    // Marks alone or specks read within the part (a colon torn off its
    // label) are the part's ink, read again with it.
    std::vector<std::size_t> marks;
    for (std::size_t j = 0; j < runs.size(); ++j) {
      if (std::find(part.begin(), part.end(), j) != part.end()) continue;
      const Rect& o = runs[j].box;
      if (!overlaps(left, right, o.x, o.x + o.width) || !overlaps(bottom, top, o.y, o.y + o.height)) continue;
      if (overlaps(ownLeft, ownRight, o.x, o.x + o.width)) {
        if ((!holdsLetterOrDigit(runs[j].text) || speck(runs[j])) && overlaps(ownBottom, ownTop, o.y, o.y + o.height)) {
          marks.push_back(j);
        } else if (o.y + o.height / 2 > (ownBottom + ownTop) / 2) {
          top = std::min(top, o.y);
        } else {
          bottom = std::max(bottom, o.y + o.height);
        }
      } else if (o.x >= ownRight) {
        right = std::min(right, o.x);
      } else {
        left = std::max(left, o.x + o.width);
      }
    }
    // Cut down to less than a line, the part cannot be read alone.
    if (top - bottom < lineHeight) continue;
    left = std::max(left, 0.0);
    bottom = std::max(bottom, 0.0);
    right = std::min(right, 1.0);
    top = std::min(top, 1.0);
    if (!(right > left) || !(top > bottom)) continue;
    const int x0 = static_cast<int>(std::floor(left * image.width));
    const int x1 = static_cast<int>(std::ceil(right * image.width));
    const int y0 = static_cast<int>(std::floor((1 - top) * image.height));
    const int y1 = static_cast<int>(std::ceil((1 - bottom) * image.height));
    if (x1 - x0 < 8 || y1 - y0 < 8 || x1 > image.width || y1 > image.height) continue;
    GrayImage crop;
    crop.width = x1 - x0;
    crop.height = y1 - y0;
    crop.bytesPerRow = static_cast<std::size_t>(crop.width);
    crop.pixelsPerInch = image.pixelsPerInch;
    crop.pixels.reserve(crop.bytesPerRow * static_cast<std::size_t>(crop.height));
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
      crop.pixels.insert(crop.pixels.end(), row + x0, row + x1);
    }
    std::vector<Observation> again = shared().run([&] { return recognize(crop); });
    // Taken only where every run with text now reads better than the part
    // did and none is poor: a part that reads no better stays as read. Nor
    // where the part's letters with marks are read without them ("FİŞ NO"
    // again as "FIS NO"): the page's reading saw the marks' ink.
    std::size_t markedAgain = 0;
    for (const Observation& o : again) markedAgain += markedLetters(o.text);
    // Nor where it reads one digit of a word otherwise (seed 5221450: "GST #
    // 497564401 RT0001" read again as "GST. ¥ 497564401 RT9001"): it would
    // lose what the page may have read right. Words shorter than four may
    // be two words of the part's lines ("827" of a garbled line beside "817").
    constexpr std::size_t kShortestContested = 4;
    bool contested = false;
    for (const std::size_t i : part) {
      for (const std::u16string_view word : wordsOf(runs[i].text)) {
        for (const Observation& o : again) {
          for (const std::u16string_view other : wordsOf(o.text)) {
            contested = contested || oneDigitApart(word, other, kShortestContested);
          }
        }
      }
    }
    const bool better = markedAgain >= marked && !contested &&
                        std::any_of(again.begin(), again.end(),
                                    [](const Observation& o) { return holdsLetterOrDigit(o.text); }) &&
                        std::all_of(again.begin(), again.end(), [&](const Observation& o) {
                          return !holdsLetterOrDigit(o.text) || (o.confidence >= kPoorRun && o.confidence > least);
                        });
    if (!better) continue;
    const Rect cropArea{static_cast<double>(x0) / image.width, 1 - static_cast<double>(y1) / image.height,
                        static_cast<double>(x1 - x0) / image.width, static_cast<double>(y1 - y0) / image.height};
    for (Observation& o : again) {
      o.box = onPage(o.box, cropArea);
      for (OCRWord& word : o.words) word.rect = onPage(word.rect, cropArea);
      found.push_back(std::move(o));
    }
    for (const std::size_t i : part) replaced[i] = true;
    for (const std::size_t i : marks) replaced[i] = true;
  }
  std::vector<Observation> kept;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!replaced[i]) kept.push_back(std::move(runs[i]));
  }
  for (Observation& o : found) kept.push_back(std::move(o));
  runs = std::move(kept);
}

std::vector<OCRService::Observation> OCRService::recognize(const GrayImage& image) const {
  const std::string models = tesseractLanguages(languages, supportedRecognitionLanguages());
  auto lease = TesseractEnginePool::shared().lease(tesseractDataPath(), models);
  auto runs = lease.engine().recognize(image);
  lease.giveBack();
  return runs;
}

}  // namespace velbro
