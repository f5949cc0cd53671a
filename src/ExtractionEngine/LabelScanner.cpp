#include "ExtractionEngine/LabelScanner.h"

#include "ExtractionEngine/LabelKeywords.h"
#include "ExtractionEngine/Vocabulary.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace velbro::LabelScanner {
namespace {

// A label's context reaches this far back, and this far forward at most.
constexpr std::size_t kLookBehind = 25;
constexpr std::size_t kLookAhead = 12;
// Hits whose label ends lie closer than this name the same place.
constexpr std::size_t kOverlap = 12;

// Where a value begins: a digit or other number of any script, or a sign
// that opens an amount or a number.
bool opensValue(UChar32 c) {
  switch (c) {
    case u'$': case u'€': case u'£': case u'₺': case u'#': return true;
    default: return u_getNumericValue(c) != U_NO_NUMERIC_VALUE;
  }
}

std::size_t windowEnd(const LineScan& scan, std::size_t labelEnd) {
  const std::u16string& text = scan.line().text();
  const std::size_t count = scan.graphemes().count();
  std::size_t end = std::min(labelEnd + kLookAhead, count);
  const auto& starts = scan.labelStarts();
  auto next = std::upper_bound(starts.begin(), starts.end(), labelEnd);
  if (next != starts.end()) {
    end = std::min(end, *next);
    // When that label opens another column, the words before it in that
    // column ("Delivery" of "Delivery Date" right of "Invoice Date") are its own.
    const std::size_t column = scan.positionOf(scan.columnStart(scan.offsetOf(*next)));
    if (column > labelEnd) end = std::min(end, column);
  }
  for (std::size_t p = labelEnd; p < end; ++p) {
    std::size_t i = scan.offsetOf(p);
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (opensValue(c)) return p;
  }
  return end;
}

std::size_t windowStart(const LineScan& scan, std::size_t labelStart) {
  std::size_t start = labelStart >= kLookBehind ? labelStart - kLookBehind : 0;
  const auto& ends = scan.valueEnds();
  auto after = std::upper_bound(ends.begin(), ends.end(), labelStart);
  if (after != ends.begin()) start = std::max(start, *std::prev(after));
  // Nor back over a column break: the words of the column beside it ("Customer
  // No" left of "Invoice No" in a header row) are not this label's context.
  const std::size_t column = scan.columnStart(scan.offsetOf(labelStart));
  if (column > 0) start = std::max(start, scan.positionOf(column));
  // Nor back over a separator between fields of one line: "Reference:
  // T-3029 · Inv #: SI202534261" does not make the invoice's own number a
  // reference (seed 6883635).
  const std::u16string& text = scan.line().text();
  for (std::size_t i = std::min(scan.offsetOf(labelStart), text.size()); i >= 3 && i - 3 >= scan.offsetOf(start);
       --i) {
    if (text[i - 1] == u' ' && text[i - 3] == u' ' && std::u16string_view(u"·•|").find(text[i - 2]) != std::u16string_view::npos) {
      return std::max(start, scan.positionOf(i));
    }
  }
  return start;
}

// The keywords of every field's veto pattern, by field.
const LabelKeywords& vetoKeywords() {
  static const LabelKeywords table = [] {
    std::vector<std::u16string_view> patterns(kAllFieldKeys.size(), u"");
    for (const auto& [field, veto] : Vocabulary::negative()) patterns[static_cast<std::size_t>(field)] = veto.pattern();
    return LabelKeywords(patterns);
  }();
  return table;
}

// A line of the tax's sum and nothing else: "Total tax 814.65 EUR",
// "Summe MwSt.: 38,00 €", "Toplam KDV 1.200,00 TL", with its rate ("TOTAL
// VAT 20%  234.00", "Total VAT @ 20%").
bool taxSumLine(std::u16string_view line) {
  static const Regex r = makeRegex(
      uR"(^\s*(?:total|toplam|summe|gesamt)\s*(?:tax(?:es)?|vat|gst|hst|sales\s*tax|mwst\.?|ust\.?|kdv|steuer|umsatzsteuer|mehrwertsteuer)(?:\s*(?:@|at)?\s*\(?\s*(?:%\s*\d{1,2}(?:[.,]\d{1,2})?|\d{1,2}(?:[.,]\d{1,2})?\s*%)\s*\)?)?\s*:?\s*[-−]?\s*(?:[A-Z]{0,3}[$€£₺]|EUR|GBP|CHF|TL|TRY|AUD|CAD|USD)?\s*\d[\d.,' ]*\s*(?:[$€£₺]|EUR|GBP|CHF|TL|TRY|AUD|CAD|USD)?\s*$)");
  return r.contains(line);
}

bool vetoed(FieldKey field, std::u16string_view context, std::u16string_view line) {
  if (field == FieldKey::totalAmount && totalIncludesTax(line)) return true;
  const Regex* veto = Vocabulary::vetoFor(field);
  if (!veto) return false;
  // Most contexts hold no veto word; the keyword test spares the pattern.
  const LabelKeywords& keywords = vetoKeywords();
  if (!keywords.admits(static_cast<std::size_t>(field), keywords.scan(LabelKeywords::fold(context)))) return false;
  std::vector<std::u16string> words;
  veto->forEach(context, [&](const RegexMatch& m) {
    words.push_back(lowerCase(m.view(context)));
    return true;
  });
  if (field == FieldKey::totalAmount && !words.empty() && overrideIncl().contains(context)) {
    static constexpr std::array<std::u16string_view, 6> kLifted = {u"tax", u"vat", u"kdv", u"mwst", u"ust", u"steuer"};
    std::erase_if(words, [](const std::u16string& w) {
      return std::find(kLifted.begin(), kLifted.end(), w) != kLifted.end();
    });
  }
  if (field == FieldKey::taxAmount && !words.empty() && taxSumLine(line)) {
    static constexpr std::array<std::u16string_view, 4> kLifted = {u"total", u"toplam", u"summe", u"gesamt"};
    std::erase_if(words, [](const std::u16string& w) {
      return std::find(kLifted.begin(), kLifted.end(), w) != kLifted.end();
    });
  }
  if (field == FieldKey::taxAmount && !words.empty() && includedTaxLine(line)) {
    static constexpr std::array<std::u16string_view, 3> kLifted = {u"incl", u"inkl", u"dahil"};
    const bool total = totalIncludesTax(line);
    std::erase_if(words, [&](const std::u16string& w) {
      return std::find(kLifted.begin(), kLifted.end(), w) != kLifted.end() || (total && w == u"total");
    });
  }
  return !words.empty();
}

// A total's label that a word after it makes the net ("Rechnungsbetrag
// netto", "Toplam tutar (KDV hariç)", "Total net") or the goods' sum
// ("Summe Warenwert", "Total goods"). The word may open a label of its own,
// which would end the label's window before its veto sees it.
bool netAfter(std::u16string_view after) {
  static const Regex r = makeRegex(
      uR"(^\s*[(\[,/-]?\s*(?:netto|net|warenwert|goods|merchandise|excl\.?|excluding|exkl\.?|exklusive|ohne\s*(?:mwst|ust|steuer)|(?:kdv|vergi(?:ler)?)\s*hari[çc]|before\s*(?:tax|vat|gst)|ex\.?\s*(?:vat|gst|tax))(?![\p{L}]))");
  return r.contains(after);
}

// A total's label that a tax's name follows is the tax's sum ("Total tax",
// "Total VAT", "Summe MwSt.", "Toplam KDV"), unless the tax is only said to be
// in it ("Total (tax incl.)"). The name opens a label of its own, which would
// end the label's window before its veto sees it.
bool taxAfter(std::u16string_view after) {
  static const Regex r = makeRegex(
      uR"(^\s*[(\[,/-]?\s*(?:tax(?:es)?|vat|gst|hst|gst/hst|sales\s*tax|mwst|ust|kdv|steuer|umsatzsteuer|mehrwertsteuer)(?![\p{L}'’])(?!\s*[.)]?\s*(?:incl|inkl|inclusive|included|dahil)))");
  return r.contains(after);
}

}  // namespace

bool includedTaxLine(std::u16string_view line) {
  // Recognition's specks (".", "©", quotes) may stand between the words and
  // after the amount; the Swiss franc is printed "Fr." on either side.
  static const Regex r = makeRegex(
      uR"(^\s*(?=.*(?:incl|inkl|dahil|enthalten))(?=.*(?:vat|gst|hst|mwst|ust|kdv|tax|steuer))(?:(?:includ(?:es|ing|ed)|incl\.?|inkl\.?|inclusive|darin|enthalten(?:e|er)?|dahil|of|von|der|die|vat|gst|hst|mwst\.?|ust\.?|kdv|tax|mehrwertsteuer|umsatzsteuer|%\s*\d{1,2}(?:[.,]\d{1,2})?|\d{1,2}(?:[.,]\d{1,2})?\s*%|[:(),=.'"“”‘’„°©])\s*)+[-−*]?\s*(?:[A-Z]{0,3}[$€£₺]|EUR|GBP|CHF|TL|TRY|AUD|CAD|USD|S?Fr\.)?\s*\d[\d.,' ]*\s*(?:[$€£₺]|EUR|GBP|CHF|TL|TRY|AUD|CAD|USD|S?Fr\.)?[\s.]*$)");
  return r.contains(line) || totalIncludesTax(line);
}

bool totalIncludesTax(std::u16string_view line) {
  // The verb makes it a sentence about the total ("Total includes GST
  // $2.79"); "Total incl. GST" and "Total (includes VAT)" label the total.
  static const Regex r = makeRegex(
      uR"(^\s*total[\s.:,]*includes\s+(?:vat|gst|hst|tax|mwst\.?|ust\.?|kdv)\s*(?:(?:of|@)?\s*\d{1,2}(?:[.,]\d{1,2})?\s*%)?[\s:.'"“”‘’„°©]*[-−*]?\s*(?:[A-Z]{0,3}[$€£₺]|EUR|GBP|CHF|TL|TRY|AUD|CAD|NZD|USD)?\s*\d[\d.,' ]*\s*(?:[$€£₺]|EUR|GBP|CHF|TL|TRY|AUD|CAD|NZD|USD)?[\s.]*$)");
  return r.contains(line);
}

const Regex& overrideIncl() {
  static const Regex r = makeRegex(u"incl|inkl|dahil|including");
  return r;
}

std::optional<int> netTotalPriority(const LineScan& scan) {
  const auto& rules = Vocabulary::rulesFor(FieldKey::totalAmount);
  const auto& matches = scan.ruleMatches(FieldKey::totalAmount);
  const std::u16string& text = scan.line().text();
  std::optional<int> best;
  for (std::size_t r = 0; r < matches.size(); ++r) {
    for (const TextRange& m : matches[r]) {
      if (!netAfter(std::u16string_view(text).substr(m.end()))) continue;
      // One whose own words veto it ("Total net") was never read as a total:
      // it ranks below every total's label.
      const std::size_t from = scan.offsetOf(windowStart(scan, scan.positionOf(m.location)));
      const std::size_t to = scan.offsetOf(windowEnd(scan, scan.positionAtOrAfter(m.end())));
      const int priority =
          vetoed(FieldKey::totalAmount, std::u16string_view(text).substr(from, to - from), text) ? 0 : rules[r].priority;
      if (!best || priority > *best) best = priority;
    }
  }
  return best;
}

std::vector<LabelHit> labels(FieldKey field, const Line& line) {
  LineScan scan(line);
  return labels(field, scan);
}

std::vector<LabelHit> labels(FieldKey field, const LineScan& scan) {
  std::vector<LabelHit> hits;
  const auto& rules = Vocabulary::rulesFor(field);
  const auto& matches = scan.ruleMatches(field);
  const std::u16string& text = scan.line().text();
  // A net's or a tax sum's label holds the shorter total labels inside it
  // too ("Toplam" of "Toplam tutar (KDV hariç)").
  std::vector<TextRange> nets;
  if (field == FieldKey::totalAmount) {
    for (const auto& ranges : matches) {
      for (const TextRange& m : ranges) {
        const std::u16string_view after = std::u16string_view(text).substr(m.end());
        if (netAfter(after) || taxAfter(after)) nets.push_back(m);
      }
    }
  }
  auto insideNet = [&](const TextRange& m) {
    return std::any_of(nets.begin(), nets.end(),
                       [&](const TextRange& n) { return n.location <= m.location && m.end() <= n.end(); });
  };
  for (std::size_t r = 0; r < matches.size(); ++r) {
    for (const TextRange& m : matches[r]) {
      const std::size_t start = scan.positionOf(m.location);
      const std::size_t end = scan.positionAtOrAfter(m.end());
      const std::size_t from = scan.offsetOf(windowStart(scan, start));
      const std::size_t to = scan.offsetOf(windowEnd(scan, end));
      if (vetoed(field, std::u16string_view(text).substr(from, to - from), text)) continue;
      if (insideNet(m)) continue;
      hits.push_back(LabelHit{field, rules[r].priority, text.substr(m.location, m.length), end, &scan.line()});
    }
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const LabelHit& a, const LabelHit& b) { return a.priority > b.priority; });
  // A hit clashes with a kept one whose label end lies closer than kOverlap;
  // only the kept ends next to it can, so a long line of labels stays cheap.
  std::vector<LabelHit> kept;
  std::set<std::size_t> keptEnds;
  for (LabelHit& hit : hits) {
    auto next = keptEnds.lower_bound(hit.labelEnd);
    if (next != keptEnds.end() && *next - hit.labelEnd < kOverlap) continue;
    if (next != keptEnds.begin() && hit.labelEnd - *std::prev(next) < kOverlap) continue;
    keptEnds.insert(hit.labelEnd);
    kept.push_back(std::move(hit));
  }
  return kept;
}

}  // namespace velbro::LabelScanner
