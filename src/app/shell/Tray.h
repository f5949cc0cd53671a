// Tray: the system-tray icon and its menu, the user's way back into the
// application while no window is open. The menu's rows are computed from the
// model whenever it opens and whenever the review queue, the queued jobs,
// the flows or the Quick Extract shortcut change; it keeps no state of its
// own. The icon marks when documents wait for review.
//
// Threads: GUI thread only. The model must outlive the tray; the actions
// are called on the GUI thread.
#pragma once

#include <QObject>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace velbro {

class AppModel;

class Tray : public QObject {
  Q_OBJECT

 public:
  // What the commands do; each brings its window to the front itself.
  struct Actions {
    std::function<void()> quickExtract;
    std::function<void()> openWorkspace;
    std::function<void()> openSettings;
    std::function<void()> quit;
  };

  Tray(AppModel& model, Actions actions, QObject* parent = nullptr);
  ~Tray() override;

  // "Nothing to review", "1 document to review", "12 documents to review".
  static QString reviewLine(const AppModel& model);
  // "Processing 3…" while jobs are queued, else "2 automations enabled".
  static QString activityLine(const AppModel& model);

  QMenu* menu() const { return menu_; }
  // True when the icon marks documents waiting for review.
  bool showsReview() const { return showsReview_; }

 private:
  void rebuild();
  void updateIcon();

  AppModel& model_;
  Actions actions_;
  QMenu* menu_ = nullptr;
  QSystemTrayIcon* icon_ = nullptr;
  bool showsReview_ = false;
};

// Brings a window forward, also from the tray or a later launch.
void showWindow(QWidget& window);

}  // namespace velbro
