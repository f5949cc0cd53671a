// The application model's library reads.
//
// - Reload/N: reload() over N documents (read and apply), which runs on the
//   GUI thread. Goal: under 0.5 s for 10,000 documents.
// - FinishedBurst: 200 job-finished events posted back to back; counter
//   background_reads, the number of background library reads they caused
//   (one is the goal).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>
#include <map>

#include "BenchLibrary.h"
#include "QuietEngine.h"
#include "app/model/AppModel.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::QuietEngine;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "AppModelBench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

fs::path benchRoot() { return fs::current_path() / ("app-bench-" + std::to_string(::getpid())); }

struct Cleanup {
  ~Cleanup() { fs::remove_all(benchRoot()); }
} cleanup;

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

std::unique_ptr<AppModel> model(int documents, QuietEngine** engine) {
  application();
  const fs::path folder = benchRoot() / std::to_string(documents);
  const bool fresh = !fs::exists(folder / VelbroStore::kFileName);
  fs::create_directories(folder);
  AppModelSeams seams;
  seams.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
  seams.dataFolder = [] { return std::optional<fs::path>(); };
  seams.openStore = [folder, fresh, documents] {
    auto store = std::make_unique<VelbroStore>(folder / VelbroStore::kFileName);
    if (fresh) bench::fillLibrary(*store, documents);
    return store;
  };
  seams.makeEngine = [engine](VelbroStore&, ExtractionMode, const CSVFormat&) {
    auto e = std::make_unique<QuietEngine>();
    *engine = e.get();
    return e;
  };
  auto m = std::make_unique<AppModel>(seams);
  spin(50);  // start-up
  return m;
}

void Reload(benchmark::State& state) {
  QuietEngine* engine = nullptr;
  auto m = model(static_cast<int>(state.range(0)), &engine);
  for (auto _ : state) m->reload();
  state.counters["entries"] = static_cast<double>(m->entries().size());
}
BENCHMARK(Reload)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void FinishedBurst(benchmark::State& state) {
  QuietEngine* engine = nullptr;
  auto m = model(1000, &engine);
  int reads = 0;
  for (auto _ : state) {
    const int before = m->backgroundReads();
    for (int i = 0; i < 200; ++i) {
      EngineEvent event{EngineEvent::Kind::jobFinished, "/in/" + std::to_string(i) + ".pdf", {},
                        FlowExecution::Outcome::verified};
      engine->listener(event);
    }
    spin(400);
    reads = m->backgroundReads() - before;
  }
  state.counters["background_reads"] = reads;
}
BENCHMARK(FinishedBurst)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
