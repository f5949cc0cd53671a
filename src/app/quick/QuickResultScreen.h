// The result screen of the Quick Extract panel: the header with its Copy
// and Export menus, the list of visible fields beside the selected field's
// detail (QuickFieldDetail), and the action panel floating over them. Built
// for one result; at each redraw of the view it follows the view's state in
// place, so the keys and a screen reader stay where they were and only what
// changed is told. Hands the user's choices to the view. GUI thread only.
#pragma once

#include "VelbroCore/Results.h"

#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace velbro {

class AppModel;
class QuickExtractView;
class QuickFieldDetail;

class QuickResultScreen : public QWidget {
  Q_OBJECT

 public:
  // `focused`: the object name of the control of the screen this one
  // replaces that had the keys; its namesake here takes them.
  QuickResultScreen(QuickExtractView& view, AppModel& model, const DocumentResult& result, const QString& focused = {},
                    QWidget* parent = nullptr);

  // Shows the view's state now: the rows' statuses and values, the
  // selected field's detail, the action panel.
  void follow();
  // Gives the keys to the action panel's first row (as it opens).
  void focusActions();

 private:
  struct Row {
    FieldKey key;
    QListWidgetItem* item;
    QLabel* mark;
    QLabel* title;
    QLabel* value;
  };

  void focusAfterBuild(const QString& focused, QWidget* list);
  void queueFocus(QWidget* target);
  QWidget* buildFieldList();
  QWidget* buildActionPanel();

  QuickExtractView& view_;
  AppModel& model_;
  const DocumentResult result_;
  QLabel* summary_ = nullptr;
  QString documentName_;
  QListWidget* list_ = nullptr;
  std::vector<Row> rows_;
  QuickFieldDetail* detail_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* actions_ = nullptr;  // the action panel's corner while it shows
};

}  // namespace velbro
