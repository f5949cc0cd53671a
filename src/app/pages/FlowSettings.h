// The flows tab of the Settings window: an introduction while there is no
// flow, one FlowEditor per flow of the model (oldest first), and "Watch a
// Folder…", whose chosen folder becomes a new flow through the model's
// addFlow(). Self-contained: give it the model (and, in tests, fake
// dialogs and desktop); it follows the model's flows by itself.
//
// Borrows the model, which must outlive it. GUI thread only.
#pragma once

#include "app/ui/Platform.h"

#include "app/ui/ScrollPage.h"

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velbro {

class AppModel;
class FlowEditor;

class FlowSettings : public ui::ScrollPage {
  Q_OBJECT

 public:
  static constexpr const char* kIntroduction =
      "A flow watches a folder. Every PDF, EML or e-invoice that lands there is extracted automatically; uncertain "
      "fields go to Needs Review.";

  explicit FlowSettings(AppModel& model, ui::Platform platform = ui::Platform::system(), QWidget* parent = nullptr);

  // "Watch a Folder…": opens the folder chooser unless it is already open.
  void watchFolder();
  bool choosing() const { return choosing_; }

  const std::vector<FlowEditor*>& editors() const { return editors_; }
  QLabel* introduction() const { return introduction_; }
  QPushButton* watchButton() const { return watch_; }

 private:
  void follow();

  AppModel& model_;
  ui::Platform platform_;
  bool choosing_ = false;
  QLabel* introduction_;
  QVBoxLayout* editorsColumn_;
  QPushButton* watch_;
  std::vector<FlowEditor*> editors_;
  std::vector<QLabel*> names_;  // each editor's heading, in the same order
  std::vector<std::string> shownIDs_;
};

}  // namespace velbro
