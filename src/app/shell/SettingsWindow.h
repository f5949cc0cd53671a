// SettingsWindow: the Settings window (object name "Settings", 580×460) with
// the tabs "General", "Flows" and "Privacy". The chosen tab's tag
// ("general", "flows", "privacy") is stored under "settingsTab" and the
// window reopens on it; a stored tag that names no tab opens "General" and
// is left as it is until the user picks a tab.
//
// Threads: GUI thread only. The model must outlive the window.
#pragma once

#include "app/model/AppSettings.h"
#include "app/ui/Platform.h"

#include <QWidget>

class QTabWidget;

namespace velbro {

class AppModel;
class FlowSettings;
class GeneralSettings;
class PrivacySettings;

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    ui::Platform platform = ui::Platform::system();
    QString settingsFile{};  // empty: the user's settings file
  };

  explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);
  SettingsWindow(AppModel& model, Options options, QWidget* parent = nullptr);

  // Shows the window on the stored tab.
  void open();

  // The shown tab's tag.
  QString currentTab() const;
  QTabWidget* tabs() const { return tabs_; }
  GeneralSettings* general() const { return general_; }
  PrivacySettings* privacy() const { return privacy_; }
  FlowSettings* flows() const { return flows_; }

 private:
  void showStoredTab();

  AppModel& model_;
  ui::Platform platform_;
  AppSettings settings_;
  QTabWidget* tabs_ = nullptr;
  GeneralSettings* general_ = nullptr;
  PrivacySettings* privacy_ = nullptr;
  FlowSettings* flows_ = nullptr;
  bool showingStored_ = false;
};

}  // namespace velbro
