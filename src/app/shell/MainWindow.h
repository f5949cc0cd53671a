// MainWindow: the library workspace window ("Velbro", object name
// "workspace") with the application's menu commands and their enablement.
// Everything inside the window is the workspace's own.
//
// Threads: GUI thread only. The model must outlive the window.
#pragma once

#include "app/model/ViewState.h"
#include "app/workspace/WorkspaceWindow.h"

#include <QKeySequence>

class QAction;

namespace velbro {

class AppModel;
class QuickExtractController;

class MainWindow : public WorkspaceWindow {
  Q_OBJECT

 public:
  MainWindow(AppModel& model, QuickExtractController& quick, QWidget* parent = nullptr);

  // The commands, for tests and the tray.
  QAction* addDocumentsAction() const { return addDocuments_; }
  QAction* quickExtractAction() const { return quickExtract_; }
  QAction* sendToAccountantAction() const { return sendToAccountant_; }
  QAction* settingsAction() const { return settings_; }
  QAction* paletteAction() const { return palette_; }
  QAction* documentsAction() const { return documents_; }
  QAction* dataAction() const { return data_; }
  QAction* reviewAction() const { return review_; }
  QAction* quitAction() const { return quit_; }

 private:
  void fitToScreen();
  void buildMenus();
  void updateEnablement();
  void updateQuickShortcut();

  AppModel& appModel_;
  QuickExtractController& quick_;
  QAction* addDocuments_ = nullptr;
  QAction* quickExtract_ = nullptr;
  QAction* sendToAccountant_ = nullptr;
  QAction* settings_ = nullptr;
  QAction* palette_ = nullptr;
  QAction* documents_ = nullptr;
  QAction* data_ = nullptr;
  QAction* review_ = nullptr;
  QAction* quit_ = nullptr;
};

// The key sequence of a Quick Extract shortcut on this desktop.
QKeySequence quickExtractKeys(QuickExtractShortcut shortcut);
// Restyles a window for the appearance ("system" follows the desktop).
void applyAppearance(QWidget& window, Appearance appearance);

}  // namespace velbro
