// The editor of one flow, in four sections: "When" (active, folder),
// "Extract" (method), "Deliver" (delivery file) and "Rename and file"
// (naming pattern). Every change hands a changed copy of the flow to the
// model's updateFlow(); the editor never changes its own flow, it shows the
// flow as the model holds it after the reload. A control whose change was
// not stored (a cancelled save panel, a refused save) snaps back to the
// flow, re-rendered with signals blocked.
//
// Borrows the model, which must outlive it; a save panel still open when
// the editor goes away stores its choice through the model alone, on the
// flow as the model holds it when the panel closes.
// GUI thread only.
#pragma once

#include "app/ui/Platform.h"

#include "Persistence/Records.h"

#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace velbro {

class AppModel;
class NamingPatternField;

class FlowEditor : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kSaveMessage =
      "Velbro will rewrite this file with the flow’s records, including review statuses.";

  FlowEditor(AppModel& model, Flow flow, std::shared_ptr<ui::FileDialogs> dialogs,
             std::shared_ptr<ui::Desktop> desktop, QWidget* parent = nullptr);

  const Flow& flow() const { return flow_; }
  // A newer value of the same flow (the model follows itself as well).
  void setFlow(Flow flow);

  // The user's actions, as the controls run them.
  void setActive(bool on);
  void chooseMethod(const std::string& mode);
  void chooseDestination(const std::string& tag);  // "none", "csv", "json", "xlsx"
  void changeFile();
  void setRenaming(bool on);
  void showFolder();

  // The four sections, in order.
  QGroupBox* when() const { return when_; }
  QGroupBox* extract() const { return extract_; }
  QGroupBox* deliver() const { return deliver_; }
  QGroupBox* naming() const { return naming_; }
  // What the controls show.
  QCheckBox* activeToggle() const { return active_; }
  QComboBox* methodPicker() const { return method_; }
  QComboBox* destinationPicker() const { return destination_; }
  QCheckBox* renameToggle() const { return rename_; }
  QLabel* fileValue() const { return fileValue_; }
  QPushButton* changeFileButton() const { return changeFile_; }
  QLabel* deliverNote() const { return deliverNote_; }
  NamingPatternField* patternField() const { return pattern_; }

 private:
  void build();
  void render();
  void chooseExport(const std::string& format);

  AppModel& model_;
  Flow flow_;
  std::shared_ptr<ui::FileDialogs> dialogs_;
  std::shared_ptr<ui::Desktop> desktop_;

  QGroupBox* when_ = nullptr;
  QGroupBox* extract_ = nullptr;
  QGroupBox* deliver_ = nullptr;
  QGroupBox* naming_ = nullptr;
  QCheckBox* active_ = nullptr;
  QLabel* folder_ = nullptr;
  QComboBox* method_ = nullptr;
  QComboBox* destination_ = nullptr;
  QLabel* fileLabel_ = nullptr;
  QLabel* fileValue_ = nullptr;
  QPushButton* changeFile_ = nullptr;
  QLabel* deliverNote_ = nullptr;
  QCheckBox* rename_ = nullptr;
  NamingPatternField* pattern_ = nullptr;
  QWidget* patternHost_ = nullptr;
};

}  // namespace velbro
