// Tray: the system-tray icon and its menu, the user's way back into the
// application while no window is open. The menu's rows follow the model
// whenever it opens and whenever the review queue, the queued jobs, the
// flows or the Quick Extract shortcut change: each row is made once, and a
// change sets only the texts and rows that differ, so a burst of arrivals
// costs the menu little. The icon marks when documents wait for review.
//
// Threads: GUI thread only. The model must outlive the tray; the actions
// are called on the GUI thread.
#pragma once

#include <QObject>

#include <functional>

class QAction;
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
  // `dress`: the menu takes the appearance again.
  void update(bool dress);
  // Puts `row` into the menu before `before`, or takes it out.
  void show(QAction* row, bool shown, QAction* before);
  void updateIcon();

  AppModel& model_;
  Actions actions_;
  QMenu* menu_ = nullptr;
  QAction* reviewLine_ = nullptr;  // shown once the library's counts are read
  QAction* activityLine_ = nullptr;
  QAction* quickExtract_ = nullptr;
  QAction* reviewNow_ = nullptr;  // shown while documents wait for review
  QAction* afterOpen_ = nullptr;  // the separator after the window's rows
  QSystemTrayIcon* icon_ = nullptr;
  bool showsReview_ = false;
};

// Brings a window forward, also from the tray or a later launch.
void showWindow(QWidget& window);

}  // namespace velbro
