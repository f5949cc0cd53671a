// The workspace window over a library of N documents, offscreen; a third of
// them leave a field for review (less those whose correction settles it), so
// the review queue and its counts are not empty.
//
// - FirstPaint/N: the window built, shown and painted once (grab()).
// - SidebarChange/N: a sidebar choice (All Documents and Needs Review in
//   turn) and the repaint that follows.
// - FilterChange/N: a status filter change (All and Needs Review in turn)
//   and the repaint.
// - DataViewChange/N: the sidebar's Data and All Documents in turn (the
//   Data view and the document view) and the repaint.
// Goal: each under 100 ms with 10,000 documents.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>
#include <functional>

#include "WorkspaceBenchSupport.h"
#include "app/model/AppModel.h"
#include "app/ui/Icons.h"
#include "app/workspace/Sidebar.h"
#include "app/workspace/WorkspaceWindow.h"

namespace {

using namespace velbro;
using namespace velbro::bench;
namespace fs = std::filesystem;

std::unique_ptr<WorkspaceWindow> window(AppModel& m, const fs::path& folder) {
  WorkspaceWindow::Options options;
  options.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
  auto w = std::make_unique<WorkspaceWindow>(m, options);
  w->resize(1360, 840);
  return w;
}

void FirstPaint(benchmark::State& state) {
  auto m = model(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto w = window(*m, benchRoot());
    w->show();
    benchmark::DoNotOptimize(w->grab());
  }
  state.counters["entries"] = static_cast<double>(m->entries().size());
}
BENCHMARK(FirstPaint)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Switches between two states of the window, repainting after each.
void toggle(benchmark::State& state, const std::function<void(AppModel&, WorkspaceWindow&, bool)>& change) {
  auto m = model(static_cast<int>(state.range(0)));
  auto w = window(*m, benchRoot());
  w->show();
  bool on = false;
  for (auto _ : state) {
    on = !on;
    change(*m, *w, on);
    benchmark::DoNotOptimize(w->grab());
  }
  state.counters["needsReview"] = static_cast<double>(m->needsReviewEntries().size());
}

void SidebarChange(benchmark::State& state) {
  toggle(state, [](AppModel&, WorkspaceWindow& w, bool review) {
    w.sidebar()->select({review ? SidebarItem::Kind::needsReview : SidebarItem::Kind::all});
  });
}
BENCHMARK(SidebarChange)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void FilterChange(benchmark::State& state) {
  toggle(state, [](AppModel& m, WorkspaceWindow&, bool review) {
    m.setStatusFilter(review ? StatusFilter::needsReview : StatusFilter::all);
  });
}
BENCHMARK(FilterChange)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void DataViewChange(benchmark::State& state) {
  toggle(state, [](AppModel&, WorkspaceWindow& w, bool data) {
    w.sidebar()->select({data ? SidebarItem::Kind::dataTables : SidebarItem::Kind::all});
  });
}
BENCHMARK(DataViewChange)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
