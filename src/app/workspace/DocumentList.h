// The document list: the middle column of the document view. A title and
// count, the flow's "Automation Settings" button, the status filter and
// search field (side by side when they fit, else stacked), and one row per
// visible library entry, with the row and selection menus, Return, Delete
// and double-click, and the empty state of the sidebar place.
//
// The selection is the model's selectedDocumentID; the list keeps none of
// its own. Rows are the model's visibleEntries, rebuilt when a property they
// rest on changes (deferred while the list is hidden), and painted by a
// delegate from DocumentRow, so ten thousand rows cost no widgets.
//
// Borrows the model, which must outlive it. GUI thread only.
#pragma once

#include "app/model/ViewState.h"
#include "app/ui/Platform.h"
#include "app/workspace/DocumentRow.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace velbro {

class AppModel;
class DocumentListModel;
class LibrarySearchField;
class StatusFilterBar;

namespace ui {
class ContentUnavailable;
}

class DocumentList : public QWidget {
 public:
  DocumentList(AppModel& model, std::shared_ptr<ui::Desktop> desktop, QWidget* parent = nullptr);
  ~DocumentList() override;

  // "All Documents", "Needs Review", the flow's name or "Automation".
  static QString title(const AppModel& model);
  // "0 documents", "1 document", "12 documents".
  static QString subtitle(std::size_t count);

  struct EmptyState {
    QString title;
    std::string symbol;
    QString description;
  };
  // Depends on the sidebar place only, never on the search or the filter.
  static EmptyState emptyState(const SidebarItem& item);

  // ---- What is shown (tests and captures); each brings stale rows up to date ----
  QString shownTitle();
  QString shownSubtitle();
  // The empty state shown over the list, or none while there are rows.
  std::optional<EmptyState> shownEmptyState();
  bool filtersStacked() const;
  std::vector<std::string> rowIDs();
  DocumentRow row(int index);
  QListView* view() const { return view_; }
  QPushButton* automationSettingsButton() const { return automationSettings_; }

  // ---- Actions, as the user's keys and menus run them ----
  // Return: reopens the selected document when it is among the rows.
  void openSelected();
  // Gives the list the keyboard on the selected document's row. False
  // when no row shows it.
  bool focusSelected();
  // Delete: removes the selected document when it is among the rows.
  void removeSelected();
  // Review Document and double-click: opens the first of `ids`.
  void review(const std::vector<std::string>& ids);
  // The menu of the row at `index`, or of empty space for -1 (the caller owns it).
  std::unique_ptr<QMenu> contextMenu(int index);
  // At least as wide as the status filter and the row's margins, so that
  // the inspector gives way before the filter's segments are cut.
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void fresh();
  void followSelection();
  void placeFilters();
  // The filter row's width with the status filter alone: its margins and the filter.
  int filterRowLeast() const;
  void remove(const std::string& id);
  int visibleIndex(const std::string& id) const;

  AppModel& model_;
  std::shared_ptr<ui::Desktop> desktop_;
  std::unique_ptr<DocumentListModel> rows_;
  QLabel* title_;
  QLabel* subtitle_;
  QPushButton* automationSettings_;
  QWidget* filters_;
  StatusFilterBar* filterBar_;
  LibrarySearchField* search_;
  QListView* view_;
  QStackedWidget* empty_;
  std::vector<ui::ContentUnavailable*> emptyStates_;  // needs review, flow, library
  bool stale_ = true;  // rows to rebuild when next shown
  bool textsStale_ = true;  // the rows' texts changed, not only which rows show
  bool listStale_ = true;  // which rows show may have changed
  // Tells the row painter which entries' rows (by id, and by place in the
  // model's entries) to measure again.
  std::function<void(const std::unordered_set<std::string>&, std::span<const std::size_t>)> forgetRows_;
  // Entries came, went or moved, and the places' number went on to the one
  // given: the rows' measures follow their entries.
  std::function<void(const std::vector<std::optional<std::size_t>>&, std::uint64_t)> followPlaces_;
  std::uint64_t seenEntries_ = 0;  // the entries' version the rows were measured for
  bool rowsStale_ = true;  // entries came, went or moved: the rows are made afresh
  // Entries changed in place since the rows were made, by address: telling
  // the rows that stay apart costs no look-up by id.
  std::unordered_set<const LibraryEntry*> changedRows_;
  std::uint64_t places_ = 0;  // changes whenever entries may have moved in the model's array
  bool syncing_ = false;
  bool firstPageShown_ = false;  // the rows are of the library's first page
  std::optional<std::string> firstPageTop_;  // the id of the row at the top then
};

}  // namespace velbro
