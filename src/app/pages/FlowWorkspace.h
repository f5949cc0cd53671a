// The page of one flow: its name, state and "Show Documents", how many of
// its documents wait for review, a warning while its folder cannot be read,
// the flow editor's sections, and its eight newest processed files.
//
// The page redraws from the model on every change it reads (flows, entries,
// executions) and each time it is shown; the folder is tested afresh at
// every redraw, never cached. Borrows the model, which must outlive it.
// GUI thread only.
#pragma once

#include "app/ui/Platform.h"

#include "Persistence/Records.h"

#include "app/ui/ScrollPage.h"

#include <memory>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velbro {

class AppModel;
class FlowEditor;

class FlowWorkspace : public ui::ScrollPage {
  Q_OBJECT

 public:
  static constexpr const char* kFolderWarning =
      "Folder unavailable. Check its location and access in system settings, or choose a new watched folder.";
  static constexpr const char* kNoActivity =
      "No documents processed yet. Add a PDF, EML or e-invoice to the watched folder.";
  static constexpr int kRecentActivity = 8;

  FlowWorkspace(AppModel& model, ui::Platform platform, QWidget* parent = nullptr);

  // The flow to show, as of the model's last reload.
  void setFlow(const Flow& flow);
  const Flow& flow() const { return flow_; }

  // Documents of the flow in Needs Review: a field needing attention and no
  // correction, and not a later copy.
  static int reviewCount(const AppModel& model, const Flow& flow);
  // Whether the stored path names a folder this user can read now.
  static bool folderReadable(const std::string& path);
  // The flow's newest executions, at most eight.
  static std::vector<FlowExecution> recentActivity(const AppModel& model, const Flow& flow);

  // What is shown, for tests and captures.
  QString stateText() const;
  QString reviewCountText() const;
  bool showsFolderWarning() const;
  QStringList activityTitles() const;  // one per item; the empty text alone when none
  FlowEditor* editor() const { return editor_; }
  QPushButton* showDocumentsButton() const { return showDocuments_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void follow();
  void fillActivity();

  AppModel& model_;
  ui::Platform platform_;
  Flow flow_;
  QLabel* title_;
  QLabel* stateIcon_;
  QLabel* state_;
  QPushButton* showDocuments_;
  QLabel* reviewCount_;
  QWidget* warning_;
  QVBoxLayout* editorHost_;
  FlowEditor* editor_ = nullptr;
  QVBoxLayout* activity_;
  QStringList activityTitles_;
  // What the activity shows, as last made.
  bool activityShown_ = false;
  std::vector<FlowExecution> shownActivity_;
  std::string shownLocale_;
};

}  // namespace velbro
