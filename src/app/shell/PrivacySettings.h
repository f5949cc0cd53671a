// PrivacySettings: the "Privacy" tab of the Settings window. It states that
// documents stay on this computer, shows the library database in the file
// manager and counts the library's documents. It changes nothing.
//
// Threads: GUI thread only. The model must outlive the view.
#pragma once

#include "app/ui/Platform.h"

#include <QWidget>

#include <cstddef>
#include <memory>

class QLabel;
class QPushButton;

namespace velbro {

class AppModel;

class PrivacySettings : public QWidget {
  Q_OBJECT

 public:
  PrivacySettings(AppModel& model, std::shared_ptr<ui::Desktop> desktop, QWidget* parent = nullptr);

  // The count as a plain number, without grouping ("1234").
  static QString countText(std::size_t count);

  QPushButton* showButton() const { return show_; }
  QLabel* countLabel() const { return count_; }

  // "Show in Files": the default database location, computed afresh; a
  // location that cannot be determined does nothing.
  void showDatabase();

 private:
  AppModel& model_;
  std::shared_ptr<ui::Desktop> desktop_;
  QPushButton* show_ = nullptr;
  QLabel* count_ = nullptr;
};

}  // namespace velbro
