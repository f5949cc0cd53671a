/*
 * Places a proposed value in the document's lines. candidate() first normalises the proposal with
 * normalizeProposal(), then builds a Finder that searches by the field's kind and walks the lines
 * in order. In the first line holding any match, it returns the first match that contextLabel()
 * vouches for, or else that line's first match flagged contextMismatch. When no line matches, it
 * returns an unplaced candidate. contextLabel() gives fixed labels for vendor, currency and IBAN.
 * For other fields it uses the label scanner's hits before the value, then the nearest non-blank
 * line above within two lines of the same section.
 */
#include "ExtractionEngine/EvidenceMatcher.h"

#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/RuleExtractor.h"
#include "ExtractionEngine/Vocabulary.h"
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Regex.h"

#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace velbro {
namespace {

// Shared by every candidate made here, placed or not.
constexpr int kPriority = 5;
// A vendor found on one of the first lines of the first page stands where
// letterheads stand.
constexpr std::size_t kHeaderLines = 6;

bool blank(std::u16string_view text) { return trimWhiteSpace(text).empty(); }

// Section, page, origin, location and length keep their defaults.
Candidate unplaced(FieldKey field, const std::string& trimmed, std::string normalized, ReviewReason flag) {
  Candidate c;
  c.field = field;
  c.raw = trimmed;
  c.normalized = std::move(normalized);
  c.priority = kPriority;
  c.method = ExtractionMethod::foundationModels;
  c.flags = {flag};
  return c;
}

// Root collation at primary strength: case and diacritics do not count.
// StringSearch keeps a pointer to the collator and may adjust it, so each
// thread owns one.
icu::RuleBasedCollator* primaryCollator() {
  // Built once per thread on first use. If the root collator cannot be created or is not
  // rule-based, this yields null, and text-kind fields are then never found.
  thread_local std::unique_ptr<icu::RuleBasedCollator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> base(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    std::unique_ptr<icu::RuleBasedCollator> rules;
    if (U_SUCCESS(status) && base) {
      rules.reset(dynamic_cast<icu::RuleBasedCollator*>(base.release()));
      if (rules) rules->setStrength(icu::Collator::PRIMARY);
    }
    return rules;
  }();
  return collator.get();
}

// The first place of the needle in the text, case and diacritics ignored,
// as a range of the text's own UTF-16 units.
std::optional<TextRange> findIgnoringCaseAndAccents(std::u16string_view needle, std::u16string_view text) {
  icu::RuleBasedCollator* collator = primaryCollator();
  if (!collator || needle.empty() || text.empty()) return std::nullopt;
  // Read-only aliases of the views, with no copy made; the views must outlive the search.
  const icu::UnicodeString pattern(false, needle.data(), static_cast<int32_t>(needle.size()));
  const icu::UnicodeString target(false, text.data(), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::StringSearch search(pattern, target, collator, nullptr, status);
  if (U_FAILURE(status)) return std::nullopt;
  // Primary strength lets "Muller" match "Müller". The matched length is counted in the text's
  // units, which can differ from the needle's length.
  const int32_t start = search.first(status);
  const int32_t length = search.getMatchedLength();
  // A needle of ignorable characters only would match nothing at all.
  if (U_FAILURE(status) || start == USEARCH_DONE || length <= 0) return std::nullopt;
  return TextRange{static_cast<std::size_t>(start), static_cast<std::size_t>(length)};
}

// The value as a literal pattern, one optional space between any two code
// points when `spaced` (IBANs and tax IDs are printed in groups).
std::optional<Regex> identifierPattern(std::u16string_view value, bool spaced) {
  std::u16string body;
  // Steps by code point with U16_NEXT, so the optional space is never put inside a surrogate pair.
  // For "DE89" with spacing, the body is D[ ]?E[ ]?8[ ]?9, which also matches "DE 89".
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t start = i;
    UChar32 c;
    U16_NEXT(value.data(), i, value.size(), c);
    if (spaced && start > 0) body += u"[ ]?";
    body += escapeRegexLiteral(value.substr(start, i - start));
  }
  try {
    // The lookarounds stop a match inside a longer alphanumeric run, so "INV-17" is not found in
    // "INV-170".
    return Regex(u"(?<![A-Za-z0-9])" + body + u"(?![A-Za-z0-9])", Regex::kCaseInsensitive);
  } catch (const RegexError&) {
    return std::nullopt;
  }
}

std::string isoOf(int year, int month, int day) {
  char buffer[32];
  // Zero-padded to the ISO form, so the result compares equal to a canonical date.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

// One canonical value prepared for searching line after line.
class Finder {
 public:
  Finder(FieldKey field, const std::string& normalized, DateOrder order)
      : field_(field), normalized_(normalized), value_(toUtf16(normalized)), order_(order) {
    // Plain identifiers must appear unbroken, IBANs and tax IDs may be grouped by spaces, and a
    // currency must stand as a whole word. A pattern that fails to compile stays empty, and find()
    // then reports nothing for those kinds.
    switch (kindOf(field)) {
      case FieldKind::identifier: pattern_ = identifierPattern(value_, false); break;
      case FieldKind::iban:
      case FieldKind::taxID: pattern_ = identifierPattern(value_, true); break;
      case FieldKind::currency:
        try {
          pattern_ = Regex(u"\\b" + escapeRegexLiteral(value_) + u"\\b");
        } catch (const RegexError&) {
        }
        break;
      default: break;
    }
  }

  std::vector<EvidenceMatcher::Match> find(std::u16string_view text) const {
    std::vector<EvidenceMatcher::Match> out;
    // Each match copies its text out of the line, together with its reading doubts and any
    // currency found in the token.
    auto add = [&](TextRange range, std::set<ReviewReason> doubts = {}, std::optional<std::string> currency = {}) {
      out.push_back({range, std::u16string(text.substr(range.location, range.length)), std::move(doubts),
                     std::move(currency)});
    };
    switch (kindOf(field_)) {
      case FieldKind::text:
        if (auto range = findIgnoringCaseAndAccents(value_, text)) add(*range);
        break;
      case FieldKind::identifier:
      case FieldKind::iban:
      case FieldKind::taxID:
        if (pattern_)
          for (const RegexMatch& m : pattern_->findAll(text)) add(m.range());
        break;
      case FieldKind::date:
        for (const DateParser::Match& m : DateParser::findAll(text, order_)) {
          const ParsedDate& d = m.date;
          std::set<ReviewReason> doubts;
          if (d.ambiguous) doubts.insert(ReviewReason::ambiguousDate);
          // An ambiguous date also stands for its day-first reading.
          if (d.iso() == normalized_ || (d.ambiguous && isoOf(d.year, d.day, d.month) == normalized_))
            add(m.range, std::move(doubts));
        }
        break;
      case FieldKind::amount:
        for (const AmountParser::Match& m : AmountParser::findAll(text)) {
          // Only tokens that look monetary count, and they are compared through the canonical
          // amount format rather than as printed.
          if (!m.looksMonetary || AmountParser::format(m.amount.value) != normalized_) continue;
          std::set<ReviewReason> doubts;
          if (m.amount.ambiguousSeparator) doubts.insert(ReviewReason::ambiguousNumberFormat);
          add(m.range, std::move(doubts), m.amount.currency);
        }
        break;
      case FieldKind::currency:
        for (const AmountParser::Match& m : AmountParser::findAll(text))
          if (m.looksMonetary && m.amount.currency == normalized_) add(m.range, {}, normalized_);
        if (out.empty() && pattern_)
          if (auto m = pattern_->search(text)) add(m->range(), {}, normalized_);
        break;
    }
    return out;
  }

 private:
  FieldKey field_;
  std::string normalized_;
  std::u16string value_;
  DateOrder order_;
  std::optional<Regex> pattern_;
};

// The label of the first scanner hit ending at or before the value (of the
// first hit at all when no start is given, for a line above the value). The
// outer optional is empty when no hit decides; a deciding hit too weak to
// vouch for the field gives an empty label.
std::optional<std::optional<std::string>> labelFromHits(FieldKey field, const Line& line,
                                                        std::optional<std::size_t> valueStart) {
  // For these three fields, a label with a scanner priority below 2 decides that no label vouches.
  const bool needsStrongLabel =
      field == FieldKey::documentNumber || field == FieldKey::totalAmount || field == FieldKey::taxID;
  for (const LabelScanner::LabelHit& hit : LabelScanner::labels(field, line)) {
    // A hit that ends after the value starts is passed over, because it cannot stand before the
    // value.
    if (valueStart && hit.labelEnd > *valueStart) continue;
    // The inner optional is empty but the outer one is set, so the caller takes this as decided
    // and does not look at the lines above.
    if (needsStrongLabel && hit.priority < 2) return std::optional<std::string>();
    return std::optional<std::string>(toUtf8(hit.label));
  }
  return std::nullopt;
}

}  // namespace

EvidenceMatcher::EvidenceMatcher(std::vector<Line> lines, DateOrder dateOrder)
    : lines_(std::move(lines)), dateOrder_(dateOrder) {}

Candidate EvidenceMatcher::candidate(FieldKey field, std::string_view proposal) const {
  const std::u16string wide = toUtf16(proposal);
  const std::u16string_view trimmed = trimWhiteSpace(wide);
  const std::string trimmedText = toUtf8(trimmed);

  std::optional<std::string> normalized = normalizeProposal(field, trimmed);
  // An unreadable proposal keeps its trimmed text as both its raw and its normalised value.
  if (!normalized) return unplaced(field, trimmedText, trimmedText, ReviewReason::unparseableValue);

  const Finder finder(field, *normalized, dateOrder_);
  // The customer's account on a direct-debit note vouches for no IBAN.
  const std::vector<RuleExtractor::Account> customer =
      field == FieldKey::iban ? RuleExtractor::customerAccounts(lines_) : std::vector<RuleExtractor::Account>();
  for (std::size_t index = 0; index < lines_.size(); ++index) {
    const Line& line = lines_[index];
    const std::vector<Match> found = finder.find(line.text());
    if (found.empty()) continue;

    std::optional<Candidate> first;
    for (const Match& m : found) {
      Candidate c;
      c.field = field;
      c.raw = toUtf8(m.text);
      c.normalized = *normalized;
      c.sectionID = line.sectionID();
      c.page = line.page();
      c.origin = line.origin();
      c.location = line.location() + m.range.location;
      c.length = m.text.size();
      c.label = contextLabel(field, line, m.range.location, index);
      // A match that lies in a customer account loses its label and so ends up flagged
      // contextMismatch.
      if (std::any_of(customer.begin(), customer.end(), [&](const auto& a) { return a.holds(c); })) c.label.reset();
      c.priority = kPriority;
      c.method = ExtractionMethod::foundationModels;
      c.flags = m.doubts;
      c.currencyInToken = m.currency;
      // Only the first line holding any match is examined. An unlabelled match there is returned
      // even when a later line holds a labelled one.
      if (c.label) return c;
      c.flags.insert(ReviewReason::contextMismatch);
      if (!first) first = std::move(c);
    }
    // found is not empty and every match that gets this far sets first if it is unset, so first
    // always holds a value here.
    return *first;
  }
  return unplaced(field, trimmedText, *normalized, ReviewReason::noSourceEvidence);
}

std::optional<std::string> EvidenceMatcher::normalizeProposal(FieldKey field, std::u16string_view trimmed) const {
  switch (field) {
    case FieldKey::vendorName:
      // A vendor name is kept exactly as trimmed, without any normalising.
      if (trimmed.empty()) return std::nullopt;
      return toUtf8(trimmed);
    case FieldKey::documentNumber:
      // Only the first rule that matches at offset 0 is taken as the number's own label. What
      // follows it loses leading and trailing spaces, colons, '#' and '.' before being normalised.
      for (const LabelRule& rule : Vocabulary::rulesFor(field)) {
        auto m = rule.regex.search(trimmed);
        if (!m || m->range().location != 0) continue;
        std::u16string_view rest = trimmed.substr(m->range().end());
        auto strip = [](char16_t c) { return c == u' ' || c == u':' || c == u'#' || c == u'.'; };
        while (!rest.empty() && strip(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && strip(rest.back())) rest.remove_suffix(1);
        return ValueNormalizer::normalize(rest, field, dateOrder_);
      }
      return ValueNormalizer::normalize(trimmed, field, dateOrder_);
    case FieldKey::issueDate:
    case FieldKey::dueDate:
      if (auto date = DateParser::parse(trimmed, dateOrder_)) return date->iso();
      return std::nullopt;
    default: return ValueNormalizer::normalize(trimmed, field, dateOrder_);
  }
}

std::vector<EvidenceMatcher::Match> EvidenceMatcher::matches(FieldKey field, const std::string& normalized,
                                                            const Line& line) const {
  // Builds a new Finder on every call; nothing is cached between calls.
  return Finder(field, normalized, dateOrder_).find(line.text());
}

std::optional<std::string> EvidenceMatcher::contextLabel(FieldKey field, const Line& line, std::size_t valueStart,
                                                         std::size_t lineIndex) const {
  switch (field) {
    case FieldKey::vendorName: {
      // A line from a section whose id starts with "header:from" is labelled "From" on any page.
      if (line.sectionID().starts_with("header:from")) return "From";
      if (line.page() != 1 || blank(line.text())) return std::nullopt;
      // Its rank among the non-blank lines of its section.
      std::size_t rank = 1;
      for (std::size_t i = 0; i < lineIndex && i < lines_.size() && rank <= kHeaderLines; ++i)
        if (lines_[i].sectionID() == line.sectionID() && !blank(lines_[i].text())) ++rank;
      if (rank <= kHeaderLines) return "document header";
      return std::nullopt;
    }
    case FieldKey::currency: return "currency";
    case FieldKey::iban: return "iban";
    default: break;
  }

  // Clamps the offset to the text and converts it to a grapheme position, the position that is
  // compared with each hit's labelEnd.
  const std::size_t start = line.graphemes().graphemeAt(std::min(valueStart, line.text().size()));
  // A decided result ends the search here, even when it carries no label.
  if (auto decided = labelFromHits(field, line, start)) return *decided;

  // No label before it in its line: the nearest non-blank line above, within
  // two lines and the same section.
  for (std::size_t up = 1; up <= 2 && up <= lineIndex && lineIndex < lines_.size(); ++up) {
    const Line& above = lines_[lineIndex - up];
    // A section boundary ends the search upward.
    if (above.sectionID() != line.sectionID()) return std::nullopt;
    if (!blank(above.text())) return labelFromHits(field, above, std::nullopt).value_or(std::nullopt);
  }
  return std::nullopt;
}

}  // namespace velbro
