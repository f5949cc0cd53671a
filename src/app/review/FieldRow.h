// One field of a document as the fields panel and the inspector list it:
// its status mark, title (with a dot for critical fields), effective value
// and, for fields that are not settled, a hint. Also the status mark itself.
// GUI thread only.
#pragma once

#include "VelbroCore/Results.h"
#include "app/model/LibraryViews.h"

#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>


namespace velbro {

// The mark of an effective status, painted `size` points square: a filled
// circle with a check (green, or the accent colour for a confirmation), with
// an exclamation mark (orange), or a dashed ring (missing).
// The missing mark and colour are the palette's secondary text.
QPixmap statusMark(ExportRecord::Status status, int size, const QPalette& palette);
QColor statusColour(ExportRecord::Status status, const QPalette& palette);

// A status mark drawn in its own palette, so a missing mark follows the
// window's appearance.
class StatusMark : public QLabel {
 public:
  StatusMark(ExportRecord::Status status, int size, QWidget* parent = nullptr);

  void setStatus(ExportRecord::Status status);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void draw();
  ExportRecord::Status status_;
  int size_;
};

// The row draws itself over its list's item; assistive technology reads the
// item: the field's title as its name, then the status word ("Verified",
// "Needs Review", "Confirmed", "Missing"), the value shown and the hint as
// its description. A selected row keeps its texts readable on the list's
// selection.
class FieldRow : public QWidget {
  Q_OBJECT

 public:
  using Shown = std::pair<FieldResult, LibraryViews::Effective>;

  FieldRow(const FieldResult& field, const LibraryViews::Effective& effective, const std::string& localeName,
           QWidget* parent = nullptr);

  // Shows `rows` in `list`, one item per field with the field's place in
  // kAllFieldKeys as its Qt::UserRole. Rows of the same fields in the same
  // order are updated in place: no widget leaves the window, so the focus
  // stays and nothing walks the window's focus chain. Other fields make the
  // items anew (the focus moves to the list first); then each new value
  // label gets `valueFilter` as an event filter, when given. True when the
  // items were made anew.
  static bool fill(QListWidget& list, const std::vector<Shown>& rows, const std::string& localeName,
                   QObject* valueFilter = nullptr);
  // Shows the row as `item` of `list` and gives the item the row's texts.
  static void place(QListWidget& list, QListWidgetItem& item, FieldRow* row);
  // Gives every row of the list the height its texts take at the list's
  // width; fill() keeps them fitted as the width changes.
  static void fitRows(QListWidget& list);
  // Follows the item's selection (the texts' colours).
  void setSelected(bool selected);
  // Every row of the list follows its item's selection.
  static void showSelection(const QListWidget& list);

  QString valueText() const;
  // The value, selectable with the mouse for copying.
  QLabel* valueLabel() const { return value_; }
  // Empty when the row has no hint.
  QString hintText() const;
  bool critical() const { return critical_; }

 private:
  // Shows another state of the row's field; false when nothing changed.
  bool set(const FieldResult& field, const LibraryViews::Effective& effective, const std::string& localeName);
  // Gives the item the row's texts.
  void describe(QListWidgetItem& item) const;
  void colour(const QPalette& from);

  FieldKey key_;
  Shown shown_;
  std::string locale_;
  bool built_ = false;
  StatusMark* mark_;
  QLabel* title_;
  QLabel* dot_ = nullptr;
  QLabel* value_;
  QLabel* hint_;
  bool hasHint_ = false;
  bool critical_;
  bool hasValue_ = false;
  QString description_;
  bool selected_ = false;
};

}  // namespace velbro
