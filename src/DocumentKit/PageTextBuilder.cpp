#include "DocumentKit/PageTextBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

namespace velbro {

namespace {

// The share of a word box below the baseline. Text boxes run from ascent to
// descent; descents of common fonts are 0.2 to 0.24 of that height.
constexpr double kDescentShare = 0.22;
// Two words share a line when their baselines differ by less than half the
// taller height: a superscript raised by a third of the body size still
// belongs to its line, the next line at single spacing never does.
constexpr double kBaselineTolerance = 0.5;
// Words of one line that overlap by more than this share of the smaller
// height sit on different lines (a big heading beside two small lines).
constexpr double kCollisionShare = 0.25;
// A gap of at least two average character widths is a column break.
constexpr double kWideGapChars = 2.0;
// Without a space from the library, a gap above a tenth of the height is
// still a word break (words of different text blocks).
constexpr double kSpaceGapShare = 0.1;
// Padding beyond the two spaces of a column break is paid from a page-wide
// budget. The grid pads by gap / average glyph width, and a few bytes of
// content with glyphs squeezed to a hundredth of their width made millions
// of spaces per line; real pages use a fraction of this budget.
constexpr std::size_t kPaddingBase = 4096;
constexpr std::size_t kPaddingPerChar = 16;

// A box in the reading frame of one text direction: u runs along the text,
// v down the lines.
struct FrameBox {
  double u0, v0, u1, v1;
};

FrameBox toFrame(const Rect& r, int rotation) {
  const double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  switch (rotation) {
    case 1: return {y0, -x1, y1, -x0};
    case 2: return {-x1, -y1, -x0, -y0};
    case 3: return {-y1, x0, -y0, x1};
    default: return {x0, y0, x1, y1};
  }
}

// Device space at 72 dpi is the page's display space.
GlyphBox toPage(const Rect& r, const PageGeometry& g) {
  const Rect p = g.toPage(r);
  return GlyphBox{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.x + p.width),
                  static_cast<float>(p.y + p.height)};
}

bool known(const Rect& r) { return r.x != 0 || r.y != 0 || r.width != 0 || r.height != 0; }

struct Word {
  const WordBox* source;
  std::u32string chars;
  std::vector<Rect> glyphs;  // one per char, unknown ones replaced
  FrameBox box;
  double height;
  double base;
  // Runs across the page's direction (a vertical stamp on a page of
  // horizontal text): its box says nothing about line height.
  bool aside;
};

std::u32string codePoints(const std::u16string& text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

// The letters of the Latin ligatures U+FB00 to U+FB06; empty for any other
// character. A name printed with "ﬃ" must read as the "ffi" users type.
std::u32string_view ligatureLetters(char32_t c) {
  switch (c) {
    case 0xFB00: return U"ff";
    case 0xFB01: return U"fi";
    case 0xFB02: return U"fl";
    case 0xFB03: return U"ffi";
    case 0xFB04: return U"ffl";
    case 0xFB05:
    case 0xFB06: return U"st";
    default: return {};
  }
}

// Piece k of n equal pieces of a glyph box, cut along the word's reading
// direction (device space, y down), in reading order.
Rect shareOf(const Rect& r, int direction, std::size_t k, std::size_t n) {
  const double share = 1.0 / static_cast<double>(n);
  const double along = static_cast<double>(k) * share;
  switch (direction & 3) {
    case 1: return Rect{r.x, r.y + along * r.height, r.width, share * r.height};
    case 2: return Rect{r.x + (1 - along - share) * r.width, r.y, share * r.width, r.height};
    case 3: return Rect{r.x, r.y + (1 - along - share) * r.height, r.width, share * r.height};
    default: return Rect{r.x + along * r.width, r.y, share * r.width, r.height};
  }
}

// Writes each ligature as its letters, each with an even share of the
// ligature's box, so offsets and rectangles stay exact.
void expandLigatures(Word& w) {
  std::size_t i = 0;
  while (i < w.chars.size() && ligatureLetters(w.chars[i]).empty()) ++i;
  if (i == w.chars.size()) return;
  std::u32string chars(w.chars.begin(), w.chars.begin() + static_cast<std::ptrdiff_t>(i));
  std::vector<Rect> glyphs(w.glyphs.begin(), w.glyphs.begin() + static_cast<std::ptrdiff_t>(i));
  for (; i < w.chars.size(); ++i) {
    const std::u32string_view letters = ligatureLetters(w.chars[i]);
    if (letters.empty()) {
      chars.push_back(w.chars[i]);
      glyphs.push_back(w.glyphs[i]);
      continue;
    }
    for (std::size_t k = 0; k < letters.size(); ++k) {
      chars.push_back(letters[k]);
      glyphs.push_back(shareOf(w.glyphs[i], w.source->rotation, k, letters.size()));
    }
  }
  w.chars = std::move(chars);
  w.glyphs = std::move(glyphs);
}

// Gives the word its frame box; false when no glyph has a known box.
bool placeWord(Word& w, int frame) {
  bool any = false;
  Rect all;
  for (std::size_t i = 0; i < w.chars.size() && i < w.source->glyphs.size(); ++i) {
    const Rect& r = w.source->glyphs[i];
    if (!known(r)) continue;
    if (!any) {
      all = r;
      any = true;
    } else {
      const double x1 = std::max(all.x + all.width, r.x + r.width), y1 = std::max(all.y + all.height, r.y + r.height);
      all.x = std::min(all.x, r.x), all.y = std::min(all.y, r.y);
      all.width = x1 - all.x, all.height = y1 - all.y;
    }
  }
  if (!any) return false;
  w.glyphs.resize(w.chars.size());
  for (std::size_t i = 0; i < w.chars.size(); ++i) {
    const bool has = i < w.source->glyphs.size() && known(w.source->glyphs[i]);
    w.glyphs[i] = has ? w.source->glyphs[i] : all;
  }
  expandLigatures(w);
  w.box = toFrame(all, frame);
  w.height = w.box.v1 - w.box.v0;
  w.base = w.box.v1 - kDescentShare * w.height;
  return true;
}

struct Line {
  double base;
  double height;  // of its tallest word, whose baseline is the line's
  std::vector<const Word*> words;
  bool closed;  // a word set aside stays alone on its line
};

// A line's baseline follows its tallest word, and so does the tolerance:
// a big title ("Bill") would otherwise take both a name beside it and the
// smaller line below that name. A word shares a line only with words
// whose own baselines are near its own.
bool nearEach(const Line& line, const Word& w) {
  return std::all_of(line.words.begin(), line.words.end(), [&](const Word* other) {
    return std::abs(w.base - other->base) < kBaselineTolerance * std::max(w.height, other->height);
  });
}

bool collides(const Line& line, const Word& w) {
  for (const Word* other : line.words) {
    const double overlap = std::min(other->box.u1, w.box.u1) - std::max(other->box.u0, w.box.u0);
    if (overlap > kCollisionShare * std::min(other->height, w.height)) return true;
  }
  return false;
}

std::vector<Line> groupLines(std::vector<Word>& words) {
  std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
    return a.base != b.base ? a.base < b.base : a.box.u0 < b.box.u0;
  });
  double tallest = 0;
  for (const Word& w : words) tallest = std::max(tallest, w.aside ? 0 : w.height);
  std::vector<Line> lines;
  for (const Word& w : words) {
    Line* best = nullptr;
    double bestDiff = std::numeric_limits<double>::infinity();
    // Lines are made in baseline order; those far above cannot take the word.
    for (auto it = lines.rbegin(); !w.aside && it != lines.rend() && w.base - it->base <= 2 * tallest; ++it) {
      if (it->closed) continue;
      const double diff = std::abs(w.base - it->base);
      if (diff < kBaselineTolerance * std::max(w.height, it->height) && diff < bestDiff && !collides(*it, w) &&
          nearEach(*it, w)) {
        best = &*it;
        bestDiff = diff;
      }
    }
    if (best == nullptr) {
      lines.push_back(Line{w.base, w.height, {&w}, w.aside});
      continue;
    }
    best->words.push_back(&w);
    if (w.height > best->height) best->height = w.height, best->base = w.base;
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.base < b.base; });
  for (Line& line : lines) {
    std::stable_sort(line.words.begin(), line.words.end(),
                     [](const Word* a, const Word* b) { return a->box.u0 < b->box.u0; });
  }
  return lines;
}

// Columns of a fixed grid across the page, so that the cells of a table
// line up from row to row as far as the proportional font allows.
struct Grid {
  double left;
  double charWidth;
  long column(double u) const {
    // Clamped first: far beyond long, lround has no answer.
    return std::lround(std::clamp((u - left) / charWidth, -1e9, 1e9));
  }
};

std::size_t spacesBetween(const Word& a, const Word& b, double lineCharWidth, const Grid& grid, long column) {
  const double gap = b.box.u0 - a.box.u1;
  if (gap >= kWideGapChars * lineCharWidth) return static_cast<std::size_t>(std::max(2L, grid.column(b.box.u0) - column));
  if (a.source->spaceAfter || gap > kSpaceGapShare * std::min(a.height, b.height)) return 1;
  return 0;
}

double averageCharWidth(const std::vector<const Word*>& words, double fallback) {
  double width = 0;
  std::size_t count = 0;
  for (const Word* w : words) width += w->box.u1 - w->box.u0, count += w->chars.size();
  return width > 0 ? width / static_cast<double>(count) : fallback;
}

void appendWord(PageText& out, const Word& w, const PageGeometry& page) {
  for (std::size_t i = 0; i < w.chars.size(); ++i) {
    char32_t c = w.chars[i] == 0x00A0 ? U' ' : w.chars[i];
    const GlyphBox box = toPage(w.glyphs[i], page);
    if (c >= 0x10000) {
      out.text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      out.boxes.push_back(box);
    } else {
      out.text.push_back(static_cast<char16_t>(c));
    }
    out.boxes.push_back(box);
  }
}

}  // namespace

PageText buildPageText(const std::vector<WordBox>& input, const PageGeometry& page) {
  // The page reads in the direction that most of its characters run.
  std::array<std::size_t, 4> perRotation{};
  for (const WordBox& w : input) perRotation[static_cast<std::size_t>(w.rotation & 3)] += w.text.size();
  const int frame = static_cast<int>(std::max_element(perRotation.begin(), perRotation.end()) - perRotation.begin());

  std::vector<Word> words;
  words.reserve(input.size());
  for (const WordBox& source : input) {
    Word w{&source, codePoints(source.text), {}, {}, 0, 0, (source.rotation & 3) != frame};
    if (!w.chars.empty() && placeWord(w, frame)) words.push_back(std::move(w));
  }

  PageText out;
  const std::vector<Line> lines = groupLines(words);
  std::vector<const Word*> all;
  Grid grid{std::numeric_limits<double>::infinity(), 0};
  for (const Word& w : words) all.push_back(&w), grid.left = std::min(grid.left, w.box.u0);
  grid.charWidth = averageCharWidth(all, 1);
  std::size_t padding = kPaddingBase;
  for (const Word& w : words) padding += kPaddingPerChar * w.chars.size();
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const Line& line = lines[li];
    if (li > 0) {
      out.text.push_back(u'\n');
      out.boxes.push_back(GlyphBox{});
    }
    const double lineCharWidth = averageCharWidth(line.words, 0.5 * line.height);
    // Lines start without indentation; later columns count from there.
    long column = grid.column(line.words.front()->box.u0);
    for (std::size_t wi = 0; wi < line.words.size(); ++wi) {
      if (wi > 0) {
        std::size_t n = spacesBetween(*line.words[wi - 1], *line.words[wi], lineCharWidth, grid, column);
        if (n > 2) {
          n = 2 + std::min(n - 2, padding);
          padding -= n - 2;
        }
        out.text.append(n, u' ');
        out.boxes.insert(out.boxes.end(), n, GlyphBox{});
        column += static_cast<long>(n);
      }
      appendWord(out, *line.words[wi], page);
      column += static_cast<long>(line.words[wi]->chars.size());
    }
  }
  return out;
}

}  // namespace velbro
