// The rows of a painted list as assistive technology meets them: each row
// one list item named by the model's AccessibleTextRole, with its
// AccessibleDescriptionRole as value and description, that offers the
// list's named actions beside selecting it. Qt's own item accessibility
// offers no actions but its fixed ones, so lists that promise named actions
// (a document row's "Open Review") answer through these interfaces instead.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QListView;

namespace velbro::ui {

struct RowActions {
  // The action names row `row` offers, in the order they are listed.
  std::function<QStringList(int row)> names;
  // Runs action `name` on row `row`; only called with one of its names.
  std::function<void(int row, const QString& name)> run;
};

// Gives the rows of `view` the actions for as long as the view lives.
void offerRowActions(QListView& view, RowActions actions);

}  // namespace velbro::ui
