// Cold start of the application shell, offscreen: from creating the model
// and windows to the first paint of the workspace window, with an empty
// library and with 10,000 documents (goal: under 1 s). The counter
// "libraryMs" is the time until the model has read the library.
#include "BenchLibrary.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace velbro {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "ShellStartBench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

struct FirstPaint : QObject {
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

void BM_ColdStartToFirstPaint(benchmark::State& state) {
  application();
  QTemporaryDir root;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    qputenv(name, root.filePath(name).toUtf8());
  }
  const std::string library = root.filePath("library").toStdString();
  qputenv("VELBRO_LIBRARY_DIRECTORY", QByteArray::fromStdString(library));
  {
    VelbroStore store(VelbroStore::defaultURL());
    bench::fillLibrary(store, static_cast<int>(state.range(0)));
  }
  double libraryMs = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    AppShell shell({"velbro"});
    FirstPaint paint;
    shell.workspace().installEventFilter(&paint);
    while (!paint.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    while (shell.model().entries().size() < static_cast<std::size_t>(state.range(0)))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    libraryMs += static_cast<double>(clock.nsecsElapsed()) / 1e6;
  }
  state.counters["libraryMs"] = benchmark::Counter(libraryMs / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ColdStartToFirstPaint)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace velbro
