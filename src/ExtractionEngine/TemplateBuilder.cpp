#include "ExtractionEngine/TemplateBuilder.h"

#include "ExtractionEngine/EvidenceMatcher.h"
#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/TemplateExtractor.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Regex.h"
#include "VelbroCore/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace velbro {

TemplateBuildError::TemplateBuildError(Kind kind)
    : std::runtime_error(kind == Kind::noVendor ? "noVendor" : "tooFewFields"), kind_(kind) {}

namespace TemplateBuilder {
namespace {

// A label longer than this is cut to its last characters: the words right
// before a value name it, earlier ones are prose.
constexpr std::size_t kMaxLabelCharacters = 40;
constexpr std::size_t kMaxVersionAnchors = 2;
constexpr std::size_t kSlugCharacters = 24;
// Fewer letters and digits than this occur inside too many other documents'
// words to identify one vendor ("HP" is in every "https").
constexpr std::size_t kMinAnchorAlphanumerics = 3;

bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimSpacesAndTabs(std::u16string_view text) {
  while (!text.empty() && isSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

// Separators and currency signs between a label and its value.
std::u16string_view trimLabelEdges(std::u16string_view text) {
  constexpr std::u16string_view kEdge = u" \t:#$€£₺";
  while (!text.empty() && kEdge.find(text.front()) != std::u16string_view::npos) text.remove_prefix(1);
  while (!text.empty() && kEdge.find(text.back()) != std::u16string_view::npos) text.remove_suffix(1);
  return text;
}

const char* valueGroup(FieldKey key) {
  switch (key) {
    case FieldKey::documentNumber: return "([A-Za-z0-9][A-Za-z0-9\\-/_.]*)";
    // As printed: "GB 274 9811 53", "CHE-116.281.710", "DE136695976".
    case FieldKey::taxID: return "([A-Z]{0,3}[ \\-]?[0-9][0-9A-Z .\\-]{7,16}[0-9A-Z])";
    default: return "([^\\n]+)";
  }
}

bool isAlphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// The escaped label, the separators and the field's value group. A label
// that begins or ends with a letter or digit is kept from matching inside a
// longer word: "Total" must not read the line "Subtotal: 2,500.00", where a
// layout without a total line would have its subtotal verified as the total.
std::string patternFor(std::u16string_view label, FieldKey key) {
  UChar32 first, last;
  std::size_t i = 0, j = label.size();
  U16_NEXT(label.data(), i, label.size(), first);
  U16_PREV(label.data(), 0, j, last);
  std::string pattern;
  if (isAlphanumeric(first)) pattern += "(?<![\\p{L}\\p{N}])";
  pattern += toUtf8(escapeRegexLiteral(label));
  if (isAlphanumeric(last)) pattern += "(?![\\p{L}\\p{N}])";
  return pattern + "[ \\t:#.]*" + valueGroup(key);
}

std::size_t alphanumerics(std::u16string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (isAlphanumeric(c)) ++n;
  }
  return n;
}

bool mayAnchorVersion(FieldKey key) {
  return key == FieldKey::documentNumber || key == FieldKey::issueDate || key == FieldKey::totalAmount;
}

std::optional<std::string> correctionOf(const Corrections& corrections, FieldKey key) {
  auto it = corrections.find(key);
  if (it == corrections.end()) return std::nullopt;
  return it->second;
}

// The first line of the section whose range holds the offset, its end
// included.
std::optional<Location> lineHolding(std::span<const Line> lines, const std::string& sectionID, std::size_t offset) {
  for (const Line& line : lines) {
    if (line.sectionID() != sectionID || offset < line.location() || offset > line.location() + line.text().size())
      continue;
    return Location{line, std::min(offset - line.location(), line.text().size())};
  }
  return std::nullopt;
}

// The vendor as printed: where the extraction found it, unless the user
// named another vendor; then where that name is printed, else the name as
// typed. An extraction that took the customer's name for the vendor must
// not leave that name as the anchor of the corrected vendor's template: it
// stands on the documents of every vendor writing to that customer.
std::u16string vendorAnchor(const DocumentResult& result, const std::optional<std::string>& correction,
                            const std::string& vendor, std::span<const Line> lines) {
  const FieldResult extracted = result[FieldKey::vendorName];
  const bool changed = correction && ValueNormalizer::comparableText(*correction) !=
                                         ValueNormalizer::comparableText(extracted.value.value_or(""));
  std::u16string anchor;
  if (!changed && extracted.evidence) anchor = toUtf16(extracted.evidence->sourceText);
  if (changed) {
    const Candidate found = EvidenceMatcher(std::vector<Line>(lines.begin(), lines.end()), DateOrder::unknown)
                                .candidate(FieldKey::vendorName, vendor);
    if (!found.sectionID.empty()) anchor = toUtf16(found.raw);
  }
  if (trimWhiteSpace(anchor).empty()) anchor = toUtf16(vendor);
  return std::u16string(trimWhiteSpace(anchor));
}

// The label without its separators, cut to its last words when it is long;
// absent unless two characters with a letter among them remain.
std::optional<std::string> acceptedLabel(std::u16string_view text) {
  text = trimLabelEdges(text);
  GraphemeIndex characters(text);
  if (characters.count() > kMaxLabelCharacters) {
    // A label begins where a word begins: "ease pay to:" is printed on no
    // other document.
    std::size_t cut = characters.offsetOf(characters.count() - kMaxLabelCharacters);
    while (cut < text.size() && !isWhiteSpace(text[cut - 1])) ++cut;
    text = trimSpacesAndTabs(text.substr(cut));
    characters = GraphemeIndex(text);
  }
  if (characters.count() < 2 || RuleText::letterCount(text) == 0) return std::nullopt;
  return toUtf8(text);
}

bool alphanumericAt(std::u16string_view text, std::size_t offset) {
  UChar32 c;
  U16_GET(text.data(), 0, offset, text.size(), c);
  return isAlphanumeric(c);
}

// The printed forms of this document's own values. Words without a digit
// are vocabulary, not values; the vendor and the currency are the same on
// every document of the vendor.
std::vector<std::u16string> documentValues(const DocumentResult& result, const Corrections& corrections) {
  std::vector<std::u16string> values;
  auto add = [&values](const std::optional<std::string>& value) {
    if (!value) return;
    const std::u16string text(trimWhiteSpace(toUtf16(*value)));
    if (std::any_of(text.begin(), text.end(), [](char16_t c) { return u_isdigit(c); })) values.push_back(text);
  };
  for (FieldKey key : kAllFieldKeys) {
    if (key == FieldKey::vendorName || key == FieldKey::currency) continue;
    const FieldResult field = result[key];
    const std::optional<std::string> corrected = correctionOf(corrections, key);
    add(corrected);
    // A value the user replaced was misread; it need not be printed at all.
    if (corrected && corrected != field.value) continue;
    add(field.value);
    add(field.rawValue);
    if (field.evidence) add(field.evidence->sourceText);
  }
  return values;
}

// The label after the last of this document's values in it: a learned
// pattern or version anchor that holds one (a grid's "HF-58213" above the
// date it precedes) reads no other document of the vendor.
std::optional<std::string> withoutDocumentValues(const std::string& label, std::span<const std::u16string> values) {
  const std::u16string text = toUtf16(label);
  std::size_t start = 0;
  for (const std::u16string& value : values) {
    for (std::size_t at = text.find(value); at != std::u16string::npos; at = text.find(value, at + 1)) {
      const std::size_t end = at + value.size();
      if (at > 0 && alphanumericAt(text, at - 1)) continue;
      if (end < text.size() && alphanumericAt(text, end)) continue;
      start = std::max(start, end);
    }
  }
  if (start == 0) return label;
  return acceptedLabel(std::u16string_view(text).substr(start));
}

// The pattern, as a template reads it, finds the value on its line.
// A date whose order the document left open may read either way.
bool readsBack(const std::string& pattern, FieldKey key, const Line& line, const std::string& value, DateOrder order) {
  const TextSection section{.id = "line", .page = std::nullopt, .text = line.text(), .origin = TextOrigin::textLayer,
                            .ocrLines = {}};
  const std::vector<DateOrder> orders =
      order == DateOrder::unknown ? std::vector{DateOrder::dayFirst, DateOrder::monthFirst} : std::vector{order};
  return std::any_of(orders.begin(), orders.end(), [&](DateOrder each) {
    TemplateDefinition probe;
    probe.fieldPatterns[key] = pattern;
    probe.dateOrder = each;
    const CandidateTable read = TemplateExtractor().extract(probe, std::span(&section, 1));
    const auto it = read.find(key);
    return it != read.end() && std::any_of(it->second.begin(), it->second.end(), [&](const Candidate& c) {
             return FieldDecider::keyValue(key, c.normalized) == FieldDecider::keyValue(key, value);
           });
  });
}

}  // namespace

Outcome build(const DocumentResult& result, std::span<const TextSection> sections, const Corrections& corrections) {
  const std::optional<std::string> vendorCorrection = correctionOf(corrections, FieldKey::vendorName);
  const std::string vendor = vendorCorrection ? *vendorCorrection : result[FieldKey::vendorName].value.value_or("");
  if (trimWhiteSpace(vendor).empty()) throw TemplateBuildError(TemplateBuildError::Kind::noVendor);

  const std::vector<Line> documentLines = lines(sections);
  const std::vector<std::u16string> values = documentValues(result, corrections);
  const std::u16string anchor = vendorAnchor(result, vendorCorrection, vendor, documentLines);
  if (alphanumerics(anchor) < kMinAnchorAlphanumerics) throw TemplateBuildError(TemplateBuildError::Kind::noVendor);

  Outcome outcome;
  TemplateDefinition& t = outcome.template_;
  const DateOrder order = dateOrder(result, corrections);
  for (FieldKey key : kAllFieldKeys) {
    if (key == FieldKey::vendorName || key == FieldKey::currency) continue;
    const std::optional<std::string> corrected = correctionOf(corrections, key);
    const FieldResult field = result[key];
    if (!corrected && (field.status == FieldStatus::missing || !field.value)) continue;

    const std::optional<Location> place = locate(key, field, corrected, documentLines);
    std::optional<std::string> found = place ? label(place->line.text(), place->position) : std::nullopt;
    if (found) found = withoutDocumentValues(*found, values);
    if (!found) {
      outcome.skippedFields.push_back(key);
      continue;
    }
    const std::string pattern = patternFor(toUtf16(*found), key);
    // A pattern that cannot read back the value it was learned from would
    // lose it on the very document it was learned on.
    const std::string value = corrected ? *corrected : *field.value;
    if (!readsBack(pattern, key, place->line, value, order)) {
      outcome.skippedFields.push_back(key);
      continue;
    }
    t.fieldPatterns[key] = pattern;
    if (mayAnchorVersion(key) && t.versionAnchors.size() < kMaxVersionAnchors &&
        toUtf8(trimSpacesAndTabs(place->line.text())).starts_with(*found))
      t.versionAnchors.push_back(*found);
    outcome.learnedFields.push_back(key);
  }
  if (outcome.learnedFields.size() < 2) throw TemplateBuildError(TemplateBuildError::Kind::tooFewFields);

  t.id = identifier(vendor);
  t.version = 1;
  t.vendorName = vendor;
  t.vendorAnchors = {toUtf8(anchor)};
  t.dateOrder = order;
  t.currency = correctionOf(corrections, FieldKey::currency);
  if (!t.currency) t.currency = result[FieldKey::currency].value;
  t.isUserDefined = true;
  return outcome;
}

std::optional<Location> locate(FieldKey key, const FieldResult& field, const std::optional<std::string>& corrected,
                               std::span<const Line> lines) {
  std::optional<std::string> value = corrected;
  if (!corrected || field.value == corrected) {
    if (field.evidence)
      if (auto place = lineHolding(lines, field.evidence->section, field.evidence->location)) return place;
    if (!value) value = field.value;
    if (!value) return std::nullopt;
  }
  const Candidate found =
      EvidenceMatcher(std::vector<Line>(lines.begin(), lines.end()), DateOrder::unknown).candidate(key, *value);
  if (found.sectionID.empty()) return std::nullopt;
  return lineHolding(lines, found.sectionID, found.location);
}

std::optional<std::string> label(std::u16string_view lineText, std::size_t position) {
  // Spaces right before the value are not the gap that ends its label's
  // column: under a header row, "HF-58213     14/02/2025     " must give the
  // due date the column "14/02/2025", not both columns as one label.
  std::u16string_view before = trimSpacesAndTabs(lineText.substr(0, std::min(position, lineText.size())));

  // A wide gap ends an earlier column of a table-like line.
  static const Regex gap(u"\\s{2,}");
  const std::vector<RegexMatch> gaps = gap.findAll(before);
  if (!gaps.empty()) {
    const std::u16string_view after = before.substr(gaps.back().range().end());
    if (!trimSpacesAndTabs(after).empty()) before = after;
  }
  return acceptedLabel(before);
}

DateOrder dateOrder(const DocumentResult& result, const Corrections& corrections) {
  static const Regex numericDate(u"^(\\d{1,2})[/.-](\\d{1,2})[/.-]\\d{2,4}");
  auto number = [](std::u16string_view digits) {
    int n = 0;
    for (char16_t c : digits) n = n * 10 + u_charDigitValue(c);
    return n;
  };
  for (FieldKey key : {FieldKey::issueDate, FieldKey::dueDate}) {
    const FieldResult field = result[key];
    const std::optional<std::string> printed = field.evidence ? field.evidence->sourceText : field.rawValue;
    std::optional<std::string> calendar = correctionOf(corrections, key);
    if (!calendar) calendar = field.value;
    if (!printed || !calendar) continue;

    const std::u16string text = toUtf16(*printed);
    const std::optional<RegexMatch> m = numericDate.search(text);
    if (!m) continue;
    const int first = number(m->view(text, 1));
    const int second = number(m->view(text, 2));

    // The month is the middle part of the year-month-day value; a value
    // without one does not decide.
    const std::size_t dash = calendar->find('-');
    if (dash == std::string::npos) continue;
    const std::string rest = calendar->substr(dash + 1);
    const std::string monthText = rest.substr(0, rest.find('-'));
    int month = 0;
    if (!monthText.empty() && monthText.size() <= 2 &&
        std::all_of(monthText.begin(), monthText.end(), [](char c) { return c >= '0' && c <= '9'; }))
      month = std::stoi(monthText);
    return first == month && second != month ? DateOrder::monthFirst : DateOrder::dayFirst;
  }
  return DateOrder::unknown;
}

std::string identifier(std::string_view vendor) {
  const std::u16string lower = lowerCase(toUtf16(vendor));
  std::u16string slug;
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    UChar32 c;
    U16_NEXT(lower.data(), i, lower.size(), c);
    if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) slug.append(lower, start, i - start);
  }
  const GraphemeIndex characters(slug);
  if (characters.count() > kSlugCharacters) slug.resize(characters.offsetOf(kSlugCharacters));

  // The first six hex digits of a version-4 UUID are all random bits.
  std::random_device random;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%06x", static_cast<unsigned>(random() & 0xFFFFFFu));
  return "user-" + toUtf8(slug) + "-" + hex;
}

}  // namespace TemplateBuilder
}  // namespace velbro
