// The detail pane of the Quick Extract result screen: where the selected
// field's value was found, the actions that confirm or correct it (kept in
// the view until the document is added to the library), and the facts
// behind its status. Built from the view's state for one field each time
// the result screen is drawn; hands the user's actions to the view.
// GUI thread only.
#pragma once

#include "VelbroCore/Results.h"

#include <QWidget>

class QLineEdit;

namespace velbro {

class AppModel;
class QuickExtractView;

class QuickFieldDetail : public QWidget {
  Q_OBJECT

 public:
  QuickFieldDetail(QuickExtractView& view, AppModel& model, const FieldResult& field, QWidget* parent = nullptr);

  // The value editor while a value is edited; null otherwise.
  QLineEdit* editor() const { return editor_; }

 protected:
  // Return in the editor saves and Escape cancels.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildActions(const FieldResult& field);

  QuickExtractView& view_;
  AppModel& model_;
  QLineEdit* editor_ = nullptr;
};

}  // namespace velbro
