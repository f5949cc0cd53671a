// The command palette: one search field that finds library documents (by
// file name, vendor, number and total) and offers the eleven fixed
// commands. Choosing a row first closes the palette (the model's
// showCommandPalette goes false), then runs the row, so whatever the row
// opens comes up with the palette gone.
//
// The workspace window creates a palette at each opening and drops it at
// closing; it keeps only its typing state (query and highlighted row).
// Borrows the model, which must outlive it. GUI thread only.
#pragma once

#include "app/ui/Platform.h"

#include "Persistence/Records.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace velbro {

class AppModel;

class CommandPalette : public QFrame {
  Q_OBJECT

 public:
  struct Item {
    std::string id;  // "c-add" … for commands, the document id for documents
    QString title;
    std::optional<QString> subtitle;
    std::string icon;  // symbol name
    std::function<void()> run;
  };

  // What the palette asks of the window and the application around it.
  struct Actions {
    std::function<void()> addDocuments;  // the window's "Add Documents" panel
    std::function<void()> chooseFolder;  // the window's "Watch a Folder" panel
    std::function<void()> quickExtract;  // shows the Quick Extract panel
    std::function<void()> openSettings;  // brings up the Settings window
    std::shared_ptr<ui::FileDialogs> dialogs;  // for the export's save panel
    QPointer<QWidget> dialogOwner;             // the window that panel belongs to
    std::shared_ptr<ui::Announcer> announcer;  // tells a reader the row typing highlighted
  };

  static constexpr int kWidth = 560;
  static constexpr int kMaxDocuments = 8;
  // Typing that pauses this long tells a reader the highlighted row.
  static constexpr int kTellDelayMs = 350;

  CommandPalette(AppModel& model, Actions actions, QWidget* parent = nullptr);

  // The rows for a query: with only blanks, the eleven commands; otherwise
  // up to eight matching documents in library order, then the matching
  // commands in their order.
  static std::vector<Item> items(AppModel& model, const Actions& actions, std::string_view query);
  // "INV-7 · 1,234.50 EUR": the document row's subtitle.
  static QString documentSubtitle(const AppModel& model, const LibraryEntry& entry);

  QString query() const;
  void setQuery(const QString& text);  // as typed: the highlight returns to the first row
  int index() const { return index_; }
  const std::vector<Item>& shownItems() const { return items_; }
  // Runs the highlighted row of `list`; nothing when the index is outside it.
  void activate(const std::vector<Item>& list);
  // A click on row `position`.
  void click(int position);
  QLineEdit* field() const { return field_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void setIndex(int index);
  void showHighlight(bool moved);
  // Tells a reader the highlighted row: after typing only when it is
  // another row than the one last told, `again` also when it is the same.
  void tellHighlighted(bool again);

  AppModel& model_;
  Actions actions_;
  QLineEdit* field_;
  QScrollArea* scroll_;
  QWidget* rowsHost_;
  QVBoxLayout* rows_;
  std::vector<Item> items_;
  std::vector<QWidget*> rowWidgets_;
  int index_ = 0;
  QTimer* tell_;
  std::string toldID_;  // the row a reader last heard of
};

}  // namespace velbro
