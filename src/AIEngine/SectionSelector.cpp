#include "AIEngine/SectionSelector.h"

#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <algorithm>

namespace velbro {
namespace {

// No anchors and no word boundaries: plurals and German compounds count too.
const Regex& keyword() {
  static const Regex pattern(
      "total|toplam|amount|tutar|subtotal|tax|kdv|vat|mwst|invoice|fatura|order|sipariş|receipt|bill|date|tarih|"
      "due|vade|iban|vergi|currency|summe|rechnung",
      Regex::kCaseInsensitive);
  return pattern;
}

const Regex& blankRun() {
  static const Regex pattern("[ \\t]{3,}");
  return pattern;
}

std::size_t characters(std::u16string_view text) { return GraphemeIndex(text).count(); }

std::u16string joined(const std::vector<std::u16string>& parts, std::size_t begin, std::size_t end,
                      std::u16string_view separator) {
  std::u16string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) text += separator;
    text += parts[i];
  }
  return text;
}

bool hasPlainBody(const std::vector<TextSection>& sections) {
  for (const TextSection& section : sections) {
    if (!section.id.starts_with("body:text/plain")) continue;
    if (!trimWhiteSpace(section.text).empty()) return true;
  }
  return false;
}

// Splits at line feeds that are not the second half of a CR LF, which is one
// character of its own; empty pieces are dropped.
void appendPieces(std::u16string_view text, std::vector<std::u16string>& lines) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool split = i == text.size() || (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'));
    if (!split) continue;
    if (i > start) lines.push_back(blankRun().replaceAll(text.substr(start, i - start), u"   "));
    start = i + 1;
  }
}

struct Window {
  std::size_t index = 0;
  std::u16string text;
  std::size_t score = 0;
  std::size_t characters = 0;
};

}  // namespace

std::vector<std::u16string> SectionSelector::linearize(const std::vector<TextSection>& sections) {
  const bool skipHTML = hasPlainBody(sections);
  std::vector<std::u16string> lines;
  for (const TextSection& section : sections) {
    if (skipHTML && section.id.starts_with("body:text/html")) continue;
    if (section.id == "header:from") {
      lines.push_back(u"From: " + section.text);
    } else if (section.id == "header:subject") {
      lines.push_back(u"Subject: " + section.text);
    } else {
      if (section.page) lines.push_back(toUtf16("--- page " + std::to_string(*section.page) + " ---"));
      appendPieces(section.text, lines);
    }
  }
  return lines;
}

SectionSelector::Selection SectionSelector::select(const std::vector<TextSection>& sections) const {
  const std::vector<std::u16string> lines = linearize(sections);
  const std::u16string full = joined(lines, 0, lines.size(), u"\n");
  const std::size_t fullCharacters = characters(full);
  const long long budget = characterBudget;
  if (static_cast<long long>(fullCharacters) <= budget) return Selection{{full}, false, fullCharacters};

  const std::size_t width = static_cast<std::size_t>(std::max(windowLines, 1));
  std::vector<Window> windows;
  for (std::size_t begin = 0; begin < lines.size(); begin += width) {
    Window w{.index = windows.size(), .text = joined(lines, begin, std::min(begin + width, lines.size()), u"\n")};
    keyword().forEach(w.text, [&](const RegexMatch&) {
      ++w.score;
      return true;
    });
    w.characters = characters(w.text);
    windows.push_back(std::move(w));
  }
  const std::size_t last = windows.empty() ? 0 : windows.size() - 1;
  auto rank = [last](const Window& w) { return w.index == 0 ? 0 : w.index == last ? 1 : 2; };
  std::vector<const Window*> ranked;
  for (const Window& w : windows) {
    if (w.score > 0 || rank(w) < 2) ranked.push_back(&w);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](const Window* a, const Window* b) {
    if (rank(*a) != rank(*b)) return rank(*a) < rank(*b);
    if (rank(*a) < 2) return false;
    return a->score > b->score;  // equal scores keep document order
  });

  // First fit; the + 1 stands for one separator per window, whatever its length.
  const std::size_t chunkCount = static_cast<std::size_t>(std::max(maxChunks, 0));
  std::vector<long long> used(chunkCount, 0);
  std::vector<std::vector<const Window*>> placed(chunkCount);
  std::size_t placedCount = 0;
  for (const Window* w : ranked) {
    for (std::size_t c = 0; c < chunkCount; ++c) {
      const long long need = used[c] + static_cast<long long>(w->characters) + 1;
      if (need > budget) continue;
      used[c] = need;
      placed[c].push_back(w);
      ++placedCount;
      break;
    }
  }

  Selection selection;
  selection.selected = placedCount < windows.size();
  for (auto& chunk : placed) {
    if (chunk.empty()) continue;
    std::sort(chunk.begin(), chunk.end(), [](const Window* a, const Window* b) { return a->index < b->index; });
    std::u16string text;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (i > 0) text += u"\n(lines omitted)\n";
      text += chunk[i]->text;
    }
    selection.inputCharacters += characters(text);
    selection.chunks.push_back(std::move(text));
  }
  return selection;
}

}  // namespace velbro
