#include "ExtractionEngine/Reading/SummaryRows.h"

#include "ExtractionEngine/FieldDecider.h"
#include "ExtractionEngine/LabelScanner.h"
#include "ExtractionEngine/LineScan.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/Reading/LineReadings.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"

#include <algorithm>
#include <span>
#include <tuple>

namespace velbro::SummaryRows {
namespace {

// Summary column headers give each amount below its field; the first two of
// a bare row of three that add up to the third are subtotal and tax.
constexpr int kHeadedSummaryPriority = 3;
constexpr int kBareSummaryPriority = 2;

bool amountCell(std::u16string_view cell) {
  static const Regex r(uR"(^[-−(]?\s*(?:[A-Z]{3}\s?|[$€£₺]\s?)?[\d.,' ’]+\)?(?:\s?(?:[A-Z]{3}|[€₺]))?$)");
  return r.matchesWhole(cell);
}

// A row's cells without marks alone: a scan's speck read as "»" or "|"
// between two columns is no column of its own.
std::vector<std::u16string_view> cellsOf(const std::vector<std::u16string_view>& row) {
  std::vector<std::u16string_view> cells;
  for (std::u16string_view cell : row) {
    if (RuleText::hasNumeric(cell) || RuleText::letterCount(cell) > 0) cells.push_back(cell);
  }
  return cells;
}

// Two rows of as many columns, each of amounts only.
bool amountRowLike(const std::vector<std::u16string_view>& rowColumns,
                   const std::vector<std::u16string_view>& otherColumns) {
  const std::vector<std::u16string_view> row = cellsOf(rowColumns), other = cellsOf(otherColumns);
  if (row.size() != other.size() || row.size() < 2) return false;
  return std::all_of(row.begin(), row.end(), amountCell);
}

// A column's name as a field of the row, a shipping charge, or neither.
struct ColumnName {
  std::optional<FieldKey> field;
  bool shipping = false;
};

// A header worded as the summary's own lines word their labels ("Amount
// before tax", "VAT @ 20 %", "Netto-Summe", "Gesamt brutto"), read by the
// same label rules and vetoes: one field's alone, never a balance's or a
// till's tender, nor a weak label's.
std::optional<FieldKey> labelledAs(std::u16string_view name) {
  if (Vocabulary::balanceLabel().contains(name) || Vocabulary::tillTender().contains(name)) return std::nullopt;
  const Line line("", std::nullopt, TextOrigin::textLayer, std::u16string(name), 0, 0);
  std::optional<FieldKey> named;
  for (const FieldKey field : {FieldKey::subtotal, FieldKey::taxAmount, FieldKey::totalAmount}) {
    const std::vector<LabelScanner::LabelHit> hits = LabelScanner::labels(field, line);
    if (std::none_of(hits.begin(), hits.end(), [](const LabelScanner::LabelHit& h) { return h.priority >= 2; })) {
      continue;
    }
    if (named) return std::nullopt;
    named = field;
  }
  return named;
}

ColumnName nameOf(std::u16string_view name) {
  if (std::optional<RegexMatch> m = Vocabulary::summaryColumn().search(name)) {
    return {m->matched(1) ? FieldKey::subtotal : m->matched(2) ? FieldKey::taxAmount : FieldKey::totalAmount};
  }
  const LabelRule& shipping = Vocabulary::aux().front().second;
  if (shipping.regex.contains(name)) return {std::nullopt, true};
  return {labelledAs(name)};
}

// A legend below a row that names its amounts in order, words only:
// "(goods, delivery, amount payable)".
std::vector<std::u16string_view> legendOf(std::u16string_view text) {
  std::u16string_view inner = RuleText::trimHorizontal(text);
  if (inner.size() < 2 || inner.front() != u'(' || inner.back() != u')' || RuleText::hasNumeric(inner)) return {};
  inner = inner.substr(1, inner.size() - 2);
  std::vector<std::u16string_view> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    if (i < inner.size() && inner[i] != u',' && inner[i] != u';') continue;
    const std::u16string_view name = RuleText::trimHorizontal(inner.substr(start, i - start));
    if (RuleText::letterCount(name) == 0) return {};
    names.push_back(name);
    start = i + 1;
  }
  return names;
}

// The line below a row that may hold its legend, past a speck that
// recognition read as a line of its own (".").
const Line* legendLine(std::span<const Line> lines, std::size_t row) {
  constexpr std::size_t kReach = 3;
  for (std::size_t j = row + 1; j <= row + kReach && j < lines.size(); ++j) {
    const Line& line = lines[j];
    if (line.sectionID() != lines[row].sectionID()) return nullptr;
    if (RuleText::isBlank(line.text())) continue;
    const bool speck = line.origin() == TextOrigin::ocr && RuleText::letterCount(line.text()) == 0 &&
                       !RuleText::hasNumeric(line.text());
    if (!speck) return &line;
  }
  return nullptr;
}

SummaryRow summaryRow(const LineScan& scan, const Line* above, const Line* below) {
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

  // The columns' names: headers above, one per amount or one per column
  // (the first over the row's word), or a legend below.
  std::vector<std::u16string_view> names;
  // A row of amounts above is a row of the table, not its headers.
  const std::vector<std::u16string_view> headers = above ? RuleText::columns(above->text())
                                                         : std::vector<std::u16string_view>();
  if (above && std::none_of(headers.begin(), headers.end(), amountCell)) {
    names = headers;
    if (!word.empty() && names.size() == cols.size()) names.erase(names.begin());
    if (names.size() != found.size()) names.clear();
  }
  if (names.empty() && !word.empty() && below) {
    names = legendOf(below->text());
    if (names.size() != found.size()) names.clear();
  }
  if (!names.empty()) {
    std::set<FieldKey> seen;
    std::vector<SummaryRow::Value> values;
    std::vector<const AmountParser::Match*> shipping;
    bool repeated = false, unnamed = false;
    for (std::size_t k = 0; k < names.size(); ++k) {
      const ColumnName name = nameOf(names[k]);
      if (name.field) {
        repeated = repeated || !seen.insert(*name.field).second;
        values.push_back(SummaryRow::Value{*name.field, found[k], names[k]});
      } else if (name.shipping) {
        shipping.push_back(found[k]);
      } else {
        unnamed = true;
      }
    }
    // A row of a field twice ("VAT 20 %  VAT 5 %") is left to the labels;
    // columns of other names (a freight column beside the goods and the
    // total) are not the row's fields, so the named ones are read alone.
    if (!repeated && !values.empty() && (!word.empty() || !unnamed)) {
      row.isRow = true;
      row.values = std::move(values);
      row.shipping = std::move(shipping);
      row.priority = kHeadedSummaryPriority;
      row.detached = true;
      return row;
    }
    // Named columns that are no fields of a row of their own say nothing.
    if (word.empty()) return row;
    // Under names of its own that name other columns ("Paid  Balance
    // Amount"), a row's amounts are not read by their sum alone.
    row.isRow = true;
    return row;
  }
  if (word.empty()) return row;
  row.isRow = true;
  // A tax as large as its net amount is no tax.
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

// The words before each amount on its line, back to the amount before it.
std::vector<std::u16string_view> ownNames(std::u16string_view text, const std::vector<AmountParser::Match>& amounts) {
  std::vector<std::u16string_view> names;
  std::size_t from = 0;
  for (const AmountParser::Match& a : amounts) {
    if (a.range.location < from) return {};
    std::u16string_view name = RuleText::trimHorizontal(text.substr(from, a.range.location - from));
    if (name.ends_with(u':')) name.remove_suffix(1);
    if (RuleText::letterCount(name) == 0) return {};
    names.push_back(name);
    from = a.range.location + a.range.length;
  }
  return names;
}

// The header above a row of amounts, over the rows alike above it (a table
// by rate), each amount's by its column.
std::vector<std::u16string_view> headerNames(std::span<const Line> lines, std::size_t row,
                                             const std::vector<AmountParser::Match>& amounts) {
  const std::u16string_view text = lines[row].text();
  const std::vector<std::u16string_view> cols = RuleText::columns(text);
  std::vector<std::u16string_view> headers;
  for (std::size_t k = row;;) {
    const Line* above = LineParts::previousNonEmpty(lines, k);
    if (!above) return {};
    const std::vector<std::u16string_view> aboveCols = RuleText::columns(above->text());
    if (std::none_of(aboveCols.begin(), aboveCols.end(), amountCell)) {
      headers = aboveCols;
      break;
    }
    if (aboveCols.size() != cols.size()) return {};
    k = static_cast<std::size_t>(above - lines.data());
  }
  if (headers.size() == amounts.size()) return headers;
  const std::size_t shift = headers.size() == cols.size() ? 0 : headers.size() + 1 == cols.size() ? 1 : cols.size();
  if (shift == cols.size()) return {};
  std::vector<std::u16string_view> names;
  for (const AmountParser::Match& a : amounts) {
    std::size_t column = cols.size();
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const auto at = static_cast<std::size_t>(cols[c].data() - text.data());
      if (a.range.location >= at && a.range.location < at + cols[c].size()) column = c;
    }
    if (column < shift || column == cols.size()) return {};
    names.push_back(headers[column - shift]);
  }
  return names;
}

}  // namespace

bool namesNetTaxGross(std::span<const Line> lines, std::size_t row, const std::vector<AmountParser::Match>& amounts,
                      std::size_t a, std::size_t b, std::size_t sum) {
  auto plain = [&](const std::vector<std::u16string_view>& names) {
    if (names.size() != amounts.size()) return false;
    const std::optional<FieldKey> first = nameOf(names[a]).field, second = nameOf(names[b]).field;
    return nameOf(names[sum]).field == FieldKey::totalAmount &&
           ((first == FieldKey::subtotal && second == FieldKey::taxAmount) ||
            (first == FieldKey::taxAmount && second == FieldKey::subtotal));
  };
  if (plain(ownNames(lines[row].text(), amounts)) || plain(headerNames(lines, row, amounts))) return true;
  const Line* below = legendLine(lines, row);
  return below && plain(legendOf(below->text()));
}

SummaryRow rowAt(LineReadings& rows, std::size_t row) {
  const std::span<const Line> lines = rows.lines();
  SummaryRow summary = summaryRow(rows.scan(row), LineParts::previousNonEmpty(lines, row), legendLine(lines, row));
  // Under its headers, a row with another like it below, or with the next
  // rate's row below, is one line of a table by rate ("Net  VAT  Gross"
  // over a row per rate), not the document's totals: its amounts are left
  // to the labels.
  if (summary.detached) {
    const Line* below = LineParts::nextNonEmpty(lines, row, lines[row]);
    if (below && (amountRowLike(RuleText::columns(below->text()), RuleText::columns(lines[row].text())) ||
                  LineParts::rateRowFollows(lines, row))) {
      summary = SummaryRow{};
    }
  }
  return summary;
}

void read(LineReadings& rows, std::size_t row, const std::set<FieldKey>& fields, CandidateTable& candidates,
          AuxAmounts& aux) {
  for (const AmountParser::Match* a : rows.summary(row).shipping) aux[AuxField::shipping].push_back(a->amount.value.abs());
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

namespace {

// One row of a table by rate: its net, tax and gross cells.
struct RateRow {
  const AmountParser::Match* net;
  const AmountParser::Match* tax;
  const AmountParser::Match* gross;
};

// The row's net, tax and gross where two of its amounts add up to the third
// and one of the two is the rate the row prints of the other, to the cent:
// the rate settles which is the tax, where recognition may have blurred
// the headers' names ("Steuer.  :Brutto").
std::optional<RateRow> rateRow(std::span<const Line> lines, std::size_t row,
                               const std::vector<AmountParser::Match>& amounts) {
  // Recognition may read a till's row's "%" before its rate as a star or a
  // hash, or lose it; the sums below still have to hold.
  const std::optional<Decimal> rate = RuleText::rowRate(lines[row]);
  if (!rate || rate->isZero() || amounts.size() < 3) return std::nullopt;
  const Decimal cent = *Decimal::parse("0.01");
  const Decimal hundred = Decimal::fromInt(100);
  auto near = [&](const Decimal& a, const Decimal& b) {
    const std::optional<Decimal> d = Decimal::subtract(a, b);
    return d && !(cent < d->abs());
  };
  std::optional<RateRow> found;
  for (std::size_t k = 0; k < amounts.size(); ++k) {
    for (std::size_t i = 0; i < amounts.size(); ++i) {
      for (std::size_t j = 0; j < amounts.size(); ++j) {
        if (i == j || i == k || j == k) continue;
        const Decimal &net = amounts[i].amount.value, &tax = amounts[j].amount.value;
        if (net.isZero() || tax.isZero() || net.isNegative() || tax.isNegative()) continue;
        const std::optional<Decimal> sum = Decimal::add(net, tax);
        const std::optional<Decimal> scaled = Decimal::multiply(tax, hundred);
        const std::optional<Decimal> expected = Decimal::multiply(net, *rate);
        const std::optional<Decimal> slack = Decimal::multiply(cent, hundred);
        if (!sum || !near(*sum, amounts[k].amount.value) || !scaled || !expected || !slack) continue;
        const std::optional<Decimal> off = Decimal::subtract(*scaled, *expected);
        if (!off || *slack < off->abs()) continue;
        // Two readings of one row: neither is sure.
        if (found) return std::nullopt;
        found = RateRow{&amounts[i], &amounts[j], &amounts[k]};
      }
    }
  }
  return found;
}

Candidate summed(FieldKey field, const Line& first, const AmountParser::Match& from, const Line& last,
                 const AmountParser::Match& to, const Decimal& sum) {
  Candidate c = RuleText::candidateAt(field, first, from.range, toUtf8(from.text), AmountParser::format(sum), 2);
  c.raw = c.normalized;
  if (from.text.find(u',') != std::u16string::npos) std::replace(c.raw.begin(), c.raw.end(), '.', ',');
  const std::size_t end = last.location() + to.range.end();
  if (last.sectionID() == first.sectionID() && end > c.location) c.length = end - c.location;
  return c;
}

}  // namespace

void readTableByRate(std::span<const Line> lines, const std::set<FieldKey>& fields, CandidateTable& candidates) {
  const auto totals = candidates.find(FieldKey::totalAmount);
  if (totals == candidates.end()) return;
  auto aTotal = [&](const Decimal& gross) {
    return std::any_of(totals->second.begin(), totals->second.end(), [&](const Candidate& c) {
      const std::optional<Decimal> v = Decimal::parse(c.normalized);
      return v && *v == gross;
    });
  };
  struct Table {
    std::size_t first = 0, last = 0;
    Decimal net, tax, gross;
  };
  // Rows one below the other, each a rate's, whose gross cells add up to a
  // total the paper prints apart from the table; a second such table leaves
  // no one sum.
  std::vector<Table> tables;
  std::optional<Table> open;
  for (std::size_t row = 0; row <= lines.size(); ++row) {
    std::optional<RateRow> r;
    std::optional<LineScan> scan;
    if (row < lines.size() && !lines[row].sectionID().starts_with("header:") &&
        (!open || lines[row].sectionID() == lines[open->first].sectionID())) {
      scan.emplace(lines[row]);
      r = rateRow(lines, row, scan->amounts());
    }
    if (r) {
      if (!open) open = Table{row, row, {}, {}, {}};
      const std::optional<Decimal> n = Decimal::add(open->net, r->net->amount.value);
      const std::optional<Decimal> t = Decimal::add(open->tax, r->tax->amount.value);
      const std::optional<Decimal> g = Decimal::add(open->gross, r->gross->amount.value);
      if (!n || !t || !g) return;
      open->net = *n, open->tax = *t, open->gross = *g, open->last = row;
      continue;
    }
    const bool closed = open.has_value();
    if (open && aTotal(open->gross)) tables.push_back(*open);
    open.reset();
    // A row of another section, not read while a table was open, may open the next.
    if (closed && !scan && row < lines.size()) --row;
  }
  if (tables.empty()) return;
  const Table& t = tables.front();
  // A message's plain and HTML bodies print one table twice: a table of
  // another section with the same sums is that table again, no second one.
  auto again = [&](const Table& o) {
    return lines[o.first].sectionID() != lines[t.first].sectionID() && o.net == t.net && o.tax == t.tax &&
           o.gross == t.gross;
  };
  if (!std::all_of(tables.begin() + 1, tables.end(), again)) return;
  const LineScan first(lines[t.first]), last(lines[t.last]);
  const std::optional<RateRow> a = rateRow(lines, t.first, first.amounts());
  const std::optional<RateRow> b = rateRow(lines, t.last, last.amounts());
  if (!a || !b) return;
  // A header's word over the table ("VAT" over "Net  Tax  Gross") reads a
  // cell of its first row as its own: the table's sum stands instead.
  auto inTable = [&](const Candidate& c) {
    return std::any_of(tables.begin(), tables.end(), [&](const Table& o) {
      const std::size_t from = lines[o.first].location();
      const std::size_t to = lines[o.last].location() + lines[o.last].text().size();
      return c.sectionID == lines[o.first].sectionID() && c.location >= from && c.location < to;
    });
  };
  // The two sums go together: beside a tax or net read elsewhere (one
  // rate's tax under "Tax"), the other would add up with nothing.
  for (const FieldKey field : {FieldKey::taxAmount, FieldKey::subtotal}) {
    const auto it = candidates.find(field);
    if (it != candidates.end() && !std::all_of(it->second.begin(), it->second.end(), inTable)) return;
  }
  for (const auto& [field, cell, end, sum] : {std::tuple{FieldKey::taxAmount, a->tax, b->tax, t.tax},
                                              std::tuple{FieldKey::subtotal, a->net, b->net, t.net}}) {
    if (!fields.contains(field)) continue;
    std::vector<Candidate>& list = candidates[field];
    list.clear();
    list.push_back(summed(field, lines[t.first], *cell, lines[t.last], *end, sum));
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
