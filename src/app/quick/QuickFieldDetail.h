// The detail pane of the Quick Extract result screen: where the selected
// field's value was found, the actions that confirm or correct it (kept in
// the view until the document is added to the library), and the facts
// behind its status. Its controls are made once and shown or hidden as the
// view's state asks, so the keys, and a screen reader, stay where they were
// as the screen redraws. Hands the user's actions to the view.
// GUI thread only.
#pragma once

#include "VelbroCore/Results.h"

#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velbro {

class AppModel;
class QuickExtractView;

class QuickFieldDetail : public QWidget {
  Q_OBJECT

 public:
  QuickFieldDetail(QuickExtractView& view, AppModel& model, QWidget* parent = nullptr);

  // Shows `field` as the view's state has it now. A control that hides with
  // the keys hands them to the first action shown (the editor while a value
  // is edited) before it goes.
  void showField(const FieldResult& field);

  // The value editor while a value is edited; null otherwise.
  QLineEdit* editor() const;

 protected:
  // Return in the editor saves and Escape cancels.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildActions();
  void showFacts(const FieldResult& field);

  QuickExtractView& view_;
  AppModel& model_;
  QLabel* sourceLine_ = nullptr;
  QLabel* quote_ = nullptr;
  QHBoxLayout* actions_ = nullptr;
  int actionsStretch_ = 0;  // the stretch's index in actions_
  QLineEdit* editor_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QLabel* badge_ = nullptr;
  QLabel* confirmed_ = nullptr;
  QPushButton* accept_ = nullptr;
  QToolButton* other_ = nullptr;
  QPushButton* edit_ = nullptr;
  QPushButton* undo_ = nullptr;
  QLabel* editError_ = nullptr;
  QWidget* facts_ = nullptr;
  QGridLayout* factsGrid_ = nullptr;
  std::vector<std::pair<QString, QString>> factRows_;
  // What the pane shows: the field, and whether it was being edited.
  std::optional<FieldKey> field_;
  std::vector<std::string> alternatives_;
  bool editing_ = false;
};

}  // namespace velbro
