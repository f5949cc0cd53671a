// WorkspaceWindow: the library workspace's top-level window ("Velbro",
// object name "workspace") with the application's menu commands. Its
// content is a placeholder of the library views: a sidebar and the main
// area side by side, the model's start-up error in place of the library,
// and the message banner that clears the model's message after a while.
//
// Threads: GUI thread only. The model must outlive the window.
#pragma once

#include "app/ViewState.h"

#include <QKeySequence>
#include <QMainWindow>

class QAction;
class QLabel;

namespace velbro {

class AppModel;
class QuickExtractController;

class WorkspaceWindow : public QMainWindow {
  Q_OBJECT

 public:
  WorkspaceWindow(AppModel& model, QuickExtractController& quick, QWidget* parent = nullptr);

  // The commands, for tests and the tray.
  QAction* addDocumentsAction() const { return addDocuments_; }
  QAction* quickExtractAction() const { return quickExtract_; }
  QAction* sendToAccountantAction() const { return sendToAccountant_; }
  QAction* paletteAction() const { return palette_; }
  QAction* documentsAction() const { return documents_; }
  QAction* dataAction() const { return data_; }
  QAction* reviewAction() const { return review_; }

 private:
  void buildMenus();
  void updateEnablement();
  void updateQuickShortcut();
  void updateContent();
  void chooseDocuments();

  AppModel& model_;
  QuickExtractController& quick_;
  QLabel* content_ = nullptr;
  QLabel* banner_ = nullptr;
  QAction* addDocuments_ = nullptr;
  QAction* quickExtract_ = nullptr;
  QAction* sendToAccountant_ = nullptr;
  QAction* palette_ = nullptr;
  QAction* documents_ = nullptr;
  QAction* data_ = nullptr;
  QAction* review_ = nullptr;
};

// The key sequence of a Quick Extract shortcut on this desktop.
QKeySequence quickExtractKeys(QuickExtractShortcut shortcut);
// Restyles a window for the appearance ("system" follows the desktop).
void applyAppearance(QWidget& window, Appearance appearance);

}  // namespace velbro
