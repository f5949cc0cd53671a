// Cold start of the application shell, offscreen: from creating the model
// and windows to the first paint of the workspace window, with an empty
// library and with 10,000 documents (goal: under 1 s). The counter
// "libraryMs" is the time until the model has read the library.
//
// ColdStartRealistic/N: the same over a copy of the realistic library of N
// documents (RealisticLibrary.h), 1,000, 10,000 and 50,000.
// Both also count paintedMs, until the window has been painted with the
// library in it, and rss_mb, the process's resident memory then (first
// start; run one size per process, e.g. --benchmark_filter=Realistic/50000).
// firstRowsMs is the time until the window has been painted with the list's
// first rows (the whole library or its first page), and stallMs the longest
// the event loop was busy in one pass after the window was made, until the
// library was painted (goal: under 100 ms); stallCpuMs the same pass's
// processor time on the GUI thread, which a busy machine does not inflate.
// countsMs is the time until the sidebar shows the library's counts.
//
// OlderLibraryStart/N: the first start over the realistic library of N
// documents as the version before the record summaries and the queue's
// indexes left it, so that it is brought up to date: windowMs until the
// window is first painted, updatedMs until the update has ended and the
// workspace is painted in its place. One start (a start updates the copy).
#include "BenchLibrary.h"
#include "RealisticLibrary.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainWindow.h"
#include "app/workspace/Sidebar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace velbro {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "ShellStartBench";
  static char* argv[] = {name, nullptr};
  // Offscreen unless the run names a platform (a real X server).
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: Qt's own clean-up at exit would outlive it.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct FirstPaint : QObject {
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

// The calling thread's processor time so far.
double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A private configuration, data and runtime folder under `root`.
void isolate(const QTemporaryDir& root) {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    qputenv(name, root.filePath(name).toUtf8());
  }
}

// Starts the shell once per iteration over the library of `documents`
// made ready by the caller, and sets the counters.
void measureStarts(benchmark::State& state, int documents) {
  std::vector<double> libraryMs;
  std::vector<double> paintedMs;
  std::vector<double> firstRowsMs;
  std::vector<double> countsMs;
  double stallMs = 0;
  double stallCpuMs = 0;
  double rss = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    AppShell shell({"velbro"});
    // One pass of the event loop, and how long it kept the window from answering.
    auto pass = [&stallMs, &stallCpuMs] {
      QElapsedTimer busy;
      busy.start();
      const double cpu = threadCpuMs();
      QCoreApplication::processEvents();
      stallMs = std::max(stallMs, static_cast<double>(busy.nsecsElapsed()) / 1e6);
      stallCpuMs = std::max(stallCpuMs, threadCpuMs() - cpu);
    };
    FirstPaint paint;
    shell.workspace().installEventFilter(&paint);
    while (!paint.painted) pass();
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    const auto* sidebar = shell.workspace().findChild<Sidebar*>();
    while (sidebar && !sidebar->row({SidebarItem::Kind::all})->count) pass();
    countsMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    if (documents > 0) {
      while (shell.model().entries().empty()) pass();
      pass();
      benchmark::DoNotOptimize(shell.workspace().grab());
      firstRowsMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    while (shell.model().entries().size() < static_cast<std::size_t>(documents)) pass();
    libraryMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    // The paint that shows the library, once the events its arrival posted are done.
    pass();
    benchmark::DoNotOptimize(shell.workspace().grab());
    paintedMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    // What the library's arrival left for idle time (rows measured later).
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 1000) pass();
    if (rss == 0) rss = bench::residentMB();
  }
  state.counters["libraryMs"] = benchmark::Counter(median(libraryMs));
  state.counters["paintedMs"] = benchmark::Counter(median(paintedMs));
  state.counters["firstRowsMs"] = benchmark::Counter(median(firstRowsMs));
  state.counters["countsMs"] = benchmark::Counter(median(countsMs));
  state.counters["stallMs"] = benchmark::Counter(stallMs);
  state.counters["stallCpuMs"] = benchmark::Counter(stallCpuMs);
  state.counters["rss_mb"] = benchmark::Counter(rss);
}

void BM_ColdStartToFirstPaint(benchmark::State& state) {
  application();
  QTemporaryDir root;
  isolate(root);
  const std::string library = root.filePath("library").toStdString();
  qputenv("VELBRO_LIBRARY_DIRECTORY", QByteArray::fromStdString(library));
  {
    VelbroStore store(VelbroStore::defaultURL());
    bench::fillLibrary(store, static_cast<int>(state.range(0)));
  }
  measureStarts(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ColdStartToFirstPaint)->Arg(0)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Takes the library back to the version before the queue's indexes and the
// record summaries, as that version wrote it.
void makeOlder(const std::string& library) {
  auto database = Database::open(std::filesystem::path(library) / VelbroStore::kFileName, {});
  database->write([](Connection& db) {
    db.execute(
        "DROP TABLE record_summaries;"
        "DROP TRIGGER record_summaries_after_record_insert;"
        "DROP TRIGGER record_summaries_after_record_update;"
        "DROP TRIGGER record_summaries_after_record_delete;"
        "DROP TRIGGER extraction_jobs_pending_after_insert;"
        "DROP TRIGGER extraction_jobs_pending_after_delete;"
        "DROP TRIGGER extraction_jobs_pending_after_update;"
        "DROP TABLE extraction_job_counts;"
        "DROP INDEX extraction_jobs_on_state_enqueuedAt;"
        "DROP INDEX extraction_jobs_on_path_state;"
        "DELETE FROM velbro_migrations WHERE identifier IN ('v6-job-queue-indexes', 'v7-record-summaries');");
  });
}

// Points the application's folders under `root` and its library at a copy
// of the realistic library of `documents` there; `older`: made older first.
void useRealisticCopy(const QTemporaryDir& root, int documents, bool older = false) {
  application();
  isolate(root);
  const std::string library = root.filePath("library").toStdString();
  bench::copyRealisticLibrary(documents, library);
  if (older) makeOlder(library);
  qputenv("VELBRO_LIBRARY_DIRECTORY", QByteArray::fromStdString(library));
}

void ColdStartRealistic(benchmark::State& state) {
  QTemporaryDir root;
  useRealisticCopy(root, static_cast<int>(state.range(0)));
  measureStarts(state, static_cast<int>(state.range(0)));
}
BENCHMARK(ColdStartRealistic)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void OlderLibraryStart(benchmark::State& state) {
  QTemporaryDir root;
  useRealisticCopy(root, static_cast<int>(state.range(0)), true);
  double windowMs = 0;
  double updatedMs = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    AppShell shell({"velbro"});
    FirstPaint paint;
    shell.workspace().installEventFilter(&paint);
    while (!paint.painted) QCoreApplication::processEvents();
    windowMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    state.SetIterationTime(windowMs / 1e3);
    while (shell.model().libraryUpdate() || shell.workspace().content() == WorkspaceContent::updating)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(shell.workspace().grab());
    updatedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (shell.model().startupError()) state.SkipWithError(shell.model().startupError()->c_str());
  }
  state.counters["windowMs"] = benchmark::Counter(windowMs);
  state.counters["updatedMs"] = benchmark::Counter(updatedMs);
}
BENCHMARK(OlderLibraryStart)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace velbro
