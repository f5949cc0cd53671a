// The Activity page ("HistoryList"): the processing log of the whole
// library, one row per flow execution, newest first, each with its outcome
// mark, file name, flow text and detail, relative finishing time and
// duration. The selection is the model's selectedDocumentID: choosing a row
// writes the row's document (none for a row without one), and every row of
// the selected document is highlighted.
//
// Also the texts the flow page shares: outcome names and marks, relative
// and absolute times (through ICU in the given locale).
//
// An entry's detail (a failure's reason, the fields left to review) is cut
// to one line in its row; the copy key and the row's menu copy it whole,
// so the list keeps its clicks and keyboard focus.
//
// The rows follow the log while the list is shown, and are made again when
// it is shown after a change.
//
// Borrows the model, which must outlive it. GUI thread only; the text
// helpers are pure and run on any thread.
#pragma once

#include "Persistence/Records.h"
#include "app/ui/SymbolMarks.h"

#include <QColor>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QListWidget;
class QMenu;
class QStackedWidget;

namespace velbro {

class AppModel;

namespace Activity {

// "Added manually", "Flow " + name, or "Removed flow" for a deleted flow.
QString flowName(const AppModel& model, const std::optional<std::string>& flowID);
// An entry's detail as shown: the fields left to review by their titles
// (the stored detail names their keys); empty when there is none.
QString detail(const FlowExecution& execution, std::string_view localeName);
// The second line: the flow text, then " · " and the detail when there is one.
QString subtitle(const AppModel& model, const FlowExecution& execution);
// "13 ms" for 12.6: whole milliseconds, rounded.
QString duration(double milliseconds);
// "5 minutes ago", "yesterday", "now": the named form with wide units.
QString relativeTime(Timestamp at, Timestamp now, std::string_view localeName);
// The locale's short numeric date and time, in the local time zone.
QString dateTime(Timestamp at, std::string_view localeName);
// "Verified", "Needs Review", "Failed", "Duplicate".
QString outcomeTitle(FlowExecution::Outcome outcome);
// The outcome's symbol and colour (duplicates in the palette's secondary text).
std::string_view outcomeSymbol(FlowExecution::Outcome outcome);
QColor outcomeColor(FlowExecution::Outcome outcome, const QPalette& palette);

}  // namespace Activity

class HistoryList : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryList(AppModel& model, QWidget* parent = nullptr);

  // The user's choice of row `row`.
  void choose(int row);
  // Rows shown and which of them are highlighted, for tests.
  int rowCount() const;
  bool highlighted(int row) const;
  QListWidget* list() const { return list_; }
  bool showsEmptyState() const;
  // The detail of row `row` as shown, empty when it has none.
  QString detail(int row) const;
  // Puts the detail of row `row` on the clipboard; nothing without one.
  void copyDetail(int row) const;
  // The menu of row `row` (the caller owns it).
  std::unique_ptr<QMenu> contextMenu(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  void showSelection();

  AppModel& model_;
  QStackedWidget* stack_;
  QListWidget* list_;
  QWidget* empty_;
  bool syncing_ = false;
  bool stale_ = false;  // the log changed while hidden
};

}  // namespace velbro
