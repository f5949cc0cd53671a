// SettingsWindow: the Settings window (object name "Settings") with its
// tabs "general", "flows" and "privacy"; the selected tab is kept in the
// setting "settingsTab". The general tab offers the Quick Extract
// shortcuts.
//
// Threads: GUI thread only. The model must outlive the window.
#pragma once

#include <QWidget>

class QTabWidget;

namespace velbro {

class AppModel;

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);

  // Shows the window on the stored tab.
  void open();

 private:
  AppModel& model_;
  QTabWidget* tabs_ = nullptr;
};

}  // namespace velbro
