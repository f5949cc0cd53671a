// Rows of lists as assistive technology meets them. GUI thread only.
//
// Lists whose rows are widgets of their own (the command palette's, Quick
// Extract's) are read as a list of named items. The keyboard stays in a
// search field while Up and Down move a highlight over the rows; the
// highlighted row is the list's selected item, and moving the highlight
// tells assistive technology which row Return will run. A widget takes its
// role when marked, before anything asked for its accessible interface.
//
// The rows of a painted list are each one list item named by the model's
// AccessibleTextRole, with its AccessibleDescriptionRole as value and
// description, that offers the list's named actions beside selecting it.
// Qt's own item accessibility offers no actions but its fixed ones, so lists
// that promise named actions (a document row's "Open Review") answer
// through these interfaces instead, and so do tables whose cells promise
// them (a record cell's "Show in Source").
#pragma once

#include <QString>
#include <QStringList>
#include <QListView>
#include <QListWidget>
#include <QTableView>

#include <functional>

class QModelIndex;
class QWidget;

namespace velbro::ui {

void markAsList(QWidget& host, const QString& name = {});
// The row's name is its accessibleName, its description its accessibleDescription.
// A row that is not `selectable` is only read (an entry of a log).
void markAsListItem(QWidget& row, bool selectable = true);
// Sets the row's selected state. With `moved`, the highlight came there by
// the user's move, and assistive technology hears of it as a selection and
// focus change.
void setListItemSelected(QWidget& row, bool selected, bool moved);

// An item whose data under this role is true heads the rows below it: in
// a view given row actions it reads as a heading, not as one of the rows a
// reader hears counted.
constexpr int kHeadingRole = Qt::UserRole + 0x4800;

struct RowActions {
  // The action names row `row` offers, in the order they are listed.
  std::function<QStringList(int row)> names;
  // Runs action `name` on row `row`; only called with one of its names.
  std::function<void(int row, const QString& name)> run;
};

// Gives the rows of `view` the actions for as long as the view lives.
void offerRowActions(QListView& view, RowActions actions);

// Tells assistive technology now of the current row of `view`, which has
// the keyboard, as a move onto it does: for a row that became the
// selection without the keyboard moving.
void tellCurrentRow(QAbstractItemView& view);

// Whenever `view` takes the keyboard, tells assistive technology of its
// current row (child number: the row) once Qt has told of the view itself,
// so that a reader lands on the row rather than on the bare list.
void tellCurrentRowOnFocus(QAbstractItemView& view);

// A list view that tells assistive technology of its current row only
// while it has the keyboard, and tells it again when the list gets the
// keyboard: a selection that follows the model while the keys are
// elsewhere (the sidebar's) moves no reader's focus, and Tab into the list
// speaks the row it lands on (tellCurrentRowOnFocus).
class RowListView : public QListView {
 public:
  explicit RowListView(QWidget* parent = nullptr);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

// The same for a list widget (the review's fields, the sidebar).
class RowListWidget : public QListWidget {
 public:
  explicit RowListWidget(QWidget* parent = nullptr);

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

struct CellActions {
  // The action names the cell at `index` (of the view's model) offers.
  std::function<QStringList(const QModelIndex& index)> names;
  // Runs action `name` on the cell; only called with one of its names.
  std::function<void(const QModelIndex& index, const QString& name)> run;
};

// The same for a table: a column header for each shown column, then its
// shown cells, row by row, table cells named and valued as a list's rows
// are, with the cells' actions. The view should be a CellTableView, so
// that what it tells of the keyboard's cell and the selection names these
// cells.
void offerCellActions(QTableView& view, CellActions actions);

// A table view that tells assistive technology of its current cell and
// its selection in the numbering of offerCellActions, and of the current
// cell again after the table itself when it gets the keyboard. QTableView's
// own events number the children its own way (hidden columns and the row
// headers counted), which would name another record's cell.
class CellTableView : public QTableView {
 public:
  using QTableView::QTableView;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void focusInEvent(QFocusEvent* event) override;
};

}  // namespace velbro::ui
