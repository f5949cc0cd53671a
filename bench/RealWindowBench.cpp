// What a user meets on the real window: the application shell over a copy
// of the realistic library of N documents (RealisticLibrary.h), on the X
// server of $DISPLAY under a window manager (bench/real_window.sh starts a
// private one), keys given as the window system gives them; the
// application's own store and automation engine. The offscreen
// platform would hide the cost of painting and of the window system.
//
// - Reviewing/N: reviews as a user does, from the first document to
//   review on: Ctrl+Return (Accept) on the selected field while it offers
//   Accept; Ctrl+] (Next Document) once the document is done, until the
//   next document's source is shown and the window painted. Runs for
//   $VELBRO_REVIEW_SECONDS (default 60). Counters: accept_ms and next_ms,
//   the medians from key to painted window (goal 60 ms), their longest,
//   next_first_ms, the first Next Document of the run (the first time the
//   window shows another document), and next_first_cpu_ms, its GUI
//   thread's CPU time; accept_cpu_ms and next_cpu_ms, the medians of the
//   GUI thread's own CPU time in those steps (what the step cost it, however
//   busy the machine; waits for the source count, as the bench polls),
//   and their longest, next_drawn_ms, the median from the key to the
//   painted window showing the next document's page drawn (the PDF viewer
//   holding the bitmap of a page; pages are drawn off the GUI thread, after
//   the text is shown),
//   source_unavailable, the reviews that showed no source (each one told on
//   standard error, with its document, when $VELBRO_TELL_UNAVAILABLE is set),
//   rss_mb at the end and rss_peak_mb while reviewing (sampled every 5 ms),
//   (with $VELBRO_TELL_LONG set, each step over 100 ms is told on standard
//   error: its number, what it was, the document and its kind, its time),
//   and rss_loaded_mb once the library was read; heap_loaded_mb and
//   heap_used_mb, what the allocator holds in use then and at the end, and
//   heap_free_mb, what it holds freed at the end (kept, not given back);
//   rss_trimmed_mb, resident memory after the allocator is then trimmed, and
//   trim_ms, how long that trim took.
//   With $VELBRO_STEP_TIMES set, each step's span on the monotonic clock is
//   told on standard error for bench/step_profile.py: Accept, Next, or
//   AcceptLong and NextLong for those over 100 ms.
//   With $VELBRO_SETTLE set, after each Accept that finishes a document the
//   bench waits until the window has not changed for 300 ms: settle_ms and
//   settle_max_ms, from the key to the window's last change, settle_updates
//   (median), the repaints in that time, and settle_cpu_ms (median), the GUI
//   thread's CPU time over it.
// - FirstDataView/N: a fresh start, the whole library read and painted,
//   then the Data command for the first time until the window is painted
//   (goal 100 ms). Three starts, one per iteration.
// - FlowBurst/N: a flow watching a fresh folder, then 2,000 new text PDFs
//   ($VELBRO_BURST_FILES) copied into it at once by another thread, as a
//   file manager would, while the whole library's list is shown
//   ($VELBRO_BURST_PAGE=flow: the flow's page); until every file is in the
//   library. A 5 ms timer notes how late each of its ticks comes, the time
//   the window could not answer: stall_max_ms and the next longest,
//   stalls_over_100ms (goal 0) and stalls_over_50ms, burst_s; the ten
//   longest with their time into the burst on stderr; rss_before_mb and
//   rss_peak_mb, resident memory before and during. Meanwhile a user
//   types into the library's search, a key every 250 ms (a word, then
//   erased): keystroke_max_ms and keystroke_ms (median), from the key to
//   the painted window.
// Run one case per process, e.g. --benchmark_filter=Reviewing/50000.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "RealWindowSupport.h"
#include "app/review/FieldDetail.h"
#include "app/review/FieldsPanel.h"
#include "app/review/ReviewScreen.h"
#include "app/review/SourcePane.h"
#include "app/source/PdfSourceView.h"
#include "app/source/PdfSourceViewer.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainWindow.h"
#include "app/workspace/LibrarySearchField.h"

#include <QLineEdit>

namespace {

using namespace velbro;
using namespace velbro::bench;

// What a document is, for telling a long step: pdf, scan (a PDF whose
// pages were recognised), eml, xml or text.
std::string kindOf(AppModel& model, const std::string& documentID) {
  for (const LibraryEntry& entry : model.entries()) {
    if (entry.id() != documentID) continue;
    const FullLibraryEntry full = model.fullEntry(entry);
    if (!full.result) return "unread";
    if (full.result->format == DocumentFormat::pdf && !full.result->ocrPages.empty()) return "scan";
    return std::string(rawValue(full.result->format));
  }
  return "gone";
}

double monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A step's span, for bench/step_profile.py, when $VELBRO_STEP_TIMES is set.
void tellSpan(const char* step, double began, double ms) {
  if (!std::getenv("VELBRO_STEP_TIMES")) return;
  std::fprintf(stderr, "step-time %s%s %.3f %.3f\n", step, ms > 100 ? "Long" : "", began, began + ms);
}

// A step over 100 ms, told when $VELBRO_TELL_LONG is set.
void tellLong(AppModel& model, std::size_t index, const char* step, const std::string& documentID, double ms,
              double cpuMs) {
  if (ms <= 100 || !std::getenv("VELBRO_TELL_LONG")) return;
  std::fprintf(stderr, "long step %zu: %s %s (%s) %.1f ms, %.1f ms of it on the GUI thread's CPU\n", index, step,
               documentID.c_str(), kindOf(model, documentID).c_str(), ms, cpuMs);
}

void Reviewing(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  Session s(documents);
  state.counters["rss_loaded_mb"] = residentMB();
  state.counters["heap_loaded_mb"] = heapMB().first;
  const char* seconds = std::getenv("VELBRO_REVIEW_SECONDS");
  const int runMs = (seconds && std::atoi(seconds) > 0 ? std::atoi(seconds) : 60) * 1000;
  s.window().reviewAction()->trigger();
  if (!s.await([&] { return s.reviewScreen() && Session::sourceShown(*s.reviewScreen()); }))
    return state.SkipWithError("no review opened");
  s.painted();
  std::vector<double> accepts, nexts, drawn, acceptsCpu, nextsCpu, settles, settleUpdates, settlesCpu;
  std::unique_ptr<WindowChanges> changes;
  if (std::getenv("VELBRO_SETTLE")) changes = std::make_unique<WindowChanges>(s.window());
  int unavailable = s.reviewScreen()->sourcePane()->state() != SourcePane::State::viewer ? 1 : 0;
  std::uint64_t version = s.model().entriesVersion();
  MemoryPeak peak;
  QElapsedTimer running;
  running.start();
  for (auto _ : state) {
    while (running.elapsed() < runMs) {
      ReviewScreen* screen = s.reviewScreen();
      if (!screen) return state.SkipWithError("the review closed");
      QElapsedTimer step;
      if (acceptButton(*screen)) {
        const std::string on = screen->documentID();
        const double key = changes ? changes->now() : 0;
        const int updatesBefore = changes ? changes->count() : 0;
        const double cpu = threadCpuMs();
        const double began = monotonicMs();
        step.start();
        s.keys(QKeySequence(Qt::CTRL | Qt::Key_Return));
        if (!s.await([&] { return s.model().entriesVersion() != version; })) return state.SkipWithError("no Accept");
        s.painted();
        accepts.push_back(static_cast<double>(step.nsecsElapsed()) / 1e6);
        acceptsCpu.push_back(threadCpuMs() - cpu);
        tellSpan("Accept", began, accepts.back());
        tellLong(s.model(), accepts.size() + nexts.size(), "Accept", on, accepts.back(), acceptsCpu.back());
        if (changes && s.reviewScreen() && s.reviewScreen()->bannerShown()) {
          Session::await([&] { return changes->now() - std::max(changes->last(), key) >= 300 || changes->now() - key > 3000; });
          settles.push_back(std::max(changes->last(), key + accepts.back()) - key);
          settleUpdates.push_back(static_cast<double>(changes->count() - updatesBefore));
          settlesCpu.push_back(threadCpuMs() - cpu);
        }
      } else if (screen->bannerShown() && screen->bannerButton()->text() == QStringLiteral("Next Document")) {
        const std::string from = screen->documentID();
        const double cpu = threadCpuMs();
        const double began = monotonicMs();
        step.start();
        s.keys(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
        // The selection first: looking for the screen costs the step time.
        QPointer<ReviewScreen> now;
        if (!s.await([&] {
              if (!now && s.model().selectedDocumentID() != from) now = s.reviewScreen();
              return now && Session::sourceShown(*now);
            }))
          return state.SkipWithError("no Next Document");
        s.painted();
        nexts.push_back(static_cast<double>(step.nsecsElapsed()) / 1e6);
        nextsCpu.push_back(threadCpuMs() - cpu);
        tellSpan("Next", began, nexts.back());
        tellLong(s.model(), accepts.size() + nexts.size(), "Next Document", s.model().selectedDocumentID().value_or(""),
                 nexts.back(), nextsCpu.back());
        if (s.reviewScreen()->sourcePane()->state() != SourcePane::State::viewer) {
          ++unavailable;
          if (std::getenv("VELBRO_TELL_UNAVAILABLE"))
            std::fprintf(stderr, "unavailable: %s %s\n", s.model().selectedDocumentID().value_or("").c_str(), s.reviewScreen()->sourcePane()->message().toUtf8().constData());
        }
        Session::await([&] { return !now || pageDrawn(*now); }, 10'000);
        if (now && pageDrawn(*now)) {
          s.painted();
          drawn.push_back(static_cast<double>(step.nsecsElapsed()) / 1e6);
        }
      } else if (!s.model().reviewNext(screen->documentID())) {
        break;  // nothing left to review
      } else {
        s.await([&] { return s.reviewScreen() && Session::sourceShown(*s.reviewScreen()); });
        s.painted();
      }
      version = s.model().entriesVersion();
    }
    state.SetIterationTime(static_cast<double>(running.nsecsElapsed()) / 1e9);
  }
  state.counters["accepts"] = static_cast<double>(accepts.size());
  state.counters["accept_ms"] = median(accepts);
  state.counters["accept_max_ms"] = accepts.empty() ? 0 : *std::max_element(accepts.begin(), accepts.end());
  state.counters["nexts"] = static_cast<double>(nexts.size());
  state.counters["next_ms"] = median(nexts);
  state.counters["next_max_ms"] = nexts.empty() ? 0 : *std::max_element(nexts.begin(), nexts.end());
  state.counters["next_first_ms"] = nexts.empty() ? 0 : nexts.front();
  state.counters["next_first_cpu_ms"] = nextsCpu.empty() ? 0 : nextsCpu.front();
  state.counters["next_drawn_ms"] = median(drawn);
  state.counters["accept_cpu_ms"] = median(acceptsCpu);
  state.counters["accept_cpu_max_ms"] = acceptsCpu.empty() ? 0 : *std::max_element(acceptsCpu.begin(), acceptsCpu.end());
  state.counters["next_cpu_ms"] = median(nextsCpu);
  state.counters["next_cpu_max_ms"] = nextsCpu.empty() ? 0 : *std::max_element(nextsCpu.begin(), nextsCpu.end());
  if (changes) {
    state.counters["settle_ms"] = median(settles);
    state.counters["settle_max_ms"] = longest(settles);
    state.counters["settle_updates"] = median(settleUpdates);
    state.counters["settle_cpu_ms"] = median(settlesCpu);
  }
  state.counters["source_unavailable"] = unavailable;
  state.counters["rss_peak_mb"] = peak.peak();
  if (std::getenv("VELBRO_STEP_TIMES")) std::fprintf(stderr, "rss-peak %.1f MB at %.3f\n", peak.peak(), peak.peakAt());
  state.counters["rss_mb"] = residentMB();
  state.counters["heap_used_mb"] = heapMB().first;
  state.counters["heap_free_mb"] = heapMB().second;
  // What the allocator could still give back, and what that costs the thread that asks.
  const double trimBegan = threadCpuMs();
  QElapsedTimer trim;
  trim.start();
  malloc_trim(0);
  state.counters["trim_ms"] = static_cast<double>(trim.nsecsElapsed()) / 1e6;
  state.counters["trim_cpu_ms"] = threadCpuMs() - trimBegan;
  state.counters["rss_trimmed_mb"] = residentMB();
}
BENCHMARK(Reviewing)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void FirstDataView(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Session s(documents);
    QElapsedTimer step;
    step.start();
    s.window().dataAction()->trigger();
    s.painted();
    state.SetIterationTime(static_cast<double>(step.nsecsElapsed()) / 1e9);
    if (s.model().viewMode() != ViewMode::data) return state.SkipWithError("the command did not switch the view");
  }
}
BENCHMARK(FirstDataView)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void FlowBurst(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int documents = static_cast<int>(state.range(0));
  const char* count = std::getenv("VELBRO_BURST_FILES");
  const int files = count && std::atoi(count) > 0 ? std::atoi(count) : 2000;
  const char* page = std::getenv("VELBRO_BURST_PAGE");
  const bool flowPage = page && std::string_view(page) == "flow";
  Session s(documents);
  const fs::path inbox = s.root.filePath("Burst inbox").toStdString();
  fs::create_directories(inbox);
  bool watching = false;
  QObject::connect(&s.model(), &AppModel::taskFinished, [&] { watching = true; });
  s.model().addFlow(inbox);
  if (!s.await([&] { return watching; })) return state.SkipWithError("the flow was not added");
  std::string flowID;
  for (const Flow& f : s.model().flows()) {
    if (f.folderPath == inbox.string()) flowID = f.id;
  }
  if (!flowPage) s.model().setSidebar(SidebarItem{});
  s.painted();
  QLineEdit* search = nullptr;
  for (LibrarySearchField* field : s.window().findChildren<LibrarySearchField*>()) {
    if (field->isVisible()) search = field->edit();
  }
  if (!search) return state.SkipWithError("no search field shown");
  const std::vector<fs::path> staged = writeNewDocuments(s.root.filePath("staged").toStdString(), files);
  auto arrived = [&] {
    int n = 0;
    for (const LibraryEntry& e : s.model().entries()) n += e.document.source == flowID && e.result ? 1 : 0;
    return n;
  };
  state.counters["rss_before_mb"] = residentMB();
  for (auto _ : state) {
    MemoryPeak peak;
    StallProbe probe;
    QElapsedTimer burst;
    burst.start();
    std::thread copier([&] {
      for (const fs::path& file : staged) fs::copy_file(file, inbox / file.filename());
    });
    std::vector<double> keystrokes;
    QTimer typing;
    QObject::connect(&typing, &QTimer::timeout, [&, typed = std::size_t{0}]() mutable {
      // A word typed, then erased key by key.
      static constexpr std::string_view kWord = "acme";
      const std::size_t step = typed++ % (kWord.size() * 2);
      QElapsedTimer key;
      key.start();
      if (step < kWord.size()) {
        QTest::keyClick(search, kWord[step]);
      } else {
        QTest::keyClick(search, Qt::Key_Backspace);
      }
      s.painted();
      keystrokes.push_back(static_cast<double>(key.nsecsElapsed()) / 1e6);
    });
    typing.start(250);
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
      if (burst.elapsed() > 30 * 60'000 || (s.model().pendingJobs() == 0 && s.model().processing().empty() &&
                                             arrived() == files)) {
        loop.quit();
      }
    });
    check.start(100);
    loop.exec();
    typing.stop();
    copier.join();
    state.SetIterationTime(static_cast<double>(burst.nsecsElapsed()) / 1e9);
    const auto stalls = probe.stalls();
    auto longest = [&](std::size_t i) { return i < stalls.size() ? stalls[i].first : 0.0; };
    state.counters["burst_s"] = static_cast<double>(burst.elapsed()) / 1000;
    state.counters["arrived"] = arrived();
    state.counters["stall_max_ms"] = longest(0);
    state.counters["stall_2nd_ms"] = longest(1);
    state.counters["stall_10th_ms"] = longest(9);
    state.counters["stalls_over_100ms"] = static_cast<double>(
        std::count_if(stalls.begin(), stalls.end(), [](const auto& st) { return st.first > 100; }));
    state.counters["stalls_over_50ms"] = static_cast<double>(
        std::count_if(stalls.begin(), stalls.end(), [](const auto& st) { return st.first > 50; }));
    state.counters["rss_peak_mb"] = peak.peak();
    state.counters["keystroke_ms"] = median(keystrokes);
    state.counters["keystroke_max_ms"] = keystrokes.empty() ? 0 : *std::max_element(keystrokes.begin(), keystrokes.end());
    for (std::size_t i = 0; i < stalls.size() && i < 10; ++i) {
      std::fprintf(stderr, "stall %6.1f ms at %6.2f s\n", stalls[i].first, stalls[i].second);
    }
    if (arrived() != files) state.SkipWithError("not every file arrived");
  }
}
BENCHMARK(FlowBurst)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
