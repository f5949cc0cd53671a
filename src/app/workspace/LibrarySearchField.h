// The library search field: edits the model's search text on every
// keystroke and follows changes made elsewhere. Escape empties the search
// and leaves the field; Ctrl+F focuses it while it is on screen. GUI thread.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace velbro {

class AppModel;

class LibrarySearchField : public QWidget {
  Q_OBJECT

 public:
  explicit LibrarySearchField(AppModel& model, QWidget* parent = nullptr);

  QLineEdit* edit() const { return edit_; }
  QToolButton* clearButton() const { return clear_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();

  AppModel& model_;
  QLineEdit* edit_;
  QToolButton* clear_;
};

}  // namespace velbro
