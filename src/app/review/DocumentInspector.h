// The inspector column of the document list: what the selected document
// is, a one-line summary of its review with "Open Review", and its fields
// with the open ones first; a selected field shows its field detail below,
// so a value can be settled without leaving the list.
//
// One inspector serves one document (the workspace makes a new one for
// another); it follows the model's refreshed entry of that document. While
// it is not shown (the review covers it) it reads and builds nothing: it
// catches up when shown or asked. The model must outlive it. GUI thread only.
#pragma once

#include "Persistence/Records.h"
#include "app/model/LibraryViews.h"

#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velbro {

class AppModel;
class FieldDetail;

namespace ui {
class ContentUnavailable;
}

class DocumentInspector : public QWidget {
  Q_OBJECT

 public:
  DocumentInspector(AppModel& model, LibraryEntry entry, QWidget* parent = nullptr);

  const std::string& documentID() const { return entry_.id(); }
  std::optional<FieldKey> field() const { return field_; }
  void setField(std::optional<FieldKey> key);
  void open();

  QString titleText() const;
  QString subtitleText() const;
  QString summaryText() const;
  QListWidget* list() const;
  FieldDetail* detail() const;
  QPushButton* openButton() const;
  // The keys of the list, in order.
  std::vector<FieldKey> order() const;
  bool stacked() const { return stacked_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void setEntry(LibraryEntry entry);
  // Now when shown, else when shown or asked.
  void refreshWhenShown();
  void settle() const;
  void refresh();
  // The summary in its kind's colour, readable on `from`.
  void colourSummary(const QPalette& from);
  void placeSummary();

  AppModel& model_;
  LibraryEntry entry_;
  std::optional<FullLibraryEntry> full_;  // entry_ with its whole result, read when first shown
  bool stale_ = true;
  std::optional<FieldKey> field_;
  std::vector<FieldKey> order_;

  QLabel* title_;
  QLabel* subtitle_;
  QLabel* summaryIcon_;
  QLabel* summary_;
  int summaryKind_ = 0;
  QWidget* summaryBox_;
  QPushButton* open_;
  QVBoxLayout* header_;
  bool stacked_ = false;
  QStackedWidget* content_;
  QWidget* extracting_;
  ui::ContentUnavailable* notProcessed_;
  QWidget* fields_;
  QVBoxLayout* fieldsColumn_;
  QListWidget* list_;
  QWidget* divider_;
  FieldDetail* detail_ = nullptr;
};

}  // namespace velbro
