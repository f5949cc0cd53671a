// The lower pane of the fields panel and of the inspector: every way of
// settling the one selected field (accept, another candidate, type a value,
// use the text selected in the source, undo a confirmation) above what is
// known about its value.
//
// The detail stores nothing: each action is one AppModel::correct() call,
// and what it shows comes from the entry and field it is given. Its own
// state (the open editor, the text typed, a failed save) lives as long as
// the widget; the embedding view makes a new detail for another field or
// document and calls update() when the same field's entry was refreshed.
//
// The model must outlive the widget. GUI thread only.
#pragma once

#include "Persistence/Records.h"
#include "app/source/PickMenu.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QPushButton;
class QVBoxLayout;

namespace velbro {

class AppModel;

class FieldDetail : public QWidget {
  Q_OBJECT

 public:
  // Saves the source selection as this field's value; tells whether it did.
  using UseSelection = std::function<bool()>;

  FieldDetail(AppModel& model, LibraryEntry entry, FieldResult field, std::optional<SourceSelection> selection,
              UseSelection useSelection = {}, QWidget* parent = nullptr);

  // The same field after a refresh of the entry or a new source selection.
  void update(LibraryEntry entry, FieldResult field, std::optional<SourceSelection> selection);
  // Where the keyboard focus goes when a control holding it is rebuilt away
  // (after a save, a pick, an undo): the embedding list. Not owned.
  void setFocusHome(QWidget* home) { focusHome_ = home; }

  // What the user can do and read now (tests and captures).
  bool editing() const { return editing_; }
  bool rejected() const { return rejected_; }
  QString draft() const;
  QString errorText() const;
  // The visible button titles of the action and repair rows, in order.
  QStringList actionTitles() const;
  // The selection row's text or the hint; empty when neither is shown.
  QString repairText() const;
  const std::vector<std::pair<std::string, std::string>>& rows() const { return rows_; }
  // Presses the visible button with this title; false when there is none.
  bool press(const QString& title);
  // Saves the editor's text (Return in the editor, or Save).
  void save();
  void setDraft(const QString& text);

 private:
  class DraftField;
  void rebuild();
  void buildActions(QWidget* row);
  void buildRepair(QWidget* row);
  void buildDetails();
  bool correct(const std::optional<std::string>& value);
  // Tells the field's stored value as the last message.
  void tellSaved();
  void startEditing();
  void cancel();
  QPushButton* addButton(QWidget* row, const QString& title, std::function<void()> action);

  AppModel& model_;
  LibraryEntry entry_;
  FieldResult field_;
  std::optional<SourceSelection> selection_;
  UseSelection useSelection_;
  QWidget* focusHome_ = nullptr;

  bool editing_ = false;
  QString draft_;
  bool rejected_ = false;

  QVBoxLayout* layout_;
  QWidget* repair_ = nullptr;
  QWidget* actions_ = nullptr;
  QLabel* error_;
  QWidget* details_;
  QGridLayout* grid_;
  QScrollArea* detailsScroll_ = nullptr;
  DraftField* editor_ = nullptr;
  QLabel* repairLabel_ = nullptr;
  std::vector<QPushButton*> buttons_;
  QWidget* tabPlace_ = nullptr;
  std::vector<std::pair<std::string, std::string>> rows_;
};

}  // namespace velbro
