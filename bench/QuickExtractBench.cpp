// The Quick Extract panel, offscreen, over an empty library.
//
// - HotKeyToFocusedPanel: the hot key's action (toggle()) on a hidden panel
//   until the panel is visible and its search field holds the focus, which
//   takes the deferred focus request (the panel's focus widget: offscreen,
//   a window shown again is never activated). The first showing, which builds the
//   panel, is measured on its own as FirstShow.
// - DropToResult: a one-page PDF with a text layer dropped on the panel
//   (runFile) until its result screen is on screen, with the extraction
//   worker already warm from an earlier run.
// Goals: under 150 ms to a focused panel; under 200 ms from drop to result.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>

#include <filesystem>

#include "WorkspaceBenchSupport.h"
#include "QuietEngine.h"
#include "app/model/AppModel.h"
#include "app/quick/QuickExtractView.h"
#include "app/shell/QuickExtractController.h"
#include "app/ui/Icons.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::application;
using bench::benchRoot;

// Runs the event loop until the condition holds; false after 10 s.
bool until(const std::function<bool()>& condition) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

struct Setup {
  std::unique_ptr<AppModel> model;
  std::unique_ptr<QuickExtractController> controller;

  Setup() {
    application();
    const fs::path folder = benchRoot();
    fs::create_directories(folder);
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder / "config").string()));
    qputenv("VELBRO_LIBRARY_DIRECTORY", QByteArray::fromStdString((folder / "library").string()));
    AppModelSeams seams;
    seams.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
    seams.dataFolder = [] { return std::optional<fs::path>(); };
    seams.aiAvailability = [] { return AIAvailability::unavailable("none"); };
    seams.openStore = [folder] { return std::make_unique<VelbroStore>(folder / VelbroStore::kFileName); };
    seams.makeEngine = [](VelbroStore&, ExtractionMode, const CSVFormat&) {
      return std::make_unique<bench::QuietEngine>();
    };
    model = std::make_unique<AppModel>(seams);
    until([&] { return model->entries().empty(); });
    controller = std::make_unique<QuickExtractController>(model.get());
  }

  bool focused() {
    QuickExtractPanel* panel = controller->panel();
    if (!panel || !panel->isVisible()) return false;
    // The panel's own focus: the offscreen platform activates a window only
    // on its first showing, so the application's focus is not asked.
    return panel->focusWidget() == panel->findChild<QLineEdit*>("quickSearch");
  }
};

void FirstShow(benchmark::State& state) {
  for (auto _ : state) {
    Setup setup;
    QElapsedTimer t;
    t.start();
    setup.controller->toggle();
    if (!until([&] { return setup.focused(); })) state.SkipWithError("the search field never took the focus");
    state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(FirstShow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void HotKeyToFocusedPanel(benchmark::State& state) {
  Setup setup;
  setup.controller->toggle();
  until([&] { return setup.focused(); });
  for (auto _ : state) {
    setup.controller->toggle();  // hide
    until([&] { return !setup.controller->panel()->isVisible(); });
    // Each showing must place the focus itself.
    setup.controller->panel()->findChild<QLineEdit*>("quickSearch")->clearFocus();
    QElapsedTimer t;
    t.start();
    setup.controller->toggle();
    if (!until([&] { return setup.focused(); })) state.SkipWithError("the search field never took the focus");
    state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(HotKeyToFocusedPanel)->UseManualTime()->Unit(benchmark::kMillisecond);

void DropToResult(benchmark::State& state) {
  Setup setup;
  setup.controller->show();
  QuickExtractView& view = setup.controller->panel()->view();
  const fs::path pdf = fs::path(VELBRO_FIXTURES) / "e2e" / "english-invoice.pdf";
  int shown = 0;
  QObject::connect(&view, &QuickExtractView::resultShown, [&] { ++shown; });
  view.runFile(pdf);  // the worker starts and warms up
  if (!until([&] { return shown == 1; })) state.SkipWithError("no result");
  for (auto _ : state) {
    const int before = shown;
    QElapsedTimer t;
    t.start();
    view.runFile(pdf);
    if (!until([&] { return shown > before; })) state.SkipWithError("no result");
    state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    if (view.state().result->processingError) state.SkipWithError(view.state().result->processingError->c_str());
  }
}
BENCHMARK(DropToResult)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
