/*
 * Builds the table's rows and columns and runs the model and sort proxy over them. RecordRow::make
 * computes each row once from a library entry, including NFC sort keys and a parsed total.
 * RecordsModel holds pointers to rows kept alive through owner_: reset replaces them all, and
 * update edits them in place with rowEdits over the rows' keys. When the proxy sorts a text
 * column, compareText fills a per-row cache of 16-byte big-endian key prefixes; update keeps that
 * cache in step through removals, insertions and changes, and reset drops it. ColumnSettings reads
 * and writes the user's column visibility and order as JSON.
 */
#include "app/workspace/RecordsTable.h"

#include "app/model/Display.h"
#include "app/ui/RecordCell.h"
#include "app/workspace/ReviewDot.h"
#include "app/workspace/RowEdits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace velbro {
namespace {

// Gives the NFC form of the value, or empty for no value; on any ICU failure it returns the value
// unchanged, so every row still gets a key.
std::string composed(const std::optional<std::string>& value) {
  if (!value) return {};
  // Plain ASCII is composed as it stands (most keys: dates, numbers).
  if (std::all_of(value->begin(), value->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return *value;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return *value;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(*value);
  // Text that is already NFC is returned as given, skipping the round trip back to UTF-8.
  if (nfc->isNormalized(text, status) && U_SUCCESS(status)) return *value;
  // isNormalized may have left a failure in status, and ICU calls return at once on a failing
  // status, so it must be reset before normalize.
  status = U_ZERO_ERROR;
  const icu::UnicodeString out = nfc->normalize(text, status);
  if (U_FAILURE(status)) return *value;
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

using Sort = RecordColumn::Sort;

// Only the four text sorts call this; the default branch serves Sort::file.
const std::string& textKey(const RecordRow& row, Sort sort) {
  switch (sort) {
    case Sort::vendor: return row.vendorKey;
    case Sort::number: return row.numberKey;
    case Sort::date: return row.dateKey;
    default: return row.fileKey;
  }
}

// Big-endian, so that the numbers order as the bytes do (as std::string
// compares them); bytes past the end count as zero.
std::uint64_t eightBytes(const std::string& text, std::size_t from) {
  std::uint64_t out = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    // For example, "AB" from 0 gives 0x4142000000000000 and "ABC" gives 0x4142430000000000, so
    // "AB" orders first, as std::string puts it.
    out = out << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  }
  return out;
}

}  // namespace

// Every field's effective value is read once here, so painting and sorting never go back to the
// entry.
RecordRow RecordRow::make(const LibraryEntry& entry) {
  RecordRow row;
  row.id = entry.id();
  row.file = entry.document.fileName;
  for (FieldKey key : kAllFieldKeys) row.values[static_cast<std::size_t>(key)] = LibraryViews::effective(entry, key);
  row.reviewCount = LibraryViews::reviewCount(entry);
  row.vendorKey = composed(row.value(FieldKey::vendorName).value);
  row.numberKey = composed(row.value(FieldKey::documentNumber).value);
  row.dateKey = composed(row.value(FieldKey::issueDate).value);
  row.fileKey = composed(row.file);
  // A missing total, or one Decimal::parse gives no value for, leaves total empty, and such rows
  // sort lowest.
  if (const auto& total = row.value(FieldKey::totalAmount).value) row.total = Decimal::parse(*total);
  return row;
}

// Each entry holds id, field, sort, minimum, ideal and maximum width, shown by default, and
// trailing; the positions must agree with kStatusColumn (0) and kFileColumn (11).
const std::array<RecordColumn, 12>& recordColumns() {
  static const std::array<RecordColumn, 12> columns = {{
      {"status", std::nullopt, Sort::none, 44, 52, 90, true, false},
      {"vendor_name", FieldKey::vendorName, Sort::vendor, 160, 240, 0, true, false},
      {"document_number", FieldKey::documentNumber, Sort::number, 130, 170, 0, true, false},
      {"issue_date", FieldKey::issueDate, Sort::date, 100, 110, 0, true, false},
      {"due_date", FieldKey::dueDate, Sort::none, 100, 110, 0, false, false},
      {"subtotal", FieldKey::subtotal, Sort::none, 0, 0, 0, false, true},
      {"tax_amount", FieldKey::taxAmount, Sort::none, 0, 0, 0, false, true},
      {"total_amount", FieldKey::totalAmount, Sort::total, 110, 130, 0, true, true},
      {"currency", FieldKey::currency, Sort::none, 65, 75, 0, true, false},
      {"iban", FieldKey::iban, Sort::none, 180, 240, 0, false, false},
      {"tax_id", FieldKey::taxID, Sort::none, 100, 130, 0, false, false},
      {"file", std::nullopt, Sort::file, 150, 220, 0, false, false},
  }};
  return columns;
}

int columnOf(std::string_view id) {
  const auto& columns = recordColumns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// The status and file columns have no field, so they are answered before *column.field is read;
// the tax column's name follows the locale.
QString columnHeader(const RecordColumn& column, const std::string& localeName) {
  if (column.id == "status") return QStringLiteral("Status");
  if (column.id == "file") return QStringLiteral("File");
  switch (*column.field) {
    case FieldKey::vendorName: return QStringLiteral("Vendor / Source");
    case FieldKey::documentNumber: return QStringLiteral("Document Number");
    case FieldKey::issueDate: return QStringLiteral("Date");
    case FieldKey::dueDate: return QStringLiteral("Due Date");
    case FieldKey::subtotal: return QStringLiteral("Subtotal");
    case FieldKey::taxAmount: return QString::fromStdString(regionalTaxName(localeName));
    case FieldKey::totalAmount: return QStringLiteral("Total");
    case FieldKey::currency: return QStringLiteral("Currency");
    case FieldKey::iban: return QStringLiteral("IBAN");
    case FieldKey::taxID: return QStringLiteral("Tax ID");
  }
  return {};
}

// ---- ColumnSettings ----

bool ColumnSettings::visible(const RecordColumn& column) const {
  const auto it = visibility.find(std::string(column.id));
  // A column absent from the map keeps its default; an explicit false hides even a column shown by
  // default.
  return it == visibility.end() ? column.shownByDefault : it->second;
}

ColumnSettings ColumnSettings::fromJSON(std::string_view text) {
  ColumnSettings out;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  // Empty or malformed text, or any JSON that is not an object, gives default settings.
  if (!doc.isObject()) return out;
  const QJsonObject shown = doc.object().value(QStringLiteral("visible")).toObject();
  for (auto it = shown.begin(); it != shown.end(); ++it) {
    const std::string id = it.key().toStdString();
    // Only known ids with boolean values are kept; anything else is dropped without error.
    if (columnOf(id) >= 0 && it.value().isBool()) out.visibility[id] = it.value().toBool();
  }
  for (const QJsonValue& v : doc.object().value(QStringLiteral("order")).toArray()) {
    const std::string id = v.toString().toStdString();
    // Duplicates are kept once, at their first place: ["file","vendor_name","file","x"] gives
    // [file, vendor_name].
    if (columnOf(id) >= 0 && std::find(out.order.begin(), out.order.end(), id) == out.order.end()) {
      out.order.push_back(id);
    }
  }
  return out;
}

std::string ColumnSettings::toJSON() const {
  QJsonObject shown;
  for (const auto& [id, on] : visibility) shown.insert(QString::fromStdString(id), on);
  QJsonArray ids;
  for (const auto& id : order) ids.append(QString::fromStdString(id));
  QJsonObject root{{QStringLiteral("visible"), shown}, {QStringLiteral("order"), ids}};
  // Visibility comes out keyed by id in the map's sorted order; the order array is written as
  // stored.
  return QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
}

// ---- RecordsModel ----

RecordsModel::RecordsModel(std::string localeName, QObject* parent)
    : QAbstractTableModel(parent), localeName_(std::move(localeName)) {}

void RecordsModel::reset(std::vector<RecordRow> rows) {
  // The shared vector owns the rows and the model points into it; no keys are passed, so update
  // can run after this only when there are no rows.
  auto owned = std::make_shared<const std::vector<RecordRow>>(std::move(rows));
  std::vector<const RecordRow*> pointers;
  pointers.reserve(owned->size());
  for (const RecordRow& r : *owned) pointers.push_back(&r);
  reset(std::move(pointers), std::move(owned));
}

void RecordsModel::reset(std::vector<const RecordRow*> rows, std::shared_ptr<const void> owner,
                         std::vector<std::size_t> keys) {
  beginResetModel();
  // The cached prefixes index the old rows, so they are marked stale inside the reset.
  dropPrefixes();
  rows_ = std::move(rows);
  // Keys of the wrong length are discarded, which makes later update calls return false.
  keys_ = keys.size() == rows_.size() ? std::move(keys) : std::vector<std::size_t>();
  // The old owner is released only after rows_ no longer points into what it held.
  owner_ = std::move(owner);
  endResetModel();
}

bool RecordsModel::update(const std::vector<const RecordRow*>& rows, std::shared_ptr<const void> owner,
                          const std::vector<std::size_t>& keys) {
  // Both the current and the new rows need one key per row.
  if (keys_.size() != rows_.size() || keys.size() != rows.size()) return false;
  const auto edits = rowEdits<std::size_t>(keys_, keys);
  // No edit list (more than kMaxRowRuns runs) returns false before anything has changed, so the
  // caller can reset instead.
  if (!edits) return false;
  owner_ = std::move(owner);
  const int last = columnCount() - 1;
  // The proxy sorts as each edit ends, reading the keys of the rows then:
  // the prefixes follow each edit, at the cost of the rows it touches.
  const bool prefixed = prefixed_ != Sort::none && prefixes_.size() == rows_.size();
  // Prefixes that are not in step with the rows are dropped rather than patched; compareText
  // rebuilds them on the next sort.
  if (!prefixed) dropPrefixes();
  for (const RowEdit& edit : *edits) {
    // end is inclusive, as begin*Rows takes it: a run of 3 at row 5 gives 5 to 7.
    const int first = static_cast<int>(edit.row), end = static_cast<int>(edit.row + edit.count) - 1;
    switch (edit.kind) {
      case RowEdit::Kind::remove:
        beginRemoveRows({}, first, end);
        eraseRun(rows_, edit);
        eraseRun(keys_, edit);
        if (prefixed) eraseRun(prefixes_, edit);
        endRemoveRows();
        break;
      case RowEdit::Kind::insert:
        beginInsertRows({}, first, end);
        // The inserted rows come from the new list at edit.from; edit.row already counts the edits
        // made before this one.
        insertRun(rows_, edit, rows);
        insertRun(keys_, edit, keys);
        if (prefixed) {
          std::vector<Prefix> added;
          added.reserve(edit.count);
          for (std::size_t i = edit.from; i < edit.from + edit.count; ++i) added.push_back(prefixOf(*rows[i], prefixed_));
          prefixes_.insert(prefixes_.begin() + static_cast<std::ptrdiff_t>(edit.row), added.begin(), added.end());
        }
        endInsertRows();
        break;
      case RowEdit::Kind::keep:
        // A kept row whose pointer is unchanged emits nothing; a new pointer under the same key
        // refreshes its prefix and repaints every column of that row.
        for (std::size_t r = edit.row; r < edit.row + edit.count; ++r) {
          const RecordRow* now = rows[edit.from + (r - edit.row)];
          if (rows_[r] == now) continue;
          rows_[r] = now;
          if (prefixed) prefixes_[r] = prefixOf(*now, prefixed_);
          Q_EMIT dataChanged(index(static_cast<int>(r), 0), index(static_cast<int>(r), last));
        }
        break;
    }
  }
  return true;
}

RecordsModel::Prefix RecordsModel::prefixOf(const RecordRow& row, Sort sort) {
  const std::string& key = textKey(row, sort);
  // size is capped at 17, so it only tells whether the key runs past the 16 prefix bytes: a
  // 40-byte key stores 17.
  return {eightBytes(key, 0), eightBytes(key, 8), static_cast<std::uint32_t>(std::min<std::size_t>(key.size(), 17))};
}

int RecordsModel::compareText(int l, int r, Sort sort) const {
  // The cache is rebuilt when the sort column changes or the row count differs; it is mutable
  // because the proxy compares through a const model.
  if (prefixed_ != sort || prefixes_.size() != rows_.size()) {
    prefixes_.resize(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) prefixes_[i] = prefixOf(*rows_[i], sort);
    prefixed_ = sort;
  }
  const Prefix& a = prefixes_[static_cast<std::size_t>(l)];
  const Prefix& b = prefixes_[static_cast<std::size_t>(r)];
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  // The same first bytes: keys within them differ only in length (the
  // shorter first), longer ones by the rest.
  if (a.size <= 16 && b.size <= 16) return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
  // Only when the prefixes match and a key is longer than 16 bytes are the full strings compared.
  const int whole = textKey(row(l), sort).compare(textKey(row(r), sort));
  return whole < 0 ? -1 : whole > 0 ? 1 : 0;
}

QModelIndex RecordsModel::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || column < 0 || static_cast<std::size_t>(row) >= rows_.size() ||
      static_cast<std::size_t>(column) >= recordColumns().size()) {
    return {};
  }
  return createIndex(row, column);
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(recordColumns().size());
}

QString RecordsModel::text(int row, int column) const {
  const RecordRow& r = this->row(row);
  const RecordColumn& c = recordColumns()[static_cast<std::size_t>(column)];
  if (c.id == "file") return QString::fromStdString(r.file);
  // The status column has no field and so no text.
  if (!c.field) return {};
  const auto& value = r.value(*c.field).value;
  const std::string fallback = *c.field == FieldKey::vendorName ? r.file : std::string("\u2014");
  return RecordCell::displayText(value, *c.field, fallback, localeName_);
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const RecordRow& r = row(index.row());
  const RecordColumn& c = recordColumns()[static_cast<std::size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole: return text(index.row(), index.column());
    case kIDRole: return QString::fromStdString(r.id);
    case Qt::ToolTipRole:
      if (c.id == "file") return QString::fromStdString(r.file);
      if (c.id == "status") return ReviewDot::toolTip(r.reviewCount);
      return {};
    case Qt::AccessibleTextRole:
      if (c.id == "status") return ReviewDot::accessibilitySentence(r.reviewCount);
      return text(index.row(), index.column());
    case Qt::AccessibleDescriptionRole:
      if (c.field) return RecordCell::statusWord(r.value(*c.field).status);
      return {};
    case kStatusRole:
      if (c.field) return static_cast<int>(r.value(*c.field).status);
      return {};
    // False for the status and file columns, which have no field.
    case kCorrectedRole: return c.field && r.value(*c.field).status == ExportRecord::Status::corrected;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter | (c.trailing ? Qt::AlignRight : Qt::AlignLeft));
    default: return {};
  }
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and out-of-range sections give nothing.
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const RecordColumn& c = recordColumns()[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return columnHeader(c, localeName_);
  // Every column starts by sorting ascending.
  if (role == Qt::InitialSortOrderRole) return static_cast<int>(Qt::AscendingOrder);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignVCenter | Qt::AlignLeft);
  return {};
}

// ---- RecordsSortProxy ----

bool RecordsSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const auto* model = static_cast<const RecordsModel*>(sourceModel());
  int order = 0;
  // The sort is taken from the left index's column; both indexes lie in the column being sorted.
  const Sort sort = recordColumns()[static_cast<std::size_t>(left.column())].sort;
  switch (sort) {
    case Sort::vendor:
    case Sort::number:
    case Sort::date:
    // All four text sorts share one prefix cache, which is rebuilt whenever the sort changes.
    case Sort::file: order = model->compareText(left.row(), right.row(), sort); break;
    case Sort::total: {
      const RecordRow& l = model->row(left.row());
      const RecordRow& r = model->row(right.row());
      // A missing or unreadable total is lower than every number.
      if (l.total && r.total) {
        order = *l.total < *r.total ? -1 : *r.total < *l.total ? 1 : 0;
      } else {
        // A missing left total against a right total of 5.00 gives -1, so missing totals come
        // first in ascending order.
        order = l.total ? 1 : r.total ? -1 : 0;
      }
      break;
    }
    // Unsorted columns tie every pair, which falls through to library order.
    case Sort::none: break;
  }
  if (order != 0) return order < 0;
  // Ties keep library order whichever way the column sorts: the proxy
  // sorts descending by swapping the arguments, so the tie is swapped too.
  return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}

}  // namespace velbro
