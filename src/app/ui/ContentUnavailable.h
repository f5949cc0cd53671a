// A centred "nothing to show" screen: an icon, a title, a description and
// at most one action button. GUI thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <string_view>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velbro::ui {

class ContentUnavailable : public QWidget {
  Q_OBJECT

 public:
  ContentUnavailable(const QString& title, std::string_view symbol, const QString& description,
                     QWidget* parent = nullptr);

  // Adds the one action button; `action` runs on every click.
  void setAction(const QString& title, std::function<void()> action);
  void setDescription(const QString& description);
  // A progress bar under the text, at `step` of `steps`.
  void setProgress(int step, int steps);

  QString title() const;
  QString description() const;
  QPushButton* actionButton() const { return button_; }
  QProgressBar* progressBar() const { return progress_; }

 private:
  QLabel* title_;
  QLabel* description_;
  QPushButton* button_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace velbro::ui
