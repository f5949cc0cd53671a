// The Data view's pane: a header with the title and counts, the Columns
// menu, "Send to Accountant…", the Export menu, the status filter and the
// records search, over the records table of the entries the workspace shows
// (those with a result free of a processing error).
//
// The pane's own state is the table's sort (newest issue date first until
// the user picks a column), its selection (pruned to the rows still present
// whenever they change) and the column choices, which it keeps under
// "data.columns.v1". Everything else is read from the model, and every
// action sets a model property or calls the model. Rows are rebuilt when a
// property they rest on changes, deferred while the pane is hidden.
//
// Borrows the model, which must outlive it. GUI thread only.
#pragma once

#include "app/model/AppSettings.h"
#include "app/ui/Platform.h"
#include "app/workspace/CellHover.h"
#include "app/workspace/RecordCellDelegate.h"
#include "app/workspace/RecordsTable.h"

#include <QWidget>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;

namespace velbro {

class AppModel;
class StatusFilterBar;

namespace ui {
class ContentUnavailable;
}

class DataPane : public QWidget {
 public:
  struct Options {
    std::shared_ptr<ui::FileDialogs> dialogs;
    std::chrono::milliseconds previewDelay = RecordCell::kPreviewDelay;
  };

  // Borrows the settings, which keep the column choices.
  DataPane(AppModel& model, AppSettings& settings, Options options, QWidget* parent = nullptr);
  ~DataPane() override;

  // "All Records", "Needs Review", the flow's name or "Automation".
  static QString title(const AppModel& model);
  // "12 records · 3 to review".
  static QString countLine(std::size_t rows, std::size_t toReview);

  // ---- What is shown (tests and captures); each brings stale rows up to date ----
  QString shownTitle();
  QString shownCountLine();
  bool showsEmptyState();
  // Row ids in the table's order, and the pane's entries in library order.
  std::vector<std::string> rowIDs();
  std::vector<std::string> entryIDs();
  std::set<std::string> selection() const;
  void setSelection(const std::set<std::string>& ids);
  bool exportEnabled() const;
  QString exportToolTip() const;
  const ColumnSettings& columns() const { return columns_; }
  bool columnShown(std::string_view id) const;

  // ---- Actions ----
  void sortBy(int column, Qt::SortOrder order);
  // The Columns menu's toggle of a field, and its "Reset Columns".
  void setFieldShown(FieldKey field, bool shown);
  void resetColumns();
  // The selected rows, else every row, in library order.
  void exportRecords(const std::string& format);
  // The records of the pane's entries among `ids`, as the export writer's JSON.
  std::optional<std::string> recordsJSON(const std::set<std::string>& ids);
  // Opens the document for review, with `field` selected when given.
  void openRecord(const std::optional<std::string>& id, std::optional<FieldKey> field);
  // Selects the record's row and gives the table the keyboard there.
  // False when no row shows the record.
  bool focusRecord(const std::string& id);
  // Ctrl+C: the selected records onto the clipboard.
  void copySelection();
  // The menu for a table index (of the view's model), or empty space for an
  // invalid one; the caller owns it.
  std::unique_ptr<QMenu> contextMenu(const QModelIndex& index);
  std::unique_ptr<QMenu> columnsMenu();

  QTableView* table() const { return table_; }
  CellHover* hover() const { return hover_; }
  QWidget* popover() const { return popover_; }
  QPushButton* sendButton() const { return send_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  void fresh();
  void followSelection();
  void applyColumns();
  void saveColumns();
  void showPreview(bool previewing);
  // Sizes the popover to its card and puts it by the hovered cell.
  void placePopover();
  std::set<std::string> targetSet(const QModelIndex& index) const;
  std::vector<LibraryEntry> entriesWith(const std::set<std::string>& ids, bool paneOnly) const;
  void clampWidth(int column, int size);
  // The widest text of each column over a sample of the rows.
  void measureColumns();
  // Every shown column but the vendor fits its content; the vendor takes
  // what is left of the table's width.
  void fitColumns();

  AppModel& model_;
  std::shared_ptr<ui::FileDialogs> dialogs_;
  AppSettings& settings_;
  ColumnSettings columns_;
  std::unique_ptr<RecordsModel> records_;
  // The rows made for the model's entries, by entry position, when first
  // shown; searches and filters pick from them.
  using MadeRows = std::vector<std::shared_ptr<const RecordRow>>;
  std::shared_ptr<MadeRows> made_;
  std::uint64_t seenEntries_ = 0;  // the entries' version last told of
  bool rowsStale_ = true;  // entries came, went or moved since the rows were made
  std::set<std::size_t> changedRows_;  // positions of entries changed in place since
  // Drops the made rows of entries changed since into `retired`, or all of
  // them; true when the rows kept are those the table shows.
  bool keepMadeRows(std::vector<std::shared_ptr<const RecordRow>>& retired);
  // The rows of a whole new set of entries, made on other threads while the
  // pane is hidden, so that showing it costs only what is shown. The work
  // reads the model's entries: it ends before they change.
  struct Making;
  std::unique_ptr<Making> making_;
  void makeAhead();
  // Entries came, went or moved: the rows kept follow their entries.
  void followMoves(const std::vector<std::optional<std::size_t>>& origins);
  // Waits for the rows being made; takes them when `take`, else drops them.
  void endMaking(bool take);
  std::unique_ptr<RecordsSortProxy> sorted_;
  QLabel* title_;
  QLabel* count_;
  QToolButton* columnsButton_;
  QPushButton* send_;
  QToolButton* export_;
  StatusFilterBar* filterBar_;
  QLineEdit* search_;
  QTableView* table_;
  ui::ContentUnavailable* empty_;
  CellHover* hover_;
  QFrame* popover_;
  bool stale_ = true;
  bool arranging_ = false;  // columns being placed from the settings
  bool fitting_ = false;    // widths being set from the content
  std::array<int, 12> contentWidths_{};
  std::array<bool, 12> userSized_{};  // widths the user dragged
};

}  // namespace velbro
