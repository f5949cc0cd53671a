#include "DocumentKit/MarkInk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>
#include <unicode/uchar.h>
#include <string_view>

namespace velbro::MarkInk {
namespace {

// Small letters that stand between the baseline and the x-height.
constexpr std::u16string_view kShort = u"acemnorsuvwxz";
// Letters whose marked forms put a mark above them, or below the baseline.
constexpr std::u16string_view kMarkAbove = u"aeiouygAEIOUYG";
constexpr std::u16string_view kMarkBelow = u"csCS";
constexpr std::u16string_view kTall = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::u16string_view kLevelCapitals = u"ABCDEFGHIKLMNOPRSTUVWXYZ";

// Limits, as fractions of the x-height (the capital's height for bands
// above a capital).
constexpr std::size_t kLeastShort = 3;     // short letters near a letter to place its line by
constexpr std::size_t kLeastCapitals = 4;  // capitals, where no small letter stands near
constexpr double kNear = 10;               // how near, in x-heights either side
constexpr double kFarther = 20;            // where too few stand that near (a name's last word, "Roth KG")
constexpr double kMostOnLine = 0.7;        // of them on one line
constexpr double kLeastXHeight = 6;        // pixels
constexpr double kBaselineSpread = 0.15;   // a short letter's foot or top off the line's
constexpr double kBandGap = 0.06;          // between a letter's top or foot and its band
constexpr double kBandAbove = 0.8;         // how far the band above a small letter reaches
constexpr double kBandAboveCapital = 0.45;
constexpr double kBandBelow = 0.45;
constexpr double kShrink = 0.1;            // of the box's width, on each side
constexpr double kHeightSpread = 0.12;     // a letter's own height off the line's
constexpr double kNarrowest = 0.4;         // a letter's box but an "i"'s or an "I"'s
constexpr double kWidest = 1.8;
constexpr double kWidestI = 0.45;
constexpr std::u16string_view kHooked = u"frt";  // letters whose top reaches over the next one's
constexpr std::u16string_view kNarrow = u"iljI1ıİ";  // a stem's width          // an "i" is its stem and dot
constexpr std::u16string_view kEitherWidth = u"frtJ";  // a stem's width or wider, by the font
constexpr double kApartI = 0.08;           // a dot a little wider than the stem
constexpr double kBesideI = 0.2;           // where a circumflex or two dots would stand beside one
// The shapes of marks read with a letter.
constexpr double kLeastShapeHeight = 12;   // pixels of x-height: smaller print draws a mark too coarse to tell
constexpr double kMarkReach = 0.15;        // how far past the letter's columns a mark may reach
constexpr double kStemMarkReach = 0.4;     // past a stem's
constexpr double kDotLargest = 0.4;        // a dot's width and height
constexpr double kDotAspect = 1.5;         // its height to its width, either way
constexpr double kDotFill = 0.55;          // of its box
constexpr double kDotSlant = 0.25;         // its lower half's ink off its upper half's, of its width
constexpr double kDotsLevel = 0.6;         // two dots' rows in common, of the lower one's height
constexpr double kDotsApart = 0.25;        // the gap between them, of the narrower one's width
constexpr double kOffCentre = 0.2;         // a mark's middle off the letter's, of its width
constexpr double kTailDepth = 0.5;         // how far below the baseline a cedilla is looked for
constexpr double kTailWidest = 0.8;        // of the letter's width
constexpr double kCupDepth = 0.1;          // a breve's middle below its ends

bool in(std::u16string_view set, char16_t c) { return set.find(c) != std::u16string_view::npos; }

struct Ink {
  const GrayImage& image;
  int threshold;
  // Whether any pixel of rows [top, bottom) and columns [left, right) is
  // ink; nullopt where the area leaves the image or is empty.
  std::optional<bool> any(int left, int top, int right, int bottom) const {
    if (left < 0 || top < 0 || right > image.width || bottom > image.height || left >= right || top >= bottom) {
      return std::nullopt;
    }
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
      for (int x = left; x < right; ++x) {
        if (row[x] < threshold) return true;
      }
    }
    return false;
  }
};

}  // namespace

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::optional<Levels> levels(const GrayImage& image) {
  constexpr int kLeastContrast = 80;
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < image.bytesPerRow * static_cast<std::size_t>(image.height)) {
    return std::nullopt;
  }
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
  const Levels out{level(0.5), level(0.01)};
  if (out.paper - out.dark < kLeastContrast) return std::nullopt;
  return out;
}

std::vector<Verdict> read(const GrayImage& image, const std::vector<Letter>& letters) {
  std::vector<Verdict> out(letters.size(), Verdict::unsure);
  auto single = [](const Letter& l) { return l.text.size() == 1 ? std::optional<char16_t>(l.text[0]) : std::nullopt; };
  auto markable = [&](const Letter& l) {
    return std::any_of(l.text.begin(), l.text.end(),
                       [](char16_t c) { return (c >= 0x80 && c != u'ß') || in(kMarkAbove, c) || in(kMarkBelow, c); });
  };
  bool any = false;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    out[i] = markable(letters[i]) ? Verdict::unsure : Verdict::plain;
    any = any || out[i] != Verdict::plain;
  }
  // A mark is anything a quarter of the way from paper to ink.
  const std::optional<Levels> light = any ? levels(image) : std::nullopt;
  if (!light) return out;
  const auto [paper, dark] = *light;
  const Ink ink{image, paper - (paper - dark) / 4};

  // The short letters' feet and tops: the baseline and x-height near a
  // letter are where most of them stand within a few letters of it. The
  // capitals' that stand on the baseline (a J or Q may reach below it) place
  // a line of capitals alone.
  struct Short {
    double x, foot, top;
  };
  std::vector<Short> shorts, levelCapitals;
  std::vector<double> heights, capitalHeights;
  for (const Letter& l : letters) {
    const auto c = single(l);
    if (!c || l.right <= l.left || l.bottom <= l.top) continue;
    const bool isShort = in(kShort, *c);
    if (!isShort && !in(kLevelCapitals, *c)) continue;
    (isShort ? shorts : levelCapitals)
        .push_back({(l.left + l.right) / 2.0, static_cast<double>(l.bottom), static_cast<double>(l.top)});
    (isShort ? heights : capitalHeights).push_back(l.bottom - l.top);
  }
  if (shorts.size() < kLeastShort && levelCapitals.size() < kLeastCapitals) return out;
  const double roughHeight = shorts.empty() ? 0 : median(heights);
  struct Line {
    double base, xHeight;
    std::optional<double> capHeight;
    // Placed by letters farther along the line (the capitals' height
    // alone, capFar): a slight tilt there may set the band over the
    // letter's own top or a neighbour's stroke, so ink seen in it is no
    // mark for sure.
    bool far = false, capFar = false;
  };
  // How many of the letters' tops stand level with the line's top, and how
  // many of their feet on its baseline.
  auto level = [](const std::vector<double>& feet, const std::vector<double>& tops, double base, double top,
                  double tolerance) {
    std::size_t levelTops = 0, on = 0;
    for (std::size_t k = 0; k < feet.size(); ++k) {
      if (std::abs(tops[k] - top) <= tolerance) ++levelTops;
      if (std::abs(feet[k] - base) <= tolerance) ++on;
    }
    return std::pair(levelTops, on);
  };
  // A line set in capitals alone ("YILDIZ GIDA SANAYİ VE TİCARET LTD.
  // ŞTİ.") has no short letters to place it by: its capitals' feet and
  // tops do, where no small letter stands near (the letter asked about
  // among them), so that no small letter is measured by a capital's height.
  // sparse: too few letters within reach to place the line by.
  auto capitalsLineAt = [&](double x, double reach, bool& sparse) -> std::optional<Line> {
    if (levelCapitals.size() < kLeastCapitals) return std::nullopt;
    const double near = reach * median(capitalHeights);
    for (const Letter& l : letters) {
      if (std::abs((l.left + l.right) / 2.0 - x) > near) continue;
      if (std::any_of(l.text.begin(), l.text.end(), [](char16_t c) { return u_islower(c); })) return std::nullopt;
    }
    std::vector<double> feet, tops;
    for (const Short& k : levelCapitals) {
      if (std::abs(k.x - x) > near) continue;
      feet.push_back(k.foot);
      tops.push_back(k.top);
    }
    if (feet.size() < kLeastCapitals) {
      sparse = true;
      return std::nullopt;
    }
    const double base = median(feet), top = median(tops), height = base - top;
    if (height < kLeastXHeight) return std::nullopt;
    const double tolerance = std::max(2.0, kBaselineSpread * height);
    const auto [levelTops, on] = level(feet, tops, base, top, tolerance);
    const double count = static_cast<double>(feet.size());
    if (static_cast<double>(levelTops) < kMostOnLine * count || static_cast<double>(on) < kMostOnLine * count) {
      return std::nullopt;
    }
    return Line{base, height, height, reach > kNear, reach > kNear};
  };
  auto lineWithin = [&](double x, double reach, bool& sparse) -> std::optional<Line> {
    if (shorts.size() < kLeastShort) return capitalsLineAt(x, reach, sparse);
    // A box much taller than the line's short letters took in a
    // neighbour's ink (a t's top, a rule below) and places nothing; most of
    // them must be of the line's height.
    std::vector<double> feet, tops;
    std::size_t near = 0;
    const double tallest = roughHeight + std::max(2.0, kBaselineSpread * roughHeight);
    for (const Short& s : shorts) {
      if (std::abs(s.x - x) > reach * roughHeight) continue;
      ++near;
      if (s.foot - s.top > tallest) continue;
      feet.push_back(s.foot);
      tops.push_back(s.top);
    }
    if (near == 0) return capitalsLineAt(x, reach, sparse);
    sparse = feet.size() < kLeastShort && 2 * feet.size() >= near;
    if (feet.size() < kLeastShort || 2 * feet.size() < near) return std::nullopt;
    const double base = median(feet), xTop = median(tops);
    const double xHeight = base - xTop;
    if (xHeight < kLeastXHeight) return std::nullopt;
    // Most of them on one line: else the boxes or the line cannot be
    // trusted (a tilt, a misplaced box).
    // Their tops level, and most of their feet: a box's foot may reach
    // down to a rule below the line.
    const double tolerance = std::max(2.0, kBaselineSpread * xHeight);
    const auto [levelTops, on] = level(feet, tops, base, xTop, tolerance);
    const double count = static_cast<double>(feet.size());
    if (levelTops < kLeastShort || static_cast<double>(levelTops) < kMostOnLine * count || on < kLeastShort - 1 ||
        static_cast<double>(on) < count / 2) {
      return std::nullopt;
    }
    // Their tops, most of them level: a box's foot may reach down to a rule
    // below the line. One box of two lines' height (a stray of the column
    // beside) among three unsettles no height that the other two agree on.
    // A capital alone among small letters ("Haustechnik-Großhandel") is
    // measured by the capitals farther along the line.
    std::optional<double> capHeight;
    bool capFar = false;
    for (const double within : {reach, std::max(reach, kFarther)}) {
      std::vector<double> capitals;
      for (const Letter& l : letters) {
        const auto c = single(l);
        if (!c || !in(kTall, *c) || l.right <= l.left || std::abs((l.left + l.right) / 2.0 - x) > within * roughHeight) {
          continue;
        }
        capitals.push_back(base - l.top);
      }
      if (capitals.empty()) continue;
      const double height = median(capitals);
      const auto levelled = std::count_if(capitals.begin(), capitals.end(),
                                          [&](double h) { return std::abs(h - height) <= tolerance; });
      if (levelled >= 2 && 2 * static_cast<std::size_t>(levelled) > capitals.size()) {
        capHeight = height;
        capFar = within > kNear;
        break;
      }
      // Where capitals near it disagree, those farther along settle nothing.
      if (capitals.size() >= 2) break;
    }
    return Line{base, xHeight, capHeight, reach > kNear, capFar};
  };
  // The line at x: from the letters near it, else, where too few stand
  // near to place it by, from those farther along it. Their level tops and
  // feet still show a tilt or a misplaced box.
  auto lineAt = [&](double x) -> std::optional<Line> {
    bool sparse = false;
    std::optional<Line> line = lineWithin(x, kNear, sparse);
    if (!line && sparse) {
      sparse = false;
      line = lineWithin(x, kFarther, sparse);
    }
    return line;
  };

  auto px = [](double v) { return static_cast<int>(std::lround(v)); };
  // Each letter's columns from its word's ink, where the word's ink in the
  // middle of the x-height parts into one run of columns per letter or
  // digit, each within its letter's box.
  std::vector<std::optional<std::pair<int, int>>> runOf(letters.size());
  for (std::size_t first = 0; first < letters.size();) {
    std::size_t last = first;
    while (last < letters.size() && letters[last].wordLeft == letters[first].wordLeft &&
           letters[last].wordRight == letters[first].wordRight) {
      ++last;
    }
    const Letter& w = letters[first];
    const std::optional<Line> line = lineAt((w.wordLeft + w.wordRight) / 2.0);
    std::vector<std::size_t> inked, withStops;
    bool known = line.has_value();
    for (std::size_t j = first; j < last && known; ++j) {
      const auto c = single(letters[j]);
      if (!c) {
        known = false;
      } else if (u_isalnum(*c) || *c == u'-' || *c == u'@' || *c == u'&') {
        inked.push_back(j);
        withStops.push_back(j);
      } else if (*c == u'.' || *c == u',') {
        withStops.push_back(j);
      } else {
        known = false;
      }
    }
    if (known && w.wordLeft >= 0 && w.wordRight <= image.width && w.wordLeft < w.wordRight) {
      // The x-height's band parts "To" where the capitals' joins the T's
      // bar to the o; the capitals' holds a C or G whole. Both stop short
      // of the baseline, where serifs and a rule below may join letters,
      // and where they part a letter whose halves meet only there (a "u"
      // in small print, its bowl below the band), reach down to it.
      // Last, the x-height's lower part: an arm reaching over to the next
      // letter at the x-height's top ("rs") joins them there alone.
      const double xBand = 0.95 * line->xHeight, capBand = line->capHeight.value_or(0);
      const double shortOfBase = 0.1 * line->xHeight, lowBand = 0.6 * line->xHeight;
      const std::array<std::pair<double, double>, 5> bands = {
          {{xBand, shortOfBase}, {capBand, shortOfBase}, {xBand, 0}, {capBand, 0}, {lowBand, 0}}};
      const int middle = px(line->base - line->xHeight / 2);
      // A narrow letter's stem, where the middle of the x-height shows one
      // stroke within its run: a serif's foot or top widens the run.
      auto stemIn = [&](std::pair<int, int> run) -> std::optional<std::pair<int, int>> {
        std::optional<std::pair<int, int>> stem;
        for (int x = run.first; x < run.second; ++x) {
          if (ink.any(x, middle, x + 1, middle + 1) != true) continue;
          if (!stem) stem = std::pair(x, x + 1);
          else if (stem->second == x) stem->second = x + 1;
          else return std::nullopt;
        }
        return stem;
      };
      const double widest = kWidestI * line->xHeight;
      // A letter's columns on a run of ink, where the run is as wide as
      // such a letter is; an "i"'s are its stem's.
      auto columnsOn = [&](char16_t c, std::pair<int, int> run) -> std::optional<std::pair<int, int>> {
        const double width = run.second - run.first;
        if (c == u'.' || c == u',' || c == u'-' || in(kEitherWidth, c)) return run;
        // Half a round capital ("O" hollow in the x-height's band) is
        // narrower than any letter it could stand for.
        if (!in(kNarrow, c)) {
          if (width > widest && width - 2 * px(kShrink * width) >= kNarrowest * line->xHeight) return run;
          return std::nullopt;
        }
        const auto stem = stemIn(run);
        if (!stem || stem->second - stem->first > widest) return std::nullopt;
        // An "i"'s dot stands over its stem alone.
        return c == u'i' || c == u'ı' || c == u'İ' ? *stem : run;
      };
      // The word's runs of ink in each band, from the x-height's band short
      // of the baseline on.
      std::vector<std::vector<std::pair<int, int>>> bandRuns;
      for (const auto& [height, above] : bands) {
        if (height <= 0) continue;
        const int top = px(line->base - height), bottom = px(line->base - above);
        std::vector<std::pair<int, int>> runs;
        for (int x = w.wordLeft; x < w.wordRight; ++x) {
          if (ink.any(x, top, x + 1, bottom) != true) continue;
          if (!runs.empty() && runs.back().second == x) runs.back().second = x + 1;
          else runs.emplace_back(x, x + 1);
        }
        // The word's box may stop short of its first or last letter's ink
        // (a C's back): such a run goes on while the ink does, up to an
        // x-height past the box.
        const int reach = px(line->xHeight);
        if (!runs.empty() && runs.front().first == w.wordLeft) {
          while (runs.front().first > std::max(0, w.wordLeft - reach) &&
                 ink.any(runs.front().first - 1, top, runs.front().first, bottom) == true) {
            --runs.front().first;
          }
        }
        if (!runs.empty() && runs.back().second == w.wordRight) {
          while (runs.back().second < std::min(image.width, w.wordRight + reach) &&
                 ink.any(runs.back().second, top, runs.back().second + 1, bottom) == true) {
            ++runs.back().second;
          }
        }
        bandRuns.push_back(std::move(runs));
      }
      // One run a letter (a full stop's own where it reaches up into the
      // band), a stem's width where the letter is one and wider where
      // not: the recognised boxes may lie a letter off. An f, r, t or J
      // is as narrow as a stem in some fonts and wider in others.
      bool placed = false;
      for (const auto& runs : bandRuns) {
        const std::vector<std::size_t>& owners = runs.size() == inked.size() ? inked : withStops;
        if (runs.size() != owners.size()) continue;
        std::vector<std::pair<int, int>> columns;
        for (std::size_t k = 0; k < runs.size(); ++k) {
          const auto own = columnsOn(letters[owners[k]].text[0], runs[k]);
          if (!own) break;
          columns.push_back(*own);
        }
        if (columns.size() != runs.size()) continue;
        for (std::size_t k = 0; k < runs.size(); ++k) runOf[owners[k]] = columns[k];
        placed = true;
        break;
      }
      // Else the one way the runs fit the letters where a "ß" parts into
      // its stem and its bowl, and the arm of an f, r or t joins that
      // letter to the next (both then left to their boxes): "Großhandel"
      // in the x-height's band. Two ways are none.
      for (std::size_t b = 0; !placed && withStops.size() == inked.size() && b < bandRuns.size(); ++b) {
        const auto& runs = bandRuns[b];
        const std::size_t n = inked.size(), m = runs.size();
        // ways[k][j]: how many ways (none, one, more) letters k on fit runs j on.
        std::vector<std::vector<int>> ways(n + 1, std::vector<int>(m + 1, 0));
        ways[n][m] = 1;
        auto charOf = [&](std::size_t k) { return letters[inked[k]].text[0]; };
        // An f, r or t alone is no wider than the x-height: a wider run is
        // one joined to the next letter, or another letter's. No letter is
        // wider than the widest there is: such a run holds two ("Aa" joined
        // by a faint bridge), and fitting the letters to the runs then puts
        // each one after it a letter off.
        auto alone = [&](std::size_t k, std::size_t j) {
          const int width = runs[j].second - runs[j].first;
          const bool tooWide = (in(kEitherWidth, charOf(k)) && width > line->xHeight) ||
                               width - 2 * px(kShrink * width) > kWidest * line->xHeight;
          return tooWide ? std::nullopt : columnsOn(charOf(k), runs[j]);
        };
        auto splitSharp = [&](std::size_t k, std::size_t j) -> std::optional<std::pair<int, int>> {
          if (charOf(k) != u'ß' || j + 1 >= m || runs[j].second - runs[j].first > widest ||
              !columnsOn(u'b', runs[j + 1]) || runs[j + 1].second - runs[j].first > kWidest * line->xHeight) {
            return std::nullopt;
          }
          return std::pair(runs[j].first, runs[j + 1].second);
        };
        auto joined = [&](std::size_t k, std::size_t j) {
          return k + 1 < n && in(kHooked, charOf(k)) && runs[j].second - runs[j].first > widest;
        };
        for (std::size_t k = n + 1; k-- > 0;) {
          for (std::size_t j = m + 1; j-- > 0;) {
            if (k == n || j == m) continue;
            int count = 0;
            if (alone(k, j)) count += ways[k + 1][j + 1];
            if (splitSharp(k, j)) count += ways[k + 1][j + 2];
            if (joined(k, j)) count += ways[k + 2][j + 1];
            ways[k][j] = std::min(count, 2);
          }
        }
        if (ways[0][0] != 1) continue;
        for (std::size_t k = 0, j = 0; k < n;) {
          if (const auto own = alone(k, j); own && ways[k + 1][j + 1] == 1) {
            runOf[inked[k]] = *own;
            ++k, ++j;
          } else if (const auto sharp = splitSharp(k, j); sharp && ways[k + 1][j + 2] == 1) {
            runOf[inked[k]] = *sharp;
            ++k, j += 2;
          } else {
            k += 2, ++j;
          }
        }
        placed = true;
      }
    }
    first = last;
  }

  // A letter read with its mark: where its columns stand, what the ink
  // around them holds, one blob of connected ink pixels at a time.
  struct Blob {
    int left = 0, top = 0, right = 0, bottom = 0;  // one past on the right and at the foot
    int pixels = 0;
    bool edge = false;  // touches the area's side, top or foot: it may go on past it
    std::vector<int> tops;  // each column's highest ink, from left
    double slant = 0;       // how far its lower half's ink lies right of its upper half's
    int width() const { return right - left; }
    int height() const { return bottom - top; }
  };
  auto blobs = [&](int left, int top, int right, int bottom) -> std::optional<std::vector<Blob>> {
    if (left < 0 || top < 0 || right > image.width || bottom > image.height || left >= right || top >= bottom) {
      return std::nullopt;
    }
    const int w = right - left;
    std::vector<char> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(bottom - top), 0);
    auto isInk = [&](int x, int y) {
      return image.pixels[static_cast<std::size_t>(y) * image.bytesPerRow + static_cast<std::size_t>(x)] < ink.threshold;
    };
    std::vector<Blob> found;
    std::vector<std::pair<int, int>> stack, own;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        if (seen[static_cast<std::size_t>((y - top) * w + x - left)] || !isInk(x, y)) continue;
        Blob b;
        b.left = b.right = x;
        b.top = b.bottom = y;
        own.clear();
        stack.assign(1, {x, y});
        seen[static_cast<std::size_t>((y - top) * w + x - left)] = 1;
        while (!stack.empty()) {
          const auto [px0, py0] = stack.back();
          stack.pop_back();
          own.emplace_back(px0, py0);
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = px0 + dx, ny = py0 + dy;
              if (nx < left || ny < top || nx >= right || ny >= bottom) continue;
              char& mark = seen[static_cast<std::size_t>((ny - top) * w + nx - left)];
              if (mark || !isInk(nx, ny)) continue;
              mark = 1;
              stack.emplace_back(nx, ny);
            }
          }
        }
        for (const auto& [bx, by] : own) {
          b.left = std::min(b.left, bx);
          b.right = std::max(b.right, bx + 1);
          b.top = std::min(b.top, by);
          b.bottom = std::max(b.bottom, by + 1);
        }
        b.pixels = static_cast<int>(own.size());
        b.edge = b.left == left || b.right == right || b.top == top || b.bottom == bottom;
        b.tops.assign(static_cast<std::size_t>(b.width()), b.bottom);
        double upper = 0, lower = 0;
        int uppers = 0, lowers = 0;
        const double middle = (b.top + b.bottom - 1) / 2.0;
        for (const auto& [bx, by] : own) {
          int& t = b.tops[static_cast<std::size_t>(bx - b.left)];
          t = std::min(t, by);
          if (by < middle) upper += bx, ++uppers;
          if (by > middle) lower += bx, ++lowers;
        }
        b.slant = uppers && lowers ? lower / lowers - upper / uppers : 0;
        found.push_back(std::move(b));
      }
    }
    return found;
  };
  // A dot: about as high as wide, filled, upright, small beside the
  // x-height. A stroke (an acute's, half a circumflex's) is slanted or thin.
  auto isDot = [](const Blob& b, double xHeight) {
    const double w = b.width(), h = b.height();
    return !b.edge && w <= kDotLargest * xHeight && h <= kDotLargest * xHeight && h <= kDotAspect * w + 1 &&
           w <= kDotAspect * h + 1 && b.pixels >= kDotFill * w * h && std::abs(b.slant) <= std::max(1.0, kDotSlant * w);
  };
  auto markedAs = [&](std::size_t i, char16_t c) {
    const Letter& l = letters[i];
    const std::optional<Line> line = lineAt((l.left + l.right) / 2.0);
    if (!line || l.right <= l.left || l.bottom <= l.top || line->xHeight < kLeastShapeHeight) return false;
    const double base = line->base, xHeight = line->xHeight;
    const std::u16string_view twoDots = u"äöüÄÖÜ", cedilla = u"şçŞÇ";
    const bool capital = c == u'Ä' || c == u'Ö' || c == u'Ü' || c == u'İ' || c == u'Ş' || c == u'Ç' || c == u'Ğ';
    if (!in(twoDots, c) && !in(cedilla, c) && c != u'ı' && c != u'İ' && c != u'ğ' && c != u'Ğ') return false;
    // Its columns: its own ink's, else its box's with no neighbour's box
    // over them. Its marks are looked for a little beyond them, short of
    // the neighbours' own ink; a mark running on past that is unsure.
    int left = l.left, right = l.right;
    if (runOf[i]) {
      std::tie(left, right) = *runOf[i];
    } else {
      auto overlaps = [&](std::size_t j) { return letters[j].left < right && letters[j].right > left; };
      if ((i > 0 && overlaps(i - 1)) || (i + 1 < letters.size() && overlaps(i + 1))) return false;
    }
    const int width = right - left;
    const bool stem = c == u'ı' || c == u'İ';
    if (stem ? width > kWidestI * xHeight : (width < kNarrowest * xHeight || width > kWidest * xHeight)) return false;
    if (ink.any(left, px(base - xHeight / 2), right, px(base - xHeight / 2) + 1) != true) return false;
    // A stem's marks stand beside it as well (an "ï"'s dots, an "î"'s
    // arms).
    const int pad = std::max(1, px((stem ? kStemMarkReach : kMarkReach) * xHeight));
    int from = left - pad, to = right + pad;
    if (i > 0 && runOf[i - 1]) from = std::max(from, runOf[i - 1]->second);
    if (i + 1 < letters.size() && runOf[i + 1]) to = std::min(to, runOf[i + 1]->first);
    if (!runOf[i]) {
      if (i > 0) from = std::max(from, letters[i - 1].right);
      if (i + 1 < letters.size()) to = std::min(to, letters[i + 1].left);
    }
    if (from >= left || to <= right) return false;
    const double centre = (left + right) / 2.0;
    if (in(cedilla, c)) {
      // A tail hanging from the letter's foot: one blob below the baseline
      // that runs on up into the letter, narrower than it, under its middle.
      // A comma set apart below (a "ș") or a rule reaching the sides is none.
      const int top = px(base + std::max(1.0, kBandGap * xHeight));
      const auto below = blobs(from, top, to, px(base + kTailDepth * xHeight) + 1);
      if (!below || below->size() != 1) return false;
      const Blob& tail = below->front();
      const int bottom = px(base + kTailDepth * xHeight) + 1;
      if (tail.top != top || tail.bottom == bottom || tail.left == from || tail.right == to ||
          tail.width() > kTailWidest * width || std::abs((tail.left + tail.right) / 2.0 - centre) > kOffCentre * width + 1) {
        return false;
      }
      // Nothing above the letter, where another mark would stand.
      const double height = capital ? line->capHeight.value_or(0) : xHeight;
      if (height <= 0) return false;
      const int above = px(base - height - std::max(1.0, kBandGap * xHeight));
      const auto clear = ink.any(from, px(base - height - (capital ? kBandAboveCapital * height : kBandAbove * xHeight)),
                                 to, above);
      return clear == std::optional<bool>(false);
    }
    // Marks above: the band over the x-height or the capitals' height, the
    // letter's own top level with the line's.
    double height = xHeight;
    if (capital) {
      if (!line->capHeight) return false;
      height = *line->capHeight;
    }
    const int bandTop = px(base - height - (capital ? kBandAboveCapital * height : kBandAbove * xHeight));
    const int bandFoot = px(base - height - std::max(1.0, kBandGap * xHeight));
    // The letter's own top stands at the line's height, no higher: an "l"
    // read as a dotless i reaches up into the band.
    if (ink.any(left, bandFoot, right, bandFoot + 1) != std::optional<bool>(false)) return false;
    auto marks = blobs(from, bandTop, to, bandFoot);
    if (!marks) return false;
    // A mark set close over the letter reaches down to the band's foot: it
    // is whole where the row below holds no ink of it (the letter's own top
    // stands lower, clear of that row).
    for (Blob& b : *marks) {
      if (b.edge && b.bottom == bandFoot && b.top > bandTop && b.left > from && b.right < to &&
          ink.any(b.left - 1, bandFoot, b.right + 1, bandFoot + 1) == std::optional<bool>(false)) {
        b.edge = false;
      }
    }
    // Over a letter wider than a stem, ink at the area's side clear of the
    // letter's own columns is a neighbour's (a K's arm, an f's hook): a
    // mark stands over the letter it belongs to.
    if (!stem) {
      std::erase_if(*marks, [&](const Blob& b) {
        return (b.left == from && b.right <= left) || (b.right == to && b.left >= right);
      });
    }
    if (c == u'ı') return marks->empty();
    if (c == u'İ') {
      return marks->size() == 1 && isDot(marks->front(), xHeight) &&
             std::abs((marks->front().left + marks->front().right) / 2.0 - centre) <= std::max(1.5, width / 2.0);
    }
    if (c == u'ğ' || c == u'Ğ') {
      // A breve: one cup, its ends higher than its middle; a circumflex's
      // peak stands the other way, a macron lies flat.
      if (marks->size() != 1) return false;
      const Blob& b = marks->front();
      if (b.edge || b.width() < kNarrowest * width || b.width() > kWidest * xHeight ||
          std::abs((b.left + b.right) / 2.0 - centre) > kOffCentre * width + 1) {
        return false;
      }
      const std::size_t n = b.tops.size();
      const int middle = *std::min_element(b.tops.begin() + static_cast<std::ptrdiff_t>(n / 3),
                                           b.tops.begin() + static_cast<std::ptrdiff_t>(n - n / 3));
      const int depth = std::max(2, px(kCupDepth * xHeight));
      return n >= 3 && middle - b.tops.front() >= depth && middle - b.tops.back() >= depth;
    }
    // Two dots side by side over the letter's middle, level with each
    // other and set apart: a circumflex broken at its peak shows two
    // slanted strokes meeting there, an acute or a ring one blob.
    if (marks->size() != 2) return false;
    const Blob &a = (*marks)[0].left < (*marks)[1].left ? (*marks)[0] : (*marks)[1];
    const Blob &b = &a == &(*marks)[0] ? (*marks)[1] : (*marks)[0];
    if (!isDot(a, xHeight) || !isDot(b, xHeight)) return false;
    const int overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const int gap = b.left - a.right;
    return overlap >= kDotsLevel * std::min(a.height(), b.height()) &&
           gap >= std::max(1.0, kDotsApart * std::min(a.width(), b.width())) &&
           std::abs((a.left + b.right) / 2.0 - centre) <= kOffCentre * width + 1;
  };

  for (std::size_t i = 0; i < letters.size(); ++i) {
    const Letter& l = letters[i];
    const auto c = single(l);
    if (c && *c >= 0x80) {
      static constexpr std::u16string_view kCircumflex = u"âôûÂÔÛ", kUmlaut = u"äöüÄÖÜ";
      const std::size_t k = kCircumflex.find(*c);
      if (markedAs(i, *c)) {
        out[i] = Verdict::asRead;
      } else if (k != std::u16string_view::npos && markedAs(i, kUmlaut[k])) {
        out[i] = Verdict::umlaut;
      }
      continue;
    }
    if (!c || !markable(l)) continue;
    const std::optional<Line> line = lineAt((l.left + l.right) / 2.0);
    if (!line || l.right <= l.left || l.bottom <= l.top) continue;
    const double base = line->base, xHeight = line->xHeight;
    const double tolerance = std::max(2.0, kBaselineSpread * xHeight);
    int left = l.left, right = l.right;
    if (runOf[i]) {
      // A mark stands within the letter's own ink; a neighbour's hook may
      // reach over its edge ("fo").
      std::tie(left, right) = *runOf[i];
      if (*c != u'i') {
        const int shrink = px(kShrink * (right - left));
        left += shrink;
        right -= shrink;
      }
    } else {
      const int shrink = px(kShrink * (right - left));
      left += shrink;
      right -= shrink;
      // A neighbour's box over the letter's columns.
      auto overlaps = [&](std::size_t j) { return letters[j].left < right && letters[j].right > left; };
      if ((i > 0 && overlaps(i - 1)) || (i + 1 < letters.size() && overlaps(i + 1))) continue;
    }
    const int width = right - left;
    const bool capital = *c >= u'A' && *c <= u'Z';
    // The box is a letter's width and holds its ink, not a space beside it.
    // Its foot is not asked: it may reach down to a rule below the line.
    if (*c != u'i' && *c != u'I' && (width < kNarrowest * xHeight || width > kWidest * xHeight)) continue;
    if (ink.any(left, px(base - xHeight / 2), right, px(base - xHeight / 2) + 1) != true) continue;
    bool plain = true;
    if (*c == u'i') {
      // Its dot and nothing beside it: a dotless "ı" shows none, an "î" or
      // "ï" ink on either side.
      if (width > kWidestI * xHeight) continue;
      const int top = px(base - xHeight - kBandAbove * xHeight);
      const int bottom = px(base - xHeight - std::max(1.0, kBandGap * xHeight));
      const int beside = std::max(1, px(kBesideI * xHeight));
      const int apart = std::max(1, px(kApartI * xHeight));
      const auto dot = ink.any(left, top, right, bottom);
      // Not over a neighbour's own columns (the stem of an "l" beside it).
      int from = left - apart - beside, to = right + apart + beside;
      if (runOf[i] && i > 0 && runOf[i - 1]) from = std::max(from, runOf[i - 1]->second);
      if (runOf[i] && i + 1 < letters.size() && runOf[i + 1]) to = std::min(to, runOf[i + 1]->first);
      // A neighbour's own columns right beside the stem leave one side
      // nothing to look at: a circumflex or two dots show on both sides, so
      // the other side alone, looked at in full, tells them.
      const bool clippedBefore = from >= left - apart, clippedAfter = to <= right + apart;
      if ((clippedBefore && to != right + apart + beside) || (clippedAfter && from != left - apart - beside)) {
        continue;
      }
      const auto before = clippedBefore ? std::optional(false) : ink.any(from, top, left - apart, bottom);
      const auto after = clippedAfter ? std::optional(false) : ink.any(right + apart, top, to, bottom);
      if (!dot || !before || !after) continue;
      // Ink beside a dot may be a neighbour's hook as well ("ffi"). The
      // hook, arm or bar of an f, r or t before the letter reaches over its
      // left side only, parted from the dot by blank columns: a circumflex
      // or two dots would show on the right as well, and a hook reaching
      // over a dotless "ı" would run on into its columns.
      const bool hookBefore = *before && !*after && i > 0 && runOf[i] && runOf[i - 1] &&
                              single(letters[i - 1]).has_value() && in(kHooked, *single(letters[i - 1])) &&
                              to - (right + apart) >= std::max(1, beside / 2) &&
                              ink.any(left - apart, top, left, bottom) == std::optional<bool>(false);
      if (*dot && (*after || (*before && !hookBefore))) continue;
      plain = *dot;
    } else if (in(kMarkAbove, *c)) {
      std::optional<bool> mark;
      if (capital) {
        if (!line->capHeight) continue;
        const double capHeight = *line->capHeight;
        // A box taller than the capitals' may hold the mark itself.
        if (std::abs((base - l.top) - capHeight) > kHeightSpread * capHeight) continue;
        const double top = base - capHeight;
        mark = ink.any(left, px(top - kBandAboveCapital * capHeight), right,
                       px(top - std::max(1.0, kBandGap * capHeight)));
      } else {
        // A box that reaches above the x-height may hold the mark itself;
        // a letter placed by its own ink has its band looked at anyway.
        if (!runOf[i] && std::abs((base - l.top) - xHeight) > tolerance) continue;
        const double top = base - xHeight;
        mark = ink.any(left, px(top - kBandAbove * xHeight), right, px(top - std::max(1.0, kBandGap * xHeight)));
      }
      if (!mark) continue;
      plain = !*mark;
    }
    if (plain && in(kMarkBelow, *c)) {
      const auto mark = ink.any(left, px(base + std::max(1.0, kBandGap * xHeight)), right,
                                px(base + kBandBelow * xHeight) + 1);
      if (!mark) continue;
      plain = !*mark;
    }
    const bool far = line->far || (capital && line->capFar);
    out[i] = plain ? Verdict::plain : far ? Verdict::unsure : Verdict::marked;
  }
  return out;
}

}  // namespace velbro::MarkInk
