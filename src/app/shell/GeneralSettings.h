// GeneralSettings: the "General" tab of the Settings window: the default
// extraction method, opening at login, the CSV style, the theme and the Quick
// Extract shortcut. Every control but the login toggle writes a property of
// the model and shows the model's value again; the login toggle goes through
// the login-item interface and keeps the last refusal shown in red until a
// change succeeds.
//
// Threads: GUI thread only. The model must outlive the view.
#pragma once

#include "VelbroCore/AIContract.h"
#include "app/ui/Platform.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLabel;

namespace velbro {

class AppModel;

namespace ui {
class SegmentedControl;
}

class GeneralSettings : public QWidget {
  Q_OBJECT

 public:
  // `trayAvailable`: whether the desktop has a system tray, where a closed
  // window leaves Velbro (said only then).
  GeneralSettings(AppModel& model, std::shared_ptr<ui::LoginItem> loginItem, QWidget* parent = nullptr,
                  bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable());

  // "For spreadsheets in my region (; and ,)" where the locale's CSV style
  // differs from the standard one, else "… (, and .)".
  static QString regionalLabel(std::string_view localeName);
  // "Available", or "Not available (" + the availability's explanation (its
  // description when it has none) + ")".
  static QString availabilityText(const AIAvailability& availability);

  QComboBox* methodPicker() const { return method_; }
  QLabel* availabilityLabel() const { return availability_; }
  QCheckBox* loginToggle() const { return login_; }
  QLabel* loginErrorLabel() const { return loginError_; }
  QComboBox* csvPicker() const { return csv_; }
  ui::SegmentedControl* themePicker() const { return theme_; }
  QComboBox* shortcutPicker() const { return shortcut_; }

 private:
  void follow();
  void changeLogin(bool on);

  AppModel& model_;
  std::shared_ptr<ui::LoginItem> loginItem_;
  QComboBox* method_ = nullptr;
  QLabel* availability_ = nullptr;
  QCheckBox* login_ = nullptr;
  QLabel* loginError_ = nullptr;
  QComboBox* csv_ = nullptr;
  ui::SegmentedControl* theme_ = nullptr;
  QComboBox* shortcut_ = nullptr;
};

}  // namespace velbro
