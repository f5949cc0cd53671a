#include "app/shell/AppShell.h"

#include "app/model/LaunchArguments.h"
#include "app/shell/AppEvents.h"
#include "app/shell/QuickExtractController.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/SnapshotHarness.h"
#include "app/shell/Tray.h"
#include "app/ui/Accessibility.h"
#include "app/ui/AccessibleText.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"
#include "app/shell/MainWindow.h"
#include "ExtractionWorker/DocumentViewing.h"

#include <QApplication>

#include <malloc.h>

namespace velbro {

std::vector<std::filesystem::path> launchFilesOf(const QStringList& arguments) {
  std::vector<std::string> all;
  for (const auto& argument : arguments) all.push_back(argument.toStdString());
  return launchFiles(all);
}

AppShell::AppShell(const QStringList& arguments, AppModelSeams seams)
    : AppShell(arguments, launchFilesOf(arguments), std::move(seams)) {}

AppShell::AppShell(const QStringList& arguments, std::vector<std::filesystem::path> launchFiles,
                   AppModelSeams seams) {
  // Large blocks (page bitmaps, a library's lists) are mapped apart and go
  // back to the system when freed. The allocator would otherwise raise this
  // bound after the first freed bitmap and keep the later ones in its heap,
  // whose holes the small blocks of a long session then pin.
  ::mallopt(M_MMAP_THRESHOLD, 512 << 10);
  ui::installIconTheme();
  ui::installStyle();
  ui::installAccessibleLineEdits();
  ui::installPlainStacks();
  // The model's hot-key action reaches the controller made just after it.
  auto controller = std::make_shared<QuickExtractController*>(nullptr);
  seams.installHotKey = [controller] {
    if (*controller) (*controller)->installHotKey();
  };
  model_ = std::make_unique<AppModel>(std::move(seams));
  quick_ = std::make_unique<QuickExtractController>(model_.get());
  *controller = quick_.get();
  workspace_ = std::make_unique<MainWindow>(*model_, *quick_);
  settings_ = std::make_unique<SettingsWindow>(*model_);
  tray_ = std::make_unique<Tray>(*model_, Tray::Actions{[this] { quick_->show(); }, [this] { showWindow(*workspace_); },
                                                       [this] { settings_->open(workspace_.get()); },
                                                       [] { QApplication::quit(); }});

  // Settings opens on request only while the workspace exists.
  connect(&AppEvents::instance(), &AppEvents::openSettingsRequested, workspace_.get(), [this] {
    if (workspace_->isVisible()) settings_->open(workspace_.get());
  });

  connect(model_.get(), &AppModel::started, this, [this] {
    started_ = true;
    for (auto& [files, sender] : std::exchange(held_, {})) openFiles(files, std::move(sender));
  });

  showWindow(*workspace_);
  // Once per process: showing the window again later adds nothing.
  if (!launchFiles.empty()) model_->add(launchFiles);

  quick_->installHotKey();
  harness_ = SnapshotHarness::startIfRequested(arguments, *quick_, [](int status) { QCoreApplication::exit(status); },
                                               this);
}

AppShell::~AppShell() = default;

bool AppShell::shutdown() {
  const bool joined = model_->shutdown();
  quick_->shutdown();
  ViewingWorkerPool::stopShared();
  return joined;
}

void AppShell::openFiles(const std::vector<std::filesystem::path>& files, FileSender sender) {
  showWindow(*workspace_);
  if (files.empty()) return sender.answer({}, {});
  // The library could not be opened (the window says why): nothing will
  // ever take them.
  if (model_->startupError()) {
    model_->reportNotAdded(files, "the library could not be opened");
    return sender.answer(files, "the library could not be opened");
  }
  // Until the library's check has passed they could be kept in memory
  // only, where an end of the application or a damaged library loses them.
  if (!started_) {
    held_.emplace_back(files, std::move(sender));
    return;
  }
  if (sender.waiting()) model_->add(files, false, {}, std::move(sender.answer));
}

}  // namespace velbro
