// Tray: the system-tray icon and its menu (Open Workspace, Quick Extract,
// Settings, Quit). Its icon marks when documents wait for review.
//
// Threads: GUI thread only. Model and windows must outlive the tray.
#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace velbro {

class AppModel;
class QuickExtractController;
class SettingsWindow;
class MainWindow;

class Tray : public QObject {
  Q_OBJECT

 public:
  Tray(AppModel& model, MainWindow& workspace, SettingsWindow& settings, QuickExtractController& quick,
       QObject* parent = nullptr);
  ~Tray() override;

  QMenu* menu() const { return menu_; }
  // True when the icon marks documents waiting for review.
  bool showsReview() const { return showsReview_; }

 private:
  void updateIcon();

  AppModel& model_;
  QMenu* menu_ = nullptr;
  QSystemTrayIcon* icon_ = nullptr;
  bool showsReview_ = false;
};

// Brings a window forward, also from the tray or a later launch.
void showWindow(QWidget& window);

}  // namespace velbro
