// The application model's library reads.
//
// - Reload/N: reload() over N documents (read and apply), which runs on the
//   GUI thread. Goal: under 0.5 s for 10,000 documents.
// - FinishedBurst: 200 job-finished events posted back to back; counter
//   background_reads, the number of background library reads they caused
//   (one is the goal).
// - Rearrange/N/ahead: the derived views of N entries brought up to date
//   after 20 documents arrived at the library's front, the part of a
//   background read's merge that runs on the GUI thread; ahead=1 with the
//   position index made with the read (off the GUI thread), ahead=0 making
//   it here, as before.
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

void Rearrange(benchmark::State& state) {
  QuietEngine* engine = nullptr;
  auto m = model(static_cast<int>(state.range(0)), &engine);
  const bool ahead = state.range(1) != 0;
  for (int waited = 0; !m->libraryComplete() && waited < 600; ++waited) spin(100);
  constexpr std::size_t kArrivals = 20;
  if (m->entries().size() < kArrivals) return state.SkipWithError("the library was not read");
  const std::span<const LibraryEntry> before = m->entries();
  std::vector<LibraryEntry> after;
  AppModel::Origins origins;
  for (std::size_t i = 0; i < kArrivals; ++i) {
    LibraryEntry arrived = before[i];
    arrived.document.id = "ARRIVED-" + std::to_string(i);
    after.push_back(std::move(arrived));
    origins.emplace_back();
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    after.push_back(before[i]);
    origins.emplace_back(i);
  }
  auto ids = std::make_shared<std::vector<std::string>>();
  for (const LibraryEntry& e : after) ids->push_back(e.id());
  const LibraryViews::Derived made = LibraryViews::derive(before);
  std::optional<LibraryViews::Derived> derived;
  std::optional<decltype(made.position)> old;
  for (auto _ : state) {
    state.PauseTiming();
    derived = made;
    // The old index goes off the GUI thread, as the merge lets it.
    old = std::move(derived->position);
    std::optional<LibraryViews::Ids> index;
    if (ahead) index = LibraryViews::positionsOf(ids);
    state.ResumeTiming();
    LibraryViews::rearrange(after, *derived, origins, {}, std::move(index));
    state.PauseTiming();
    derived.reset();
    old.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(after.size());
}
BENCHMARK(Rearrange)->ArgsProduct({{10000, 50000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
