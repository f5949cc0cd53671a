#include "ExtractionEngine/TemplateExtractor.h"

#include "ExtractionEngine/Lines.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/Identifiers.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Text.h"

#include <algorithm>
#include <optional>

namespace velbro {

namespace {

// Template values outrank every other source (label rules give 1 to 3,
// language-model proposals 5).
constexpr int kTemplatePriority = 10;

Candidate common(const TemplateDefinition& definition, const TextSection& section, FieldKey field) {
  Candidate c;
  c.field = field;
  c.sectionID = section.id;
  c.page = section.page;
  c.origin = section.origin;
  c.priority = kTemplatePriority;
  c.method = ExtractionMethod::template_;
  c.templateID = definition.id;
  c.templateVersion = definition.version;
  return c;
}

// The part of a captured value that holds the field's value, as an offset
// into the captured value and a length: the first monetary-looking amount,
// the first date or the first IBAN, else the whole capture.
TextRange token(std::u16string_view value, FieldKey field, DateOrder order) {
  const TextRange whole{0, value.size()};
  switch (kindOf(field)) {
    case FieldKind::amount: {
      // A count or quantity ("2 items") can stand before the price.
      for (const auto& m : AmountParser::findAll(value)) {
        if (m.looksMonetary) return m.range;
      }
      return whole;
    }
    case FieldKind::date: {
      auto dates = DateParser::findAll(value, order);
      return dates.empty() ? whole : dates.front().range;
    }
    case FieldKind::iban: {
      auto ibans = IBANValidator::findAll(value);
      return ibans.empty() ? whole : ibans.front().range;
    }
    default:
      return whole;
  }
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

void readField(const TemplateDefinition& definition, std::span<const TextSection> sections, FieldKey field,
               const std::string& pattern, CandidateTable& out) {
  std::optional<Regex> regex;
  try {
    regex.emplace(makeRegex(pattern));
  } catch (const RegexError&) {
    return;  // a damaged stored pattern must not cost the other fields
  }
  // The value is the first group; a pattern without one has nothing to give.
  if (regex->groupCount() < 1) return;

  for (const TextSection& section : sections) {
    const std::u16string_view text = section.text;
    for (const RegexMatch& match : regex->findAll(text)) {
      if (!match.matched(1) || match.groups[1]->end() > text.size()) continue;
      const TextRange group = *match.groups[1];
      const std::u16string_view value = text.substr(group.location, group.length);

      const TextRange t = token(value, field, definition.dateOrder);
      std::size_t start = group.location + t.location;
      std::size_t end = start + t.length;
      // Spaces and tabs only: a line break inside the token is part of it.
      while (start < end && isBlank(text[start])) ++start;
      while (end > start && isBlank(text[end - 1])) --end;
      const std::u16string_view raw = text.substr(start, end - start);

      auto normalized = ValueNormalizer::normalize(raw, field, definition.dateOrder);
      if (!normalized) continue;

      Candidate c = common(definition, section, field);
      c.raw = toUtf8(raw);
      c.normalized = std::move(*normalized);
      c.location = start;
      c.length = raw.size();
      if (kindOf(field) == FieldKind::amount) {
        if (auto amount = AmountParser::parse(raw)) {
          c.currencyInToken = amount->currency;
          if (amount->ambiguousSeparator) c.flags.insert(ReviewReason::ambiguousNumberFormat);
        }
      }
      out[field].push_back(std::move(c));
    }
  }
}

void readVendorAnchor(const TemplateDefinition& definition, std::span<const TextSection> sections,
                      CandidateTable& out) {
  std::vector<std::u16string> written;
  std::vector<std::u16string> lowered;
  for (const std::string& anchor : definition.vendorAnchors) {
    written.push_back(toUtf16(anchor));
    lowered.push_back(turkishLowerCase(written.back()));
  }
  for (const TextSection& section : sections) {
    const std::u16string lowerText = turkishLowerCase(section.text);
    for (std::size_t a = 0; a < lowered.size(); ++a) {
      std::size_t found = lowerText.find(lowered[a]);
      if (found == std::u16string::npos) continue;
      // Lower-casing can change the length (a capital I with a combining dot
      // becomes one letter), so offsets of the lower-cased copy are only
      // close to those of the text; keep the cut inside the text.
      const std::size_t location = std::min(found, section.text.size());
      const std::size_t length = std::min(written[a].size(), section.text.size() - location);

      Candidate c = common(definition, section, FieldKey::vendorName);
      c.raw = toUtf8(std::u16string_view(section.text).substr(location, length));
      c.normalized = definition.vendorName;
      c.location = location;
      c.length = length;
      out[FieldKey::vendorName].push_back(std::move(c));
      return;  // one vendor candidate: first section, first anchor found in it
    }
  }
}

}  // namespace

CandidateTable TemplateExtractor::extract(const TemplateDefinition& definition,
                                          std::span<const TextSection> sections) const {
  CandidateTable out;
  for (const auto& [field, pattern] : definition.fieldPatterns) readField(definition, sections, field, pattern, out);
  readVendorAnchor(definition, sections, out);
  return out;
}

}  // namespace velbro
