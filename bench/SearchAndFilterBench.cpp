// What a user does in a large library, through the real window: the
// application shell (model, workspace window with its menus, tray) over a
// copy of the realistic library of N documents (RealisticLibrary.h),
// offscreen at 1360×840, each step followed by the events it posted and a
// repaint of the window (grab()). Only the step is timed; putting things
// back between steps is not; the review and palette steps run once
// untimed first.
//
// - SearchKeystroke/N: one character typed into the library search field,
//   then taken back with Backspace (each a keystroke).
// - StatusFilterSwitch/N: the status filter's segments All and Needs Review
//   clicked in turn.
// - DataView/N: the Data and Documents commands in turn.
// - PaletteOpen/N: the Search or Command command until the palette shows;
//   it is closed again untimed.
// - ReloadAfterChange/N: one correction set or taken back in the store
//   (untimed), then the model's direct reload.
// - OpenReview/N: the Review Uncertain Fields command from the document
//   list until the review screen shows; back to the list untimed.
// - NextDocument/N: the review screen's Next Document until the next
//   document's screen shows.
// - ReloadWhileReExtracting/N: with every document queued to be extracted
//   again, one job done in the store (untimed), then the model's direct
//   reload, which reads and shows the queue.
// - BurstOfRefreshes/N: as a burst of finished jobs lands, 50 entries
//   spread over the library each changed in the store (untimed) and
//   refreshed in the model, with the events and a repaint after each.
//   Counters: longest_step_ms, the longest of those steps (the UI's
//   longest stall), and rss_growth_mb over the run.
// Counters: rss_loaded_mb, resident memory once the library is read;
// rss_mb, at the end of the steps. Run one size per process for figures of
// its own, e.g. --benchmark_filter=/50000.
// Goals at 50,000: each step within 30 ms (search, filter), 50 ms (data
// view, palette, reload) or 100 ms (review).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "WorkspaceBenchSupport.h"
#include "app/pages/CommandPalette.h"
#include "app/review/ReviewScreen.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainWindow.h"
#include "app/workspace/LibrarySearchField.h"
#include "app/workspace/StatusFilterBar.h"

namespace {

using namespace velbro;
using namespace velbro::bench;

// The shell over a private copy of the realistic library, window shown
// with the library in it.
struct Session {
  std::unique_ptr<AppShell> shell;
  int documents = 0;

  explicit Session(benchmark::State& state) : documents(static_cast<int>(state.range(0))) {
    application();
    const fs::path folder = realisticCopy(documents);
    shell = std::make_unique<AppShell>(
        QStringList{"velbro"},
        seams(folder, [folder] { return std::make_unique<VelbroStore>(folder / VelbroStore::kFileName); }));
    awaitLibrary(model(), documents);
    model().finishOnboarding();
    window().resize(1360, 840);
    settle();
    state.counters["rss_loaded_mb"] = residentMB();
  }

  AppModel& model() { return shell->model(); }
  MainWindow& window() { return shell->workspace(); }

  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  // Runs the step, its events and the repaint, and times them.
  void timed(benchmark::State& state, const std::function<void()>& step) {
    QElapsedTimer clock;
    clock.start();
    step();
    settle();
    benchmark::DoNotOptimize(window().grab());
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
  }

  // Events until `done` holds (bounded, so a broken step ends the run).
  bool await(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
      if (waited.elapsed() > 120'000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
  }

  // The shown widget of type T, if any.
  template <class T>
  T* shown() {
    for (T* widget : window().findChildren<T*>()) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }

  ReviewScreen* reviewScreen() {
    for (ReviewScreen* screen : window().findChildren<ReviewScreen*>()) {
      if (screen->isVisible() && model().selectedDocumentID() == screen->documentID()) return screen;
    }
    return nullptr;
  }

  void end(benchmark::State& state) { state.counters["rss_mb"] = residentMB(); }
};

constexpr std::size_t kBurst = 50;

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond);
}

void key(QWidget* target, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &release);
}

void SearchKeystroke(benchmark::State& state) {
  Session s(state);
  auto* field = s.shown<LibrarySearchField>();
  if (!field) return state.SkipWithError("no search field");
  bool typed = false;
  for (auto _ : state) {
    typed = !typed;
    s.timed(state, [&] { typed ? key(field->edit(), Qt::Key_7, "7") : key(field->edit(), Qt::Key_Backspace, {}); });
  }
  if (s.model().search() != (typed ? "7" : "")) state.SkipWithError("the keystrokes did not reach the search");
  s.end(state);
}
BENCHMARK(SearchKeystroke)->Apply(sizes);

void StatusFilterSwitch(benchmark::State& state) {
  Session s(state);
  auto* bar = s.shown<StatusFilterBar>();
  if (!bar) return state.SkipWithError("no status filter");
  bool review = false;
  for (auto _ : state) {
    review = !review;
    const auto filter = review ? StatusFilter::needsReview : StatusFilter::all;
    s.timed(state, [&] { bar->control()->click(static_cast<int>(filter)); });
    if (s.model().statusFilter() != filter) return state.SkipWithError("the click did not change the filter");
  }
  s.end(state);
}
BENCHMARK(StatusFilterSwitch)->Apply(sizes);

void DataView(benchmark::State& state) {
  Session s(state);
  bool data = false;
  for (auto _ : state) {
    data = !data;
    s.timed(state, [&] { (data ? s.window().dataAction() : s.window().documentsAction())->trigger(); });
    if (s.model().viewMode() != (data ? ViewMode::data : ViewMode::documents))
      return state.SkipWithError("the command did not switch the view");
  }
  s.end(state);
}
BENCHMARK(DataView)->Apply(sizes);

// Times `open` until `shown` holds; `close` puts the window back untimed.
void opening(benchmark::State& state, const std::function<void(Session&)>& open,
             const std::function<bool(Session&)>& shown, const std::function<void(Session&)>& close) {
  Session s(state);
  // Once untimed: the first time also starts what stays (workers, caches).
  open(s);
  s.await([&] { return shown(s); });
  close(s);
  Session::settle();
  for (auto _ : state) {
    s.timed(state, [&] {
      open(s);
      s.await([&] { return shown(s); });
    });
    if (!shown(s)) return state.SkipWithError("nothing opened");
    close(s);
    Session::settle();
  }
  s.end(state);
}

void PaletteOpen(benchmark::State& state) {
  opening(
      state, [](Session& s) { s.window().paletteAction()->trigger(); },
      [](Session& s) { return s.window().palette() && s.window().palette()->isVisible(); },
      [](Session& s) { s.model().setShowCommandPalette(false); });
}
BENCHMARK(PaletteOpen)->Apply(sizes);

void ReloadAfterChange(benchmark::State& state) {
  Session s(state);
  const std::string id = s.model().entries()[s.model().entries().size() / 2].id();
  bool corrected = false;
  for (auto _ : state) {
    corrected = !corrected;
    s.model().store()->setCorrection(id, FieldKey::dueDate,
                                     corrected ? std::optional<std::string>("2030-01-31") : std::nullopt);
    s.timed(state, [&] { s.model().reload(); });
  }
  s.end(state);
}
BENCHMARK(ReloadAfterChange)->Apply(sizes);

// While the whole library waits to be extracted again (after a template is
// learned), each reload as a job ends reads and shows the whole queue.
void ReloadWhileReExtracting(benchmark::State& state) {
  Session s(state);
  VelbroStore& store = *s.model().store();
  std::vector<std::pair<std::string, std::optional<std::string>>> jobs;
  for (const LibraryEntry& e : s.model().entries()) jobs.emplace_back(e.document.path, std::nullopt);
  store.enqueueAll(jobs);
  s.model().reload();
  Session::settle();
  for (auto _ : state) {
    // The job's end happens off the UI thread: untimed.
    if (auto job = store.claimNextJob(systemNow())) store.finishJob(*job->id);
    s.timed(state, [&] { s.model().reload(); });
  }
  s.end(state);
}
BENCHMARK(ReloadWhileReExtracting)->Apply(sizes);

void BurstOfRefreshes(benchmark::State& state) {
  Session s(state);
  const auto& entries = s.model().entries();
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < kBurst; ++i) ids.push_back(entries[i * entries.size() / kBurst].id());
  const double before = residentMB();
  double longest = 0;
  bool corrected = false;
  for (auto _ : state) {
    corrected = !corrected;
    std::int64_t burst = 0;
    for (const std::string& id : ids) {
      // The job's write happens off the UI thread: untimed.
      s.model().store()->setCorrection(id, FieldKey::dueDate,
                                       corrected ? std::optional<std::string>("2030-01-31") : std::nullopt);
      QElapsedTimer step;
      step.start();
      s.model().refresh(id);
      Session::settle();
      benchmark::DoNotOptimize(s.window().grab());
      burst += step.nsecsElapsed();
      longest = std::max(longest, static_cast<double>(step.nsecsElapsed()) / 1e6);
    }
    state.SetIterationTime(static_cast<double>(burst) / 1e9);
  }
  state.counters["longest_step_ms"] = longest;
  state.counters["rss_growth_mb"] = residentMB() - before;
  s.end(state);
}
BENCHMARK(BurstOfRefreshes)->Apply(sizes);

void OpenReview(benchmark::State& state) {
  opening(
      state, [](Session& s) { s.window().reviewAction()->trigger(); },
      [](Session& s) { return s.reviewScreen() != nullptr; },
      [](Session& s) { s.window().documentsAction()->trigger(); });
}
BENCHMARK(OpenReview)->Apply(sizes);

void NextDocument(benchmark::State& state) {
  Session s(state);
  s.window().reviewAction()->trigger();
  if (!s.await([&] { return s.reviewScreen() != nullptr; })) return state.SkipWithError("no review opened");
  // Moves on once; false when there is no Next Document.
  const auto next = [&s](benchmark::State* timing) {
    ReviewScreen* screen = s.reviewScreen();
    auto* button = screen ? screen->findChild<QPushButton*>(QStringLiteral("nextDocument")) : nullptr;
    if (!button) return false;
    const std::string from = screen->documentID();
    const auto step = [&] {
      button->click();
      s.await([&] {
        const ReviewScreen* now = s.reviewScreen();
        return now && now->documentID() != from;
      });
    };
    timing ? s.timed(*timing, step) : step();
    return true;
  };
  next(nullptr);  // once untimed, as for the other steps
  for (auto _ : state) {
    if (!next(&state)) return state.SkipWithError("no Next Document");
  }
  s.end(state);
}
BENCHMARK(NextDocument)->Apply(sizes);

}  // namespace
