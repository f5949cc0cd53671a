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

#include <functional>

class QListView;
class QModelIndex;
class QTableView;
class QWidget;

namespace velbro::ui {

void markAsList(QWidget& host, const QString& name = {});
// The row's name is its accessibleName, its description its accessibleDescription.
void markAsListItem(QWidget& row);
// Sets the row's selected state. With `moved`, the highlight came there by
// the user's move, and assistive technology hears of it as a selection and
// focus change.
void setListItemSelected(QWidget& row, bool selected, bool moved);

struct RowActions {
  // The action names row `row` offers, in the order they are listed.
  std::function<QStringList(int row)> names;
  // Runs action `name` on row `row`; only called with one of its names.
  std::function<void(int row, const QString& name)> run;
};

// Gives the rows of `view` the actions for as long as the view lives.
void offerRowActions(QListView& view, RowActions actions);

struct CellActions {
  // The action names the cell at `index` (of the view's model) offers.
  std::function<QStringList(const QModelIndex& index)> names;
  // Runs action `name` on the cell; only called with one of its names.
  std::function<void(const QModelIndex& index, const QString& name)> run;
};

// The same for a table: its shown cells, row by row, are table cells
// named and valued as a list's rows are, with the cells' actions.
void offerCellActions(QTableView& view, CellActions actions);

}  // namespace velbro::ui
