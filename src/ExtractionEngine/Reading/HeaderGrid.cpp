#include "ExtractionEngine/Reading/HeaderGrid.h"

#include "ExtractionEngine/Reading/CustomerNumbers.h"
#include "ExtractionEngine/Reading/LineParts.h"
#include "ExtractionEngine/Reading/LineReadings.h"
#include "ExtractionEngine/Reading/PaymentTerms.h"
#include "ExtractionEngine/Reading/SummaryRows.h"
#include "ExtractionEngine/RuleText.h"
#include "ExtractionEngine/Vocabulary.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>

namespace velbro::HeaderGrid {
namespace {

// Labels over values in a header table ("Kundennr.  Rechnungsnr.  Datum"
// over a row of as many columns): the column of a label's start.
std::optional<std::size_t> columnOf(const std::vector<std::u16string_view>& cols, std::u16string_view text,
                                    std::size_t offset) {
  const char16_t* at = text.data() + offset;
  auto after = std::upper_bound(cols.begin(), cols.end(), at,
                                [](const char16_t* p, std::u16string_view c) { return p < c.data(); });
  if (after == cols.begin()) return std::nullopt;
  const auto k = static_cast<std::size_t>(std::prev(after) - cols.begin());
  return at < cols[k].data() + cols[k].size() ? std::optional<std::size_t>(k) : std::nullopt;
}

// The amounts (monetary) or dates of a line; 0 for the other kinds.
std::size_t valuesOfKind(const LineScan& scan, FieldKind kind, DateOrder order) {
  if (kind == FieldKind::amount) {
    const auto& amounts = scan.amounts();
    return static_cast<std::size_t>(
        std::count_if(amounts.begin(), amounts.end(), [](const AmountParser::Match& a) { return a.looksMonetary; }));
  }
  return kind == FieldKind::date ? scan.dates(order).size() : 0;
}

// The row and the one right below it have as many columns, three or more,
// and each holds a value of the field's kind: rows of a table.
bool firstOfRows(LineReadings& rows, std::size_t row, FieldKey field) {
  const std::span<const Line> lines = rows.lines();
  if (row + 1 >= lines.size() || lines[row + 1].sectionID() != lines[row].sectionID()) return false;
  const LineScan& first = rows.scan(row);
  const LineScan& second = rows.scan(row + 1);
  if (first.columns().size() < 3 || first.columns().size() != second.columns().size()) return false;
  const FieldKind kind = kindOf(field);
  return valuesOfKind(first, kind, rows.dateOrder()) > 0 && valuesOfKind(second, kind, rows.dateOrder()) > 0;
}

// Every column of the line holds a label.
bool rowOfLabels(const LineScan& scan) {
  const std::u16string_view text = scan.line().text();
  const auto& starts = scan.labelStarts();
  return std::all_of(scan.columns().begin(), scan.columns().end(), [&](std::u16string_view column) {
    const auto from = scan.positionOf(static_cast<std::size_t>(column.data() - text.data()));
    const auto to = scan.positionAtOrAfter(static_cast<std::size_t>(column.data() - text.data()) + column.size());
    const auto first = std::lower_bound(starts.begin(), starts.end(), from);
    return first != starts.end() && *first < to;
  });
}

// A label in running text ("Issued under self-billing agreement SBA-0117
// between ...") heads no column: words that are no label follow it in its
// own column.
bool inSentence(const LineScan& scan, const LabelScanner::LabelHit& hit) {
  constexpr std::size_t kWords = 3;
  const std::u16string_view text = scan.line().text();
  const std::size_t end = scan.offsetOf(hit.labelEnd);
  std::u16string_view rest = text.substr(end);
  rest = rest.substr(0, std::min(rest.size(), rest.find(u"  ")));
  const auto& starts = scan.labelStarts();
  if (auto next = std::lower_bound(starts.begin(), starts.end(), hit.labelEnd); next != starts.end()) {
    rest = rest.substr(0, std::min(rest.size(), scan.offsetOf(*next) - end));
  }
  std::size_t words = 0;
  std::size_t letters = 0;
  for (char16_t c : rest) {
    if (RuleText::isHorizontalSpace(c)) {
      if (letters >= 2) ++words;
      letters = 0;
    } else if (u_isalpha(c)) {
      ++letters;
    }
  }
  if (letters >= 2) ++words;
  return words >= kWords;
}

// The value at this offset of the row below starts under another column
// of the label's row than the label's own: rows laid out by their print,
// so equal offsets stand one above the other.
bool underOtherColumn(const LineScan& scan, const LabelScanner::LabelHit& hit, std::size_t valueOffset) {
  const auto& cols = scan.columns();
  if (cols.size() < 2) return false;
  const std::u16string_view text = scan.line().text();
  const std::optional<std::size_t> own = columnOf(cols, text, LineParts::labelStart(scan, hit));
  if (!own) return false;
  std::optional<std::size_t> under;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    if (static_cast<std::size_t>(cols[k].data() - text.data()) <= valueOffset) under = k;
  }
  return under && *under != *own;
}

}  // namespace

std::optional<Candidate> read(const LabelScanner::LabelHit& hit, const LineLabels& labels, std::size_t i,
                              LineReadings& rows, const CustomerNumbers& customer) {
  const std::span<const Line> lines = rows.lines();
  const LineScan& scan = rows.scan(i);
  const DateOrder order = rows.dateOrder();
  // The n-th label of a kind reads the n-th value of that kind below.
  const auto& ends = labels.endsOf(kindOf(hit.field));
  const auto nth = static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), hit.labelEnd) - ends.begin());
  if (hit.field == FieldKey::dueDate && LabelValues::dateOfAmountLine(hit, labels.hits, std::nullopt)) {
    return std::nullopt;
  }
  // A tax line that printed only its base has no tax to read below, nor one
  // under a reverse charge, nor a tax label before a tax number ("IE VAT
  // IE3412578J").
  if (hit.field == FieldKey::taxAmount) {
    static const Regex taxNumber(uR"(^[\s:#.]*(?!(?:EUR|USD|GBP|CHF|TRY|AUD|CAD|NZD)\b)[A-Z]{2,3}\s?\d{2})");
    if (LineParts::monetaryAmounts(scan, scan.offsetOf(hit.labelEnd), true).base ||
        Vocabulary::reverseChargeLine().contains(lines[i].text()) ||
        taxNumber.matchPrefix(std::u16string_view(lines[i].text()).substr(scan.offsetOf(hit.labelEnd)))) {
      return std::nullopt;
    }
  }
  // An amount's word heading a column of an items table ("Description
  // Qty  Unit price  Total") names each item's amount, never the document's.
  if (kindOf(hit.field) == FieldKind::amount && rows.isItemsHeader(i)) return std::nullopt;
  if (inSentence(scan, hit)) return std::nullopt;
  // A paper's bare name heads a column only in a row of labels; beside a
  // name ("Northgate Tooling Inc.    INVOICE") it is the title.
  if (hit.field == FieldKey::documentNumber && hit.priority == kBarePaperNamePriority && !rowOfLabels(scan)) {
    return std::nullopt;
  }
  const Line* below = LineParts::nextNonEmpty(lines, i, lines[i]);
  if (!below) return std::nullopt;
  const std::size_t j = static_cast<std::size_t>(below - lines.data());
  // Under a tax header, a row that prints a rate is an item's row of a
  // table with a rate column: its amounts are the item's, not the tax.
  if (hit.field == FieldKey::taxAmount && RuleText::taxRate(lines[j].text())) return std::nullopt;
  const LineScan& valueScan = rows.scan(j);
  // A row by rate under more amount labels than it holds amounts ("KDV
  // Matrah  KDV  Toplam" over "A %18  58,36  10,50  68,86"): the rate's
  // column holds none, so counting sets each amount under the label
  // before its own, the tax under "Matrah".
  if (kindOf(hit.field) == FieldKind::amount && RuleText::rowRate(lines[j]) &&
      valuesOfKind(valueScan, FieldKind::amount, order) < ends.size()) {
    return std::nullopt;
  }
  // A row of amounts with another like it below, or with the next rate's
  // row below, is one line of a table by rate ("Matrah  KDV  Toplam" over
  // a row per rate): one rate's share, not the document's.
  if (kindOf(hit.field) == FieldKind::amount) {
    if (LineParts::rateRowFollows(lines, j)) return std::nullopt;
    if (const Line* next = LineParts::nextNonEmpty(lines, j, lines[j])) {
      const LineScan& nextScan = rows.scan(static_cast<std::size_t>(next - lines.data()));
      const std::size_t amounts = valuesOfKind(valueScan, FieldKind::amount, order);
      // Alike by their amounts: a rate's own column may part in two ("B  7,0 %").
      if (amounts >= 2 && valuesOfKind(nextScan, FieldKind::amount, order) == amounts) {
        return std::nullopt;
      }
    }
  }
  // A date or amount label over the first of rows alike is a column's
  // heading of a table (an item's date, an item's amount), not a field's.
  if ((kindOf(hit.field) == FieldKind::date || kindOf(hit.field) == FieldKind::amount) &&
      firstOfRows(rows, j, hit.field)) {
    return std::nullopt;
  }
  // In a header table of as many columns as the row below, a number, tax
  // number or date label reads its own column, and only that: another
  // column's value is another label's ("Quotation No. … Federal Tax ID:"
  // over "2023/03079 … 28-2615425", seed 6602315: the quotation's number
  // has an EIN's nine digits).
  std::optional<Candidate> c;
  bool ownColumn = false, columnKnown = false;
  if (kindOf(hit.field) == FieldKind::identifier || kindOf(hit.field) == FieldKind::date ||
      kindOf(hit.field) == FieldKind::taxID) {
    const auto& labelColumns = scan.columns();
    const auto& valueColumns = valueScan.columns();
    const std::optional<std::size_t> k =
        labelColumns.size() >= 2 && labelColumns.size() == valueColumns.size()
            ? columnOf(labelColumns, lines[i].text(), LineParts::labelStart(scan, hit))
            : std::nullopt;
    if (k) {
      columnKnown = true;
      const std::u16string_view column = valueColumns[*k];
      const std::size_t start = static_cast<std::size_t>(column.data() - lines[j].text().data());
      c = LabelValues::valueAt(hit, valueScan, valueScan.positionOf(start), 0, order);
      ownColumn = c && c->location + c->length <= lines[j].location() + start + column.size();
      if (!ownColumn) c.reset();
    }
  }
  if (!ownColumn && !columnKnown) c = LabelValues::valueAt(hit, valueScan, 0, nth, order);
  if (!c) return std::nullopt;
  // A value behind a label of its own line below ("Due date: 13 April
  // 2024" under a "Date:" whose value was cut off) is that label's.
  const auto& ownLabels = valueScan.labelStarts();
  if (!ownLabels.empty() && ownLabels.front() < valueScan.positionOf(c->location - lines[j].location())) {
    return std::nullopt;
  }
  if (!PaymentTerms::leavesToLabel(*c, rows, j) || !SummaryRows::leavesToLabel(*c, rows, j)) return std::nullopt;
  c->label = toUtf8(LabelValues::dateLabel(scan, hit));
  c->detached = true;
  if (!customer.vet(*c, j)) return std::nullopt;
  // More values below than labels above: an unlabelled column (a unit
  // price beside "Tax" and "Total") shifts the n-th value off its label.
  if (!ownColumn && valuesOfKind(valueScan, kindOf(hit.field), order) > ends.size()) {
    c->flags.insert(ReviewReason::contextMismatch);
  }
  // Amounts under their headers in a row that dates them list another
  // paper ("58996  24. November 2024  11263,79  2252,76  13516,55": the
  // invoice a credit note credits, or the interim invoices a final one
  // deducts): they are that paper's, and the document's own summary wins.
  if (kindOf(hit.field) == FieldKind::amount && !valueScan.dates(order).empty()) {
    c->flags.insert(ReviewReason::contextMismatch);
    c->priority = 0;
  }
  // Rows of columns that do not pair up (two values run together below):
  // a number standing under another column's label is that label's, the
  // n-th only by count ("Müşteri Kodu ... Fatura Numarası" over the
  // customer's code first, seed 2902554).
  if (!columnKnown && kindOf(hit.field) == FieldKind::identifier &&
      underOtherColumn(scan, hit, c->location - lines[j].location())) {
    c->flags.insert(ReviewReason::contextMismatch);
  }
  // A label alone over a row of columns reads the column right under it:
  // a date taken from the next column, past one it could not read ("Dated"
  // over "Dec 7, 2O24   Jan 6, 2025", seed 5063829), may be another label's.
  if (!columnKnown && (kindOf(hit.field) == FieldKind::identifier || kindOf(hit.field) == FieldKind::date)) {
    const auto& valueColumns = valueScan.columns();
    const std::size_t labelOffset = LineParts::labelStart(scan, hit);
    const std::optional<std::size_t> under =
        valueColumns.size() >= 2 && labelOffset < lines[j].text().size()
            ? columnOf(valueColumns, lines[j].text(), labelOffset)
            : std::nullopt;
    const std::optional<std::size_t> own =
        valueColumns.size() >= 2 ? columnOf(valueColumns, lines[j].text(), c->location - lines[j].location())
                                 : std::nullopt;
    if (under && own && *under != *own) c->flags.insert(ReviewReason::contextMismatch);
  }
  return c;
}

}  // namespace velbro::HeaderGrid
