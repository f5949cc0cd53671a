// The start screen of the Quick Extract panel: the search header with the
// extraction method, and the rows of sources, library documents and typed
// text. It shows the view's state and hands the user's choices back to the
// view. GUI thread only; a child of the view.
#pragma once

#include "app/quick/QuickExtractLogic.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace velbro {

class AppModel;
class QuickExtractView;

class QuickStartScreen : public QWidget {
  Q_OBJECT

 public:
  QuickStartScreen(QuickExtractView& view, AppModel& model, QWidget* parent = nullptr);

  // The search field; the view filters its keys and moves the caret into it.
  QLineEdit* search() const { return search_; }
  // Shows the view's query, the method and the rows again.
  void refresh();
  // Shows the rows again, with the view's selection and error; `moved`:
  // the user moved the selection.
  void rebuildRows(bool moved = false);

 private:
  QWidget* buildHeader();

  QuickExtractView& view_;
  AppModel& model_;
  QLabel* glass_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* badge_ = nullptr;
  QScrollArea* rowsScroll_ = nullptr;
};

}  // namespace velbro
