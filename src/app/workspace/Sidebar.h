// The workspace's sidebar: library places with counts, the watched-folder
// flows with badges and menus, the folder-watch button, Activity, Data and
// Templates, with the automation status line beneath.
//
// The selection is the model's `sidebar`: a user's choice runs select(),
// which also resets the review, the flow page, the filter, the search and
// (except for Data) the view mode; a selection made elsewhere is only shown.
// GUI thread only.
#pragma once

#include "app/model/ViewState.h"
#include "app/ui/Platform.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;

namespace velbro {

class AppModel;

// "Processing 3…", "Automations paused" or "2 automations enabled".
class AutomationStatus : public QWidget {
  Q_OBJECT

 public:
  explicit AutomationStatus(AppModel& model, QWidget* parent = nullptr);
  static QString text(const AppModel& model);
  QString shownText() const;
  bool busy() const;

 private:
  void follow();

  AppModel& model_;
  QLabel* image_;
  QProgressBar* spinner_;
  QLabel* text_;
};

class Sidebar : public QWidget {
  Q_OBJECT

 public:
  // `chooseFolder` asks the window for its folder chooser.
  Sidebar(AppModel& model, std::shared_ptr<ui::Desktop> desktop, std::function<void()> chooseFolder,
          QWidget* parent = nullptr);

  // The user's choice of an item.
  void select(const SidebarItem& item);

  // One row as shown, for the item; none when there is no such row.
  struct Row {
    QString title;
    std::string symbol;
    std::optional<QString> count;  // the count badge text
    bool highlighted = false;       // orange count
    bool selected = false;
  };
  std::optional<Row> row(const SidebarItem& item) const;
  // Every row title in order, section headers included.
  QStringList titles() const;
  // The flow's context menu, built afresh (the caller owns it).
  std::unique_ptr<QMenu> flowMenu(const std::string& flowID);
  // Clicks the "Watch a Folder…" button.
  void watchFolder();
  AutomationStatus* status() const { return status_; }
  QListWidget* list() const { return list_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  // Shows counts that changed in the rows as they stand; false when the
  // rows themselves must change.
  struct Shown;
  bool recount(const Shown& now);
  void showSelection();
  void colourCounts(const QPalette& from);
  void addHeader(const QString& title);
  static Row rowOf(const QString& title, const std::string& symbol, std::optional<std::int64_t> count, bool highlight,
                   bool badge = false);
  void addRow(const QString& title, const std::string& symbol, const SidebarItem& item,
              std::optional<std::int64_t> count, bool highlight, bool badge = false);

  AppModel& model_;
  std::shared_ptr<ui::Desktop> desktop_;
  std::function<void()> chooseFolder_;
  QListWidget* list_;
  AutomationStatus* status_;
  std::vector<std::pair<SidebarItem, Row>> rows_;  // in list order, with their list rows
  std::vector<int> listRows_;
  std::vector<QLabel*> counts_;  // per row, null without a count
  // What the rows show: made again only when it changed.
  struct Shown {
    bool counted = false;
    std::size_t documents = 0, toReview = 0, templates = 0;
    std::vector<std::tuple<std::string, std::string, bool, std::size_t>> flows;  // id, name, enabled, documents
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  std::optional<Shown> shown_;
  bool syncing_ = false;
};

}  // namespace velbro
