// The field column of the review screen: counts of the ten fields by
// status, how the values were found, a "More actions" menu (learn a
// template, copy as JSON), the field rows with single selection and, while
// a field is selected, its field detail.
//
// The panel keeps no state: the review screen owns the selection and the
// source selection and hands in every change through update(). The model
// must outlive the panel. GUI thread only.
#pragma once

#include "Persistence/Records.h"
#include "app/model/LibraryViews.h"
#include "app/ui/Platform.h"
#include "app/source/PickMenu.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QMenu;
class QHBoxLayout;
class QVBoxLayout;
class QToolButton;

namespace velbro {

class AppModel;
class FieldDetail;

class FieldsPanel : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    LibraryEntry entry;
    DocumentResult result{.ai = AIRunInfo("unavailable")};
    std::vector<TextSection> sections;  // empty until the source is read
    std::optional<FieldKey> selection;
    std::optional<SourceSelection> sourceSelection;
  };
  // Called when the user selects a row (none when the list lost its selection).
  using Select = std::function<void(std::optional<FieldKey>)>;
  using UseSelection = std::function<bool(FieldKey)>;

  FieldsPanel(AppModel& model, Select select, UseSelection useSelection, QWidget* parent = nullptr);

  void update(Inputs inputs);

  // Counts shown as (status word, number), method line, rows, actions.
  std::vector<std::pair<QString, int>> counts() const { return counts_; }
  QString methodText() const;
  QListWidget* list() const { return list_; }
  FieldDetail* detail() const { return detail_; }
  QMenu* moreActions() const { return more_; }
  void copyJSON();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Scrolls the selected row to the middle of the list.
  void revealSelection();

  AppModel& model_;
  Select select_;
  UseSelection useSelection_;
  Inputs in_;
  QHBoxLayout* countRow_;
  // One per status, in the order shown; corrected only when there are some.
  struct CountView {
    ExportRecord::Status status;
    QWidget* widget;
    QLabel* number;
  };
  std::vector<CountView> countViews_;
  std::vector<std::pair<QString, int>> counts_;
  QLabel* method_;
  QLabel* ai_;
  QMenu* more_;
  QAction* learn_;
  QListWidget* list_;
  QWidget* divider_;
  FieldDetail* detail_ = nullptr;
  QString detailIdentity_;
  QVBoxLayout* layout_;
  bool revealQueued_ = false;
};

}  // namespace velbro
