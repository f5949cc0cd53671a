// OCRService::assemble: runs to lines. The grouping, ordering, joining and
// confidence rules are fixed; OCR lines and their offsets are compared with
// stored evidence, so they must not drift.
#include <algorithm>
#include <cmath>
#include <optional>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "DocumentKit/OCRService.h"

namespace velbro {
namespace {

double midY(const Rect& box) { return box.y + box.height / 2; }

}  // namespace

bool OCRService::holdsLetterOrDigit(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (u_isalnum(c)) return true;
  }
  return false;
}

bool OCRService::strayLetter(std::u16string_view text) {
  std::size_t letters = 0;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (u_isdigit(c)) return false;
    if (!u_isalpha(c)) continue;
    if (++letters > 1 || c == u'i' || (c < 0x80 && kDigitLikeLetters.find(static_cast<char16_t>(c)) != kDigitLikeLetters.npos)) {
      return false;
    }
  }
  return letters == 1;
}

bool OCRService::holdsWords(std::u16string_view line) {
  for (std::size_t from = 0; from <= line.size();) {
    const std::size_t gap = std::min(line.find(u"  ", from), line.size());
    const std::u16string_view run = line.substr(from, gap - from);
    if (holdsLetterOrDigit(run) && !strayLetter(run)) return true;
    from = gap + 2;
  }
  return false;
}

TextSection OCRService::assemble(const std::vector<Observation>& observations, const std::string& sectionID,
                                 int pageNumber) {
  std::vector<const Observation*> sorted;
  for (const auto& observation : observations) sorted.push_back(&observation);
  // Top of the page first (origin at the lower left); ties keep recognition order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Observation* a, const Observation* b) { return midY(a->box) > midY(b->box); });

  // Each row is measured against its first run (its anchor), never its
  // latest, so a slowly sloping line cannot chain into the next one.
  std::vector<std::vector<const Observation*>> rows;
  for (const Observation* run : sorted) {
    if (!rows.empty()) {
      const Observation* anchor = rows.back().front();
      const double distance = std::abs(midY(run->box) - midY(anchor->box));
      if (distance < std::max(run->box.height, anchor->box.height) / 2) {
        rows.back().push_back(run);
        continue;
      }
    }
    rows.push_back({run});
  }

  TextSection section;
  section.id = sectionID;
  section.page = pageNumber;
  section.origin = TextOrigin::ocr;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const Observation* a, const Observation* b) { return a->box.x < b->box.x; });
    std::u16string text;
    double minX = row.front()->box.x, minY = row.front()->box.y;
    double maxX = minX + row.front()->box.width, maxY = minY + row.front()->box.height;
    // A run of marks alone (a colon or a bullet between columns), or a speck
    // read as one letter between them ("CARD  w  29.38") or before a run's
    // words ("j Total"), lowers the line's confidence only where the line
    // holds nothing else: it says nothing of the characters beside it.
    std::optional<double> confidence, marks;
    std::vector<OCRWord> words;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const Observation& run = *row[i];
      if (i > 0) text += u"  ";
      for (OCRWord word : run.words) {
        word.location += section.text.size() + text.size();
        words.push_back(word);
      }
      text += run.text;
      minX = std::min(minX, run.box.x);
      minY = std::min(minY, run.box.y);
      maxX = std::max(maxX, run.box.x + run.box.width);
      maxY = std::max(maxY, run.box.y + run.box.height);
      std::optional<double>& kind =
          holdsLetterOrDigit(run.text) && !strayLetter(run.text) ? confidence : marks;
      const double read = &kind == &confidence ? run.wordsConfidence.value_or(run.confidence) : run.confidence;
      kind = std::min(kind.value_or(read), read);
    }
    OCRLine line;
    line.location = section.text.size();
    line.length = text.size();
    line.rect = Rect{minX, minY, maxX - minX, maxY - minY};
    line.confidence = confidence.value_or(marks.value_or(0));
    line.words = std::move(words);
    section.text += text;
    section.text += u'\n';
    line.text = std::move(text);
    section.ocrLines.push_back(std::move(line));
  }
  return section;
}

}  // namespace velbro
