// AppShell: the running application's windows around the one model. It
// creates the model before any window, then the Quick Extract controller,
// the workspace and Settings windows and the tray; installs the hot key;
// adds the launch files once; and starts the snapshot harness when the
// arguments ask for it.
//
// Threads: GUI thread only; one per process, alive until the event loop
// ends.
#pragma once

#include "app/model/AppModel.h"

#include <QObject>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velbro {

class QuickExtractController;
class SettingsWindow;
class SnapshotHarness;
class Tray;
class MainWindow;

// Who handed files over and waits to hear they are kept.
struct FileSender {
  // False once it gave up: it told its user the files were not opened.
  std::function<bool()> waiting = [] { return true; };
  AppModel::Added answer = [](const std::vector<std::filesystem::path>&, const std::string&) {};
};

class AppShell : public QObject {
  Q_OBJECT

 public:
  // arguments: the launch arguments after Qt removed its own options,
  // program path first.
  explicit AppShell(const QStringList& arguments, AppModelSeams seams = AppModelSeams());
  // launchFiles: the files among the arguments, when the caller read them
  // from the bytes the program was given.
  AppShell(const QStringList& arguments, std::vector<std::filesystem::path> launchFiles,
           AppModelSeams seams = AppModelSeams());
  ~AppShell() override;

  // The application ends, ahead of its threads and windows: the model stops
  // its engine and writes what is pending, and document workers still
  // reading for a window or a Quick Extract run stop. Windows stay until
  // the shell goes. False when an engine thread could not be joined in time.
  bool shutdown();

  // Files opened from outside (a later launch): added, held until the
  // library has been checked, or named as not added when the library could
  // not be opened. The sender hears of it only then.
  void openFiles(const std::vector<std::filesystem::path>& files, FileSender sender = {});

  AppModel& model() { return *model_; }
  MainWindow& workspace() { return *workspace_; }
  SettingsWindow& settings() { return *settings_; }
  QuickExtractController& quickExtract() { return *quick_; }

 private:
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QuickExtractController> quick_;
  std::unique_ptr<MainWindow> workspace_;
  std::unique_ptr<SettingsWindow> settings_;
  std::unique_ptr<Tray> tray_;
  SnapshotHarness* harness_ = nullptr;
  bool started_ = false;
  std::vector<std::pair<std::vector<std::filesystem::path>, FileSender>> held_;
};

// The launch files among Qt-filtered arguments (program path first).
std::vector<std::filesystem::path> launchFilesOf(const QStringList& arguments);

}  // namespace velbro
