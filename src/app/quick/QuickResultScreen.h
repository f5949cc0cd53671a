// The result screen of the Quick Extract panel: the header with its Copy
// and Export menus, the list of visible fields beside the selected field's
// detail (QuickFieldDetail), and the action panel floating over them. Built
// from the view's state each time the view redraws; hands the user's
// choices to the view. GUI thread only.
#pragma once

#include "VelbroCore/Results.h"

#include <QWidget>

class QLineEdit;

namespace velbro {

class AppModel;
class QuickExtractView;

class QuickResultScreen : public QWidget {
  Q_OBJECT

 public:
  // `focused`: the object name of the control of the screen this one
  // replaces that had the keys; its namesake here takes them.
  QuickResultScreen(QuickExtractView& view, AppModel& model, const DocumentResult& result, const QString& focused = {},
                    QWidget* parent = nullptr);

  // Gives the keys to the action panel's first row (as it opens).
  void focusActions();

 private:
  void focusAfterBuild(const QString& focused, QWidget* list);
  void queueFocus(QWidget* target);
  QWidget* buildFieldList(const DocumentResult& result);
  QWidget* buildActionPanel();

  QuickExtractView& view_;
  AppModel& model_;
};

}  // namespace velbro
