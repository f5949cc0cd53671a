// The records table's data: one RecordRow per extracted record, the twelve
// columns with their widths and sort keys, the table model over the rows in
// library order, the sort proxy, and the user's column choices.
//
// Rows hold only what the cells show and sort by (effective values and
// precomputed sort keys), so the model's memory grows with the rows and
// nothing else. Texts sort by code point after canonical composition (no
// locale collation); totals sort as exact decimals with a missing or
// unreadable total lowest; rows equal under the sort keep library order in
// both directions.
//
// GUI thread for the Qt models; RecordRow::make and ColumnSettings are pure.
#pragma once

#include "Persistence/Records.h"
#include "VelbroCore/Decimal.h"
#include "app/model/LibraryViews.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

struct RecordRow {
  std::string id;
  std::string file;
  std::array<LibraryViews::Effective, kAllFieldKeys.size()> values;
  int reviewCount = 0;
  // Sort keys: NFC texts (empty when there is no value) and the total.
  std::string vendorKey, numberKey, dateKey, fileKey;
  std::optional<Decimal> total;

  static RecordRow make(const LibraryEntry& entry);
  const LibraryViews::Effective& value(FieldKey key) const { return values[static_cast<std::size_t>(key)]; }
};

struct RecordColumn {
  enum class Sort { none, vendor, number, date, total, file };
  std::string_view id;
  std::optional<FieldKey> field;  // none for the status and file columns
  Sort sort = Sort::none;
  int minWidth = 0, idealWidth = 0, maxWidth = 0;  // 0: no bound
  bool shownByDefault = false;
  bool trailing = false;  // amounts sit at the trailing edge
};

// The columns in their default order; the index is the model's column.
const std::array<RecordColumn, 12>& recordColumns();
inline constexpr int kStatusColumn = 0;
inline constexpr int kFileColumn = 11;
int columnOf(std::string_view id);  // -1 for an unknown id
QString columnHeader(const RecordColumn& column, const std::string& localeName);

// The user's columns: per column id shown, hidden or left at its default,
// and an order of ids (empty: the default order). Stored as a small JSON
// object under "data.columns.v1".
struct ColumnSettings {
  std::map<std::string, bool> visibility;
  std::vector<std::string> order;

  bool visible(const RecordColumn& column) const;
  // Unknown ids are dropped; text that is not such an object is the default.
  static ColumnSettings fromJSON(std::string_view text);
  std::string toJSON() const;
  friend bool operator==(const ColumnSettings&, const ColumnSettings&) = default;
};

class RecordsModel : public QAbstractTableModel {
 public:
  static constexpr int kIDRole = Qt::UserRole + 1;
  static constexpr int kStatusRole = Qt::UserRole + 2;     // ExportRecord::Status as int
  static constexpr int kCorrectedRole = Qt::UserRole + 3;  // bool

  explicit RecordsModel(std::string localeName, QObject* parent = nullptr);

  // Rows in library order.
  void reset(std::vector<RecordRow> rows);
  // Rows kept elsewhere, alive while `owner` is: a search or filter picks
  // from rows already made instead of making them again.
  // `keys`: one per row, ascending, naming each row's entry for update().
  void reset(std::vector<const RecordRow*> rows, std::shared_ptr<const void> owner,
             std::vector<std::size_t> keys = {});
  // Brings the rows to `rows` without a reset: rows whose key left or came
  // are removed or inserted, and kept rows that are now another row change
  // in place. False, changing nothing, when the rows have no keys or so
  // many rows come and go that a reset costs less.
  bool update(const std::vector<const RecordRow*>& rows, std::shared_ptr<const void> owner,
              const std::vector<std::size_t>& keys);
  const std::vector<const RecordRow*>& rows() const { return rows_; }
  const RecordRow& row(int i) const { return *rows_[static_cast<std::size_t>(i)]; }
  // Rows l and r by the text key `sort` sorts them by: -1, 0 or 1.
  int compareText(int l, int r, RecordColumn::Sort sort) const;

  // The cell's text: the formatted value, or the fallback (the file name
  // for the vendor, "—" otherwise); the file column's file name; none for
  // the status column.
  QString text(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // Without the generic checks' virtual calls: a sort asks for two indexes
  // per comparison.
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::string localeName_;
  std::vector<const RecordRow*> rows_;
  std::vector<std::size_t> keys_;  // by row, when given
  std::shared_ptr<const void> owner_;
  // By row, the first 16 bytes of one text key, side by side: a sort of
  // tens of thousands of rows compares these, not rows spread over memory.
  struct Prefix {
    std::uint64_t high = 0, low = 0;
    std::uint32_t size = 0;  // the key's, up to 17: longer than the prefix
  };
  mutable std::vector<Prefix> prefixes_;
  mutable RecordColumn::Sort prefixed_ = RecordColumn::Sort::none;  // the key they are of; none: not made
  void dropPrefixes() { prefixed_ = RecordColumn::Sort::none; }
  static Prefix prefixOf(const RecordRow& row, RecordColumn::Sort sort);
};

class RecordsSortProxy : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace velbro
