// The document list and the records table over a library of N documents,
// offscreen, each widget on its own at 1100×760.
//
// - ListFirstPaint/N, TableFirstPaint/N: the widget built, shown and
//   painted once (grab()); the list lays its rows out first, as the event
//   loop would.
// - SortByTotal/N: the table sorted by total, ascending and descending in
//   turn, and repainted.
// - ListSearchKey/N, TableSearchKey/N: one search character typed (and
//   taken back in turn) and the repaint.
// - ListWidthChange/N: the list narrowed and widened in turn, its rows laid
//   out again (what wraps depends on the width) and repainted.
// Every document gets its own total, so the sort has real work. The
// counter table_row_bytes is what the table model holds per row. Goal: each under 100 ms with 10,000 documents.
// Each runs over the synthetic library of 10,000 (realistic:0) and the
// realistic ones of 1,000, 10,000 and 50,000 (realistic:1); rss_mb is the
// process's resident memory at the end (run one size per process for a
// figure of its own, e.g. --benchmark_filter='/documents:50000/realistic:1').
#include <benchmark/benchmark.h>

#include <QAbstractProxyModel>
#include <QListView>
#include <QTableView>

#include "WorkspaceBenchSupport.h"
#include "app/workspace/DataPane.h"
#include "app/workspace/DocumentList.h"

namespace {

using namespace velbro;
using namespace velbro::bench;

// Totals spread over five orders of magnitude, in no order.
void varyTotals(VelbroStore& store) {
  store.writer().write([](Connection& db) {
    std::vector<std::string> ids;
    for (auto q = db.query("SELECT id FROM documents"); q.next();) ids.push_back(q.text("id"));
    for (const std::string& id : ids) {
      const auto n = std::hash<std::string>{}(id) % 10'000'000;
      db.query("INSERT OR REPLACE INTO corrections VALUES (?, 'total_amount', ?, NULL, ?, NULL)")
          .bind(id, std::to_string(n / 100) + "." + std::to_string(10 + n % 90), systemNow())
          .run();
    }
  });
}

// The synthetic library of 10,000 small results these were first
// measured on, then the realistic ones.
void librarySizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"documents", "realistic"});
  b->Args({10000, 0});
  for (int documents : {1000, 10000, 50000}) b->Args({documents, 1});
}

std::unique_ptr<AppModel> library(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  return state.range(1) ? realisticModel(documents) : model(documents, varyTotals);
}

void memory(benchmark::State& state) { state.counters["rss_mb"] = residentMB(); }

// What the table model's rows hold: the rows and every text too long to
// sit inside its string.
std::size_t rowBytes(const std::vector<const RecordRow*>& rows) {
  const auto heap = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  std::size_t bytes = rows.capacity() * sizeof(const RecordRow*);
  for (const RecordRow* r : rows) {
    bytes += sizeof(RecordRow);
    for (const std::string* s : {&r->id, &r->file, &r->vendorKey, &r->numberKey, &r->dateKey, &r->fileKey}) {
      bytes += heap(*s);
    }
    for (const auto& v : r->values) bytes += v.value ? heap(*v.value) : 0;
  }
  return bytes;
}

struct Pane {
  AppSettings settings{QString::fromStdString((benchRoot() / "Velbro.conf").string())};
  std::unique_ptr<DataPane> pane;
  explicit Pane(AppModel& m) : pane(std::make_unique<DataPane>(m, settings, DataPane::Options{})) {
    pane->resize(1100, 760);
    pane->show();
  }
};

std::unique_ptr<DocumentList> list(AppModel& m) {
  auto l = std::make_unique<DocumentList>(m, nullptr);
  l->resize(1100, 760);
  l->show();
  return l;
}

void ListFirstPaint(benchmark::State& state) {
  auto m = library(state);
  for (auto _ : state) {
    auto l = list(*m);
    l->view()->doItemsLayout();
    benchmark::DoNotOptimize(l->grab());
  }
  memory(state);
}
BENCHMARK(ListFirstPaint)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void TableFirstPaint(benchmark::State& state) {
  auto m = library(state);
  {
    Pane first(*m);
    const auto* proxy = static_cast<const QAbstractProxyModel*>(first.pane->table()->model());
    const auto& rows = static_cast<const RecordsModel*>(proxy->sourceModel())->rows();
    state.counters["table_row_bytes"] = static_cast<double>(rowBytes(rows)) / static_cast<double>(rows.size());
  }
  for (auto _ : state) {
    Pane p(*m);
    benchmark::DoNotOptimize(p.pane->grab());
  }
  memory(state);
}
BENCHMARK(TableFirstPaint)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void SortByTotal(benchmark::State& state) {
  auto m = library(state);
  Pane p(*m);
  bool ascending = false;
  for (auto _ : state) {
    ascending = !ascending;
    p.pane->sortBy(columnOf("total_amount"), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    benchmark::DoNotOptimize(p.pane->grab());
  }
  memory(state);
}
BENCHMARK(SortByTotal)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void ListSearchKey(benchmark::State& state) {
  auto m = library(state);
  auto l = list(*m);
  bool typed = false;
  for (auto _ : state) {
    typed = !typed;
    m->setSearch(typed ? "7" : "");
    l->view()->doItemsLayout();
    benchmark::DoNotOptimize(l->grab());
  }
  memory(state);
}
BENCHMARK(ListSearchKey)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The list made narrower and wider in turn: every row's wrapping is worked
// out again for the new width.
void ListWidthChange(benchmark::State& state) {
  auto m = library(state);
  auto l = list(*m);
  bool narrow = false;
  for (auto _ : state) {
    narrow = !narrow;
    l->resize(narrow ? 420 : 1100, 760);
    l->view()->doItemsLayout();
    benchmark::DoNotOptimize(l->grab());
  }
  memory(state);
}
BENCHMARK(ListWidthChange)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void TableSearchKey(benchmark::State& state) {
  auto m = library(state);
  Pane p(*m);
  bool typed = false;
  for (auto _ : state) {
    typed = !typed;
    m->setSearch(typed ? "7" : "");
    benchmark::DoNotOptimize(p.pane->grab());
  }
  memory(state);
}
BENCHMARK(TableSearchKey)->Apply(librarySizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
