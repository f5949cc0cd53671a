// SettingsWindow: the Settings window (object name "Settings", 580×460, or
// taller when the General tab needs it) with
// the tabs "General", "Flows" and "Privacy". The chosen tab's tag
// ("general", "flows", "privacy") is stored under "settingsTab" and the
// window reopens on it; a stored tag that names no tab opens "General" and
// is left as it is until the user picks a tab. Escape and Ctrl+W close it.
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

  // Shows the window on the stored tab, centred on `over` (else on the
  // screen) and wholly on that screen; taller than 460 when the General
  // tab's sections need it with the desktop's fonts.
  void open(const QWidget* over = nullptr);

  // The shown tab's tag.
  QString currentTab() const;
  QTabWidget* tabs() const { return tabs_; }
  GeneralSettings* general() const { return general_; }
  PrivacySettings* privacy() const { return privacy_; }
  FlowSettings* flows() const { return flows_; }

 private:
  void showStoredTab();
  void fitTab();
  void place(const QWidget* over);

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
