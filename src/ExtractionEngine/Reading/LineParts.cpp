#include "ExtractionEngine/Reading/LineParts.h"

#include "ExtractionEngine/RuleText.h"

#include <algorithm>

namespace velbro::LineParts {
namespace {

// A tax line may print the base the tax is reckoned on before the tax:
// "VAT 20% on £1,550.00  £310.00", "KDV (%20) Matrah 84.000,00  16.800,00".
// An amount right after a base word, or right before "üzerinden", is that
// base; so is one after a base word and a currency ("von CHF 4'544.00").
const Regex& baseWordBefore() {
  static const Regex r = makeRegex(
      uR"((?<![\p{L}])(?:on|of|auf|von|über|base|basis|matrah(?:ı)?)\s*:?\s*(?:(?:[a-z]{3}|tl|fr\.)(?![\p{L}])\s*|[€$£₺]\s*)?$)");
  return r;
}

const Regex& baseWordAfter() {
  static const Regex r = makeRegex(uR"(^\s*(?:[a-z]{3}|tl|[€$£₺])?\s*(?:üzerinden|tutarı\s*üzerinden)(?![\p{L}]))");
  return r;
}

bool isTaxBase(std::u16string_view text, std::size_t previousEnd, const AmountParser::Match& amount) {
  const std::size_t start = amount.range.location;
  return baseWordBefore().contains(text.substr(previousEnd, start - previousEnd)) ||
         baseWordAfter().contains(text.substr(amount.range.end()));
}

// A scanned tax line's rate whose "%" recognition read as "&" ("Tax 8.25 &
// US$5.21", seed 6160098): a rate's figures, the mark right after them and
// the tax's amount, with its currency, still to come on the line.
bool rateMarkMisread(const LineScan& scan, const AmountParser::Match& amount) {
  static const Decimal kHighestRate = *Decimal::parse("30");
  if (scan.line().origin() != TextOrigin::ocr || amount.amount.currency || amount.amount.value.isNegative() ||
      kHighestRate < amount.amount.value) {
    return false;
  }
  const std::u16string_view after = std::u16string_view(scan.line().text()).substr(amount.range.end());
  if (!after.starts_with(u"&") && !after.starts_with(u" &")) return false;
  const auto& all = scan.amounts();
  return std::any_of(all.begin(), all.end(), [&](const AmountParser::Match& a) {
    return a.range.location > amount.range.end() && a.amount.currency;
  });
}

}  // namespace

LineAmounts monetaryAmounts(const LineScan& scan, std::size_t from, bool taxLine) {
  LineAmounts out;
  const std::u16string& text = scan.line().text();
  std::size_t previousEnd = from;
  if (taxLine && LabelScanner::includedTaxLine(text)) taxLine = false;
  for (const AmountParser::Match& a : scan.amounts()) {
    if (a.range.location < from) continue;
    if (!a.looksMonetary) continue;
    if (taxLine && rateMarkMisread(scan, a)) continue;
    if (taxLine && isTaxBase(text, previousEnd, a)) {
      const Decimal value = a.amount.value.abs();
      if (!out.base || *out.base < value) out.base = value;
      out.bases.push_back(&a);
    } else {
      out.amounts.push_back(&a);
    }
    previousEnd = a.range.end();
  }
  return out;
}

std::size_t labelStart(const LineScan& scan, const LabelScanner::LabelHit& hit) {
  const std::size_t end = scan.offsetOf(hit.labelEnd);
  return end >= hit.label.size() ? end - hit.label.size() : 0;
}

std::u16string_view columnPrefix(const LineScan& scan, const LabelScanner::LabelHit& hit) {
  const std::size_t start = labelStart(scan, hit);
  const std::size_t from = std::max(scan.columnStart(start), start > kRateReach ? start - kRateReach : 0);
  return std::u16string_view(scan.line().text()).substr(from, start - from);
}

const Line* previousNonEmpty(std::span<const Line> lines, std::size_t index) {
  for (std::size_t k = 1; k <= 2 && k <= index; ++k) {
    const Line& l = lines[index - k];
    if (l.sectionID() != lines[index].sectionID()) return nullptr;
    if (!RuleText::isBlank(l.text())) return &l;
  }
  return nullptr;
}

const Line* nextNonEmpty(std::span<const Line> lines, std::size_t index, const Line& line) {
  for (std::size_t j = index + 1; j <= index + 2 && j < lines.size(); ++j) {
    if (lines[j].sectionID() != line.sectionID()) return nullptr;
    if (!RuleText::isBlank(lines[j].text())) return &lines[j];
  }
  return nullptr;
}

bool rateRowFollows(std::span<const Line> lines, std::size_t index) {
  const Line* next = nextNonEmpty(lines, index, lines[index]);
  if (!next) return false;
  const std::optional<Decimal> rate = RuleText::rowRate(lines[index]);
  const std::optional<Decimal> nextRate = RuleText::rowRate(*next);
  return rate && nextRate && *rate != *nextRate && !AmountParser::findAll(next->text()).empty();
}

}  // namespace velbro::LineParts
