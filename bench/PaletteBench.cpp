// The command palette and the activity page over a library of N documents
// and a full processing log (500 executions), offscreen.
//
// - PaletteKeystroke/N: one typed character: the list rebuilt (every entry
//   tested against the query, eight document rows and the matching
//   commands) and the palette repainted.
// - ActivityReload/N: the Activity page redrawn after a library reload
//   replaced the log (500 rows with relative times through ICU); the read
//   itself is the model's and not counted.
// Goal: a keystroke under 16 ms and an activity redraw under 50 ms with
// 10,000 documents.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>

#include "WorkspaceBenchSupport.h"
#include "BenchLibrary.h"
#include "QuietEngine.h"
#include "app/model/AppModel.h"
#include "app/ui/Icons.h"
#include "app/pages/ActivityList.h"
#include "app/pages/CommandPalette.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::application;
using bench::benchRoot;
using bench::spin;

// The bench library with 500 activity rows.
std::unique_ptr<AppModel> model(int documents) {
  return bench::model(documents, [](VelbroStore& store) {
    for (int i = 0; i < 500; ++i) {
      store.log(FlowExecution(std::nullopt, "DOC-" + std::to_string(i), std::to_string(i) + ".pdf",
                              FlowExecution::Outcome::verified, std::nullopt, 12.5 + i));
    }
  });
}

void PaletteKeystroke(benchmark::State& state) {
  auto m = model(static_cast<int>(state.range(0)));
  m->setShowCommandPalette(true);
  CommandPalette palette(*m, {});
  palette.show();
  // Every document's file name holds "1" or not: the scan never stops early
  // for want of matches, and "12" narrows it.
  bool longer = false;
  for (auto _ : state) {
    longer = !longer;
    palette.setQuery(longer ? QStringLiteral("12") : QStringLiteral("1"));
    benchmark::DoNotOptimize(palette.grab());
  }
  state.counters["entries"] = static_cast<double>(m->entries().size());
}
BENCHMARK(PaletteKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void ActivityReload(benchmark::State& state) {
  auto m = model(static_cast<int>(state.range(0)));
  HistoryList list(*m);
  list.resize(400, 800);
  list.show();
  for (auto _ : state) {
    // The page's share of a reload: the log replaced, the rows redrawn.
    Q_EMIT m->changed(AppModel::Property::executions);
    benchmark::DoNotOptimize(list.grab());
  }
  state.counters["rows"] = list.rowCount();
}
BENCHMARK(ActivityReload)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
