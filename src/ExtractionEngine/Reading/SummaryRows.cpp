#include "ExtractionEngine/Reading/SummaryRows.h"

#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/Reading/LineReadings.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"

#include <algorithm>
#include <span>

namespace velbro::SummaryRows {
namespace {

// Summary column headers give each amount below its field; the first two of
// a bare row of three that add up to the third are subtotal and tax.
constexpr int kHeadedSummaryPriority = 3;
constexpr int kBareSummaryPriority = 2;

// Two rows of as many columns, each of amounts only.
bool amountRowLike(const std::vector<std::u16string_view>& row, const std::vector<std::u16string_view>& other) {
  static const Regex amountCell(uR"(^[-−(]?\s*(?:[A-Z]{3}\s?|[$€£₺]\s?)?[\d.,' ’]+\)?(?:\s?(?:[A-Z]{3}|[€₺]))?$)");
  if (row.size() != other.size() || row.size() < 2) return false;
  return std::all_of(row.begin(), row.end(), [](std::u16string_view c) { return amountCell.matchesWhole(c); });
}

SummaryRow summaryRow(const LineScan& scan, const Line* above) {
  SummaryRow row;
  const auto& cols = scan.columns();
  if (cols.size() < 2) return row;
  // Cheap tests before the amounts are read: after its first column a row
  // of totals holds only columns that open like an amount, and a first
  // column that does not is its totals word.
  auto opensAmount = [](std::u16string_view c) {
    const char16_t ch = c.front();
    static const Regex codeFirst(uR"(^(?:USD|EUR|GBP|TRY|CHF)[ \u00A0]?\d)");
    return (ch >= u'0' && ch <= u'9') || std::u16string_view(u"-−($€£₺").find(ch) != std::u16string_view::npos ||
           c.starts_with(u"US$") || (ch >= u'A' && ch <= u'Z' && codeFirst.contains(c));
  };
  if (!std::all_of(cols.begin() + 1, cols.end(), opensAmount)) return row;
  if (opensAmount(cols.front())) {
    if (!above || RuleText::columns(above->text()).size() != cols.size()) return row;
  } else if (!Vocabulary::totalsRowWord().contains(cols.front())) {
    return row;
  }
  const std::u16string_view text = scan.line().text();
  const auto& amounts = scan.amounts();
  std::vector<const AmountParser::Match*> found;
  std::u16string_view word;
  auto next = amounts.begin();
  for (std::size_t k = 0; k < cols.size(); ++k) {
    const std::size_t at = static_cast<std::size_t>(cols[k].data() - text.data());
    while (next != amounts.end() && next->range.location < at) ++next;
    if (next != amounts.end() && next->range.location == at && next->range.length == cols[k].size() &&
        next->looksMonetary) {
      found.push_back(&*next);
    } else if (k == 0 && Vocabulary::totalsRowWord().contains(cols[k])) {
      word = cols[k];
    } else {
      return row;
    }
  }
  if (found.size() < 2) return row;

  if (above) {
    const std::vector<std::u16string_view> headers = RuleText::columns(above->text());
    if (headers.size() == found.size()) {
      std::set<FieldKey> seen;
      std::vector<SummaryRow::Value> values;
      for (std::size_t k = 0; k < headers.size(); ++k) {
        std::optional<RegexMatch> m = Vocabulary::summaryColumn().search(headers[k]);
        if (!m) break;
        const FieldKey field = m->matched(1) ? FieldKey::subtotal
                               : m->matched(2) ? FieldKey::taxAmount
                                               : FieldKey::totalAmount;
        if (!seen.insert(field).second) break;
        values.push_back(SummaryRow::Value{field, found[k], headers[k]});
      }
      if (values.size() == headers.size()) {
        row.isRow = true;
        row.values = std::move(values);
        row.priority = kHeadedSummaryPriority;
        row.detached = true;
        return row;
      }
    }
  }
  if (word.empty()) return row;
  row.isRow = true;
  // Under headers of its own that name other columns ("Paid  Balance
  // Amount"), a row's amounts are not read by their sum alone; nor is a
  // tax as large as its net amount.
  if (above && RuleText::columns(above->text()).size() == found.size()) return row;
  if (found.size() == 3 && found[1]->amount.value.abs() < found[0]->amount.value.abs()) {
    const Decimal total = found[2]->amount.value;
    if (FieldDecider::addsUp(found[0]->amount.value, found[1]->amount.value, {}, std::span(&total, 1))) {
      row.values = {{FieldKey::subtotal, found[0], word},
                    {FieldKey::taxAmount, found[1], word},
                    {FieldKey::totalAmount, found[2], word}};
      row.priority = kBareSummaryPriority;
    }
  }
  return row;
}

}  // namespace

SummaryRow rowAt(LineReadings& rows, std::size_t row) {
  const std::span<const Line> lines = rows.lines();
  SummaryRow summary = summaryRow(rows.scan(row), LineParts::previousNonEmpty(lines, row));
  // Under its headers, a row with another like it below is one line of a
  // table by rate ("Net  VAT  Gross" over a row per rate), not the
  // document's totals: its amounts are left to the labels.
  if (summary.detached) {
    const Line* below = LineParts::nextNonEmpty(lines, row, lines[row]);
    if (below && amountRowLike(RuleText::columns(below->text()), RuleText::columns(lines[row].text()))) {
      summary = SummaryRow{};
    }
  }
  return summary;
}

void read(LineReadings& rows, std::size_t row, const std::set<FieldKey>& fields, CandidateTable& candidates) {
  for (const SummaryRow::Value& v : rows.summary(row).values) {
    if (!fields.contains(v.field)) continue;
    const SummaryRow& summary = rows.summary(row);
    Candidate c = RuleText::candidateAt(v.field, rows.line(row), v.amount->range, toUtf8(v.amount->text),
                                        AmountParser::format(v.amount->amount.value), summary.priority);
    c.currencyInToken = v.amount->amount.currency;
    if (v.amount->amount.ambiguousSeparator) c.flags.insert(ReviewReason::ambiguousNumberFormat);
    c.label = toUtf8(v.label);
    c.detached = summary.detached;
    candidates[v.field].push_back(std::move(c));
  }
}

bool leavesToLabel(Candidate& c, LineReadings& rows, std::size_t row) {
  if (kindOf(c.field) != FieldKind::amount) return true;
  const SummaryRow& summary = rows.summary(row);
  if (!summary.isRow) return true;
  if (!summary.values.empty()) return false;
  c.flags.insert(ReviewReason::contextMismatch);
  return true;
}

}  // namespace velbro::SummaryRows
