// The application, scratch folder and model over a library of N
// documents that the workspace benchmarks share, synthetic (BenchLibrary.h)
// or realistic (RealisticLibrary.h). Offscreen unless QT_QPA_PLATFORM is
// set; the scratch
// folder is removed when the benchmark ends.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>
#include <functional>

#include "BenchLibrary.h"
#include "RealisticLibrary.h"
#include "QuietEngine.h"
#include "app/model/AppModel.h"
#include "app/ui/Icons.h"

namespace velbro::bench {

namespace fs = std::filesystem;

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "WorkspaceBench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Offscreen unless the run names a platform (a real X server).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* a = new QApplication(argc, argv);
    ui::installIconTheme();
    return a;
  }();
  return *app;
}

inline fs::path benchRoot() { return fs::current_path() / ("workspace-bench-" + std::to_string(::getpid())); }

inline struct Cleanup {
  ~Cleanup() { fs::remove_all(benchRoot()); }
} cleanup;

inline void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// The seams of a benchmark model over the library file `file`: a quiet
// engine, no AI, settings beside the library.
inline AppModelSeams seams(const fs::path& folder, std::function<std::unique_ptr<VelbroStore>()> openStore) {
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder / "config").string()));
  AppModelSeams seams;
  seams.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
  seams.dataFolder = [] { return std::optional<fs::path>(); };
  seams.aiAvailability = [] { return AIAvailability::unavailable("none"); };
  seams.openStore = std::move(openStore);
  seams.makeEngine = [](VelbroStore&, ExtractionMode, const CSVFormat&) {
    return std::make_unique<QuietEngine>();
  };
  return seams;
}

// Start-up and the first read; a fresh library takes a while to fill.
inline void awaitLibrary(const AppModel& m, int documents) {
  QElapsedTimer waited;
  waited.start();
  do {
    spin(100);
  } while (m.entries().size() < static_cast<std::size_t>(documents) && waited.elapsed() < 600'000);
}

// `fill` runs once on a fresh library, after the documents are in.
inline std::unique_ptr<AppModel> model(int documents, const std::function<void(VelbroStore&)>& fill = {}) {
  application();
  const fs::path folder = benchRoot() / std::to_string(documents);
  const bool fresh = !fs::exists(folder / VelbroStore::kFileName);
  fs::create_directories(folder);
  auto m = std::make_unique<AppModel>(seams(folder, [folder, fresh, documents, fill] {
    auto store = std::make_unique<VelbroStore>(folder / VelbroStore::kFileName);
    if (fresh) {
      fillLibrary(*store, documents, 3);  // a third leave a field for review
      if (fill) fill(*store);
    }
    return store;
  }));
  awaitLibrary(*m, documents);
  m->finishOnboarding();
  return m;
}

// A private copy of the realistic library of `documents` (RealisticLibrary.h).
inline fs::path realisticCopy(int documents) {
  return copyRealisticLibrary(documents, benchRoot() / ("realistic-" + std::to_string(documents)));
}

// The model over a private copy of the realistic library of `documents`.
inline std::unique_ptr<AppModel> realisticModel(int documents) {
  application();
  const fs::path folder = realisticCopy(documents);
  auto m = std::make_unique<AppModel>(
      seams(folder, [folder] { return std::make_unique<VelbroStore>(folder / VelbroStore::kFileName); }));
  awaitLibrary(*m, documents);
  m->finishOnboarding();
  return m;
}

}  // namespace velbro::bench
