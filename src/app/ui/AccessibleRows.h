// Lists whose rows are widgets of their own (the command palette's, Quick
// Extract's), read by assistive technology as a list of named items. The
// keyboard stays in a search field while Up and Down move a highlight over
// the rows; the highlighted row is the list's selected item, and moving the
// highlight tells assistive technology which row Return will run.
//
// A widget takes its role when marked, before anything asked for its
// accessible interface. GUI thread only.
#pragma once

#include <QString>

class QWidget;

namespace velbro::ui {

void markAsList(QWidget& host, const QString& name = {});
// The row's name is its accessibleName, its description its accessibleDescription.
void markAsListItem(QWidget& row);
// Sets the row's selected state. With `moved`, the highlight came there by
// the user's move, and assistive technology hears of it as a selection and
// focus change.
void setListItemSelected(QWidget& row, bool selected, bool moved);

}  // namespace velbro::ui
