// RuleExtractor::vendorCandidates: the e-mail sender and the top lines of
// each first page as vendor names.
#include "ExtractionEngine/RuleExtractor.h"

#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/RuleText.h"
#include "VelbroCore/Normalization.h"

#include <algorithm>
#include <map>

namespace velbro {
namespace {

// The vendor is sought this far down a first page.
constexpr std::size_t kTopLines = 6;

// The fourth alternative is "i" with a combining dot above: how a Turkish
// capital İ sometimes arrives after lower-casing by a mail client.
const Regex& forwardedSubject() {
  static const Regex r(u"^\\s*(fwd?|fw|ilt|i\u0307let|wg)\\s*:", Regex::kCaseInsensitive);
  return r;
}

bool isQuoteOrSpace(char16_t c) { return c == u'"' || c == u'\'' || RuleText::isHorizontalSpace(c); }

std::optional<Candidate> senderName(const Line& line, bool dropPrefix) {
  const std::u16string& text = line.text();
  std::u16string_view rest(text);
  if (dropPrefix) {
    if (std::size_t colon = rest.find(u':'); colon != std::u16string_view::npos) rest.remove_prefix(colon + 1);
  }
  std::u16string_view name = rest;
  std::size_t start = 0;
  while (start < rest.size() && rest[start] == u'<') ++start;
  if (start < rest.size()) name = rest.substr(start, rest.find(u'<', start) - start);
  while (!name.empty() && isQuoteOrSpace(name.front())) name.remove_prefix(1);
  while (!name.empty() && isQuoteOrSpace(name.back())) name.remove_suffix(1);
  if (GraphemeIndex(name).count() < 2 || name.find(u'@') != std::u16string_view::npos) return std::nullopt;
  const std::size_t location = text.find(name);
  if (location == std::u16string::npos) return std::nullopt;
  const std::string utf8 = toUtf8(name);
  return RuleText::candidateAt(FieldKey::vendorName, line, TextRange{location, name.size()}, utf8, utf8, 2);
}

bool isWordByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z');
}

// The name stands as whole words in a line outside the message headers.
bool appearsOutsideHeaders(std::span<const Line> lines, const std::string& name) {
  const std::string key = ValueNormalizer::comparableText(name);
  if (key.empty()) return false;
  for (const Line& line : lines) {
    if (line.sectionID().starts_with("header:")) continue;
    const std::string text = ValueNormalizer::comparableText(line.text());
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const std::size_t end = at + key.size();
      if ((at == 0 || !isWordByte(text[at - 1])) && (end == text.size() || !isWordByte(text[end]))) return true;
    }
  }
  return false;
}

// The name at the start of a line: up to a column gap (two spaces, else a
// tab) or a document-type word. Gaps are sought after the first character,
// so an indented line still yields its name.
std::optional<TextRange> vendorRange(std::u16string_view text) {
  std::size_t start = 0;
  while (start < text.size() && isWhiteSpace(text[start])) ++start;
  if (start == text.size()) return std::nullopt;
  std::size_t end = text.find(u"  ", start);
  if (end == std::u16string_view::npos) end = text.find(u'\t', start);
  if (end == std::u16string_view::npos) end = text.size();
  // Searched from the name's first character, which is no white space.
  if (std::optional<RegexMatch> cut = RuleText::documentTypeCut().search(text.substr(start));
      cut && start + cut->range().location < end) {
    end = start + cut->range().location;
  }
  while (end > start && RuleText::isHorizontalSpace(text[end - 1])) --end;
  if (start >= end) return std::nullopt;
  return TextRange{start, end - start};
}

std::optional<Candidate> vendorLine(const Line& line, int priority) {
  std::optional<TextRange> range = vendorRange(line.text());
  if (!range) return std::nullopt;
  const std::string name = toUtf8(std::u16string_view(line.text()).substr(range->location, range->length));
  return RuleText::candidateAt(FieldKey::vendorName, line, *range, name, name, priority);
}

// How far a customer's block reaches below its heading line.
constexpr std::size_t kBlockLines = 3;

// The part of a line below a customer heading at a column that belongs to
// the customer: the first column when the heading opened the line, else
// everything from the first column that does not end before the heading's.
// Page text does not indent a line, so a line holding one column may stand
// in either: it is taken as the customer's.
std::u16string_view customerPart(std::u16string_view text, std::size_t column) {
  const std::vector<std::u16string_view> cells = RuleText::columns(text);
  if (cells.empty()) return {};
  if (column == 0 || cells.size() == 1) return cells.front();
  for (std::u16string_view cell : cells) {
    const auto start = static_cast<std::size_t>(cell.data() - text.data());
    if (start + cell.size() > column) return text.substr(start);
  }
  return {};
}

bool carriesLabel(const Line& line, std::u16string_view part) {
  const Line piece(line.sectionID(), line.page(), line.origin(), std::u16string(part), line.location(),
                   line.indexInSection());
  LineScan scan(piece);
  return std::any_of(kAllFieldKeys.begin(), kAllFieldKeys.end(),
                     [&](FieldKey f) { return !LabelScanner::labels(f, scan).empty(); });
}

// The top lines of a first page that may name the vendor: its first
// kTopLines lines with text, without customer headings and without the
// lines of a customer's block (up to kBlockLines below a heading that names
// nobody, ended early by a blank line or a line whose customer part carries
// another field's label). In a block beside the vendor's column, a line
// whose first column ends before the customer's still counts.
std::vector<const Line*> vendorLines(const std::vector<const Line*>& page) {
  std::vector<const Line*> top;
  std::size_t withText = 0, blockLeft = 0, column = 0;
  for (const Line* line : page) {
    if (withText == kTopLines) break;
    const std::u16string& text = line->text();
    if (RuleText::isBlank(text)) {
      blockLeft = 0;
      continue;
    }
    ++withText;
    bool inBlock = false;
    if (blockLeft > 0) {
      const std::u16string_view part = customerPart(text, column);
      if (carriesLabel(*line, part)) {
        blockLeft = 0;
      } else {
        --blockLeft;
        inBlock = !part.empty() && part.data() == RuleText::columns(text).front().data();
      }
    }
    if (std::optional<std::size_t> heading = RuleText::customerHeading(text, true)) {
      blockLeft = kBlockLines;
      column = *heading;
    }
    if (!inBlock && !Vocabulary::customerLine().contains(text)) top.push_back(line);
  }
  return top;
}

// The vendor of one first page: a top line whose name carries a legal-form
// suffix, else the first top line that could be a name.
std::optional<Candidate> firstPageVendor(const std::vector<const Line*>& page) {
  const std::vector<const Line*> top = vendorLines(page);
  for (const Line* line : top) {
    if (!Vocabulary::legalSuffix().contains(line->text())) continue;
    // The suffix must stand in the name itself, not in a column beside it.
    std::optional<Candidate> c = vendorLine(*line, 2);
    if (c && Vocabulary::legalSuffix().contains(toUtf16(c->raw))) return c;
  }
  for (const Line* line : top) {
    if (Vocabulary::documentTypeWords().contains(line->text())) continue;
    if (RuleText::letterCount(line->text()) <= 2) continue;
    std::optional<Candidate> c = vendorLine(*line, 1);
    if (c) c->flags.insert(ReviewReason::contextMismatch);
    return c;
  }
  return std::nullopt;
}

bool isFirstPage(const TextSection& s) {
  return s.page == 1 && (s.id == "page:1" || s.id.ends_with("#page:1"));
}

}  // namespace

std::vector<Candidate> RuleExtractor::vendorCandidates(std::span<const Line> lines,
                                                       std::span<const TextSection> sections) {
  std::vector<Candidate> out;
  auto subject = std::find_if(sections.begin(), sections.end(),
                              [](const TextSection& s) { return s.id == "header:subject"; });
  const bool forwarded = subject != sections.end() && forwardedSubject().contains(subject->text);

  if (!forwarded) {
    auto from = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.sectionID() == "header:from"; });
    if (from != lines.end()) {
      if (std::optional<Candidate> c = senderName(*from, false)) {
        c->priority = 3;
        // Anyone can write any name into a From header; only the same name
        // printed in the document itself vouches for it.
        if (!appearsOutsideHeaders(lines, c->raw)) c->flags.insert(ReviewReason::contextMismatch);
        out.push_back(std::move(*c));
      }
    }
  } else {
    for (const Line& line : lines) {
      if (!line.sectionID().starts_with("body:") || !lowerCase(line.text()).starts_with(u"from:")) continue;
      if (std::optional<Candidate> c = senderName(line, true)) {
        c->priority = 1;
        c->flags.insert(ReviewReason::contextMismatch);
        out.push_back(std::move(*c));
        break;
      }
    }
  }

  // Each first page's lines down to its kTopLines-th line with text.
  struct Top {
    std::vector<const Line*> lines;
    std::size_t withText = 0;
  };
  std::map<std::string, Top> tops;
  for (const TextSection& s : sections) {
    if (isFirstPage(s)) tops.emplace(s.id, Top{});
  }
  if (tops.empty()) return out;
  for (const Line& line : lines) {
    auto it = tops.find(line.sectionID());
    if (it == tops.end() || it->second.withText == kTopLines) continue;
    it->second.lines.push_back(&line);
    if (!RuleText::isBlank(line.text())) ++it->second.withText;
  }
  for (const TextSection& s : sections) {
    if (!isFirstPage(s)) continue;
    if (std::optional<Candidate> c = firstPageVendor(tops[s.id].lines)) out.push_back(std::move(*c));
  }
  return out;
}

}  // namespace velbro
