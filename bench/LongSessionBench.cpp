// A long session, as the application lives in the system tray for days, on
// the real window (bench/real_window.sh) over a copy of the realistic
// library of N documents (RealisticLibrary.h): does memory level off?
//
// LongSession/N runs these phases one after another (each count from the
// environment; 0 leaves a phase out):
// - review: $VELBRO_LONG_REVIEWS documents (default 2,000) reviewed one
//   after another, Accept on each field that offers it, then Next Document,
//   each source shown;
// - search: $VELBRO_LONG_SEARCHES searches (default 10,000): a character
//   typed into the library's search and taken back, the status filter
//   switched every tenth;
// - openings: $VELBRO_LONG_OPENINGS times (default 300) each: Settings
//   opened on its Flows tab and closed, Quick Extract shown, a document
//   extracted and the panel hidden, the accountant package sheet opened and
//   closed;
// - bursts: $VELBRO_LONG_BURSTS bursts (default 20) of
//   $VELBRO_LONG_BURST_FILES new PDFs (default 2,000) into a watched flow,
//   each until every file is in the library;
// - reextract: the whole library extracted again $VELBRO_LONG_REEXTRACTS
//   times (default 2), each until the queue is empty.
// After each phase the window idles 3 s, then its figures are taken.
//
// Printed per phase: steps, the GUI process's resident memory at the start,
// at the end and its peak, the growth per 1,000 steps over the whole phase
// and over its second half (levelled off: near 0), the allocator's memory
// in use and kept free, and the viewing and extraction workers' resident
// memory (all of them, and the largest). Counters <phase>_rss_mb,
// <phase>_growth_per_1000_mb, <phase>_late_growth_per_1000_mb and
// <phase>_workers_mb.
//   bench/real_window.sh build/bench/LongSessionBench --benchmark_filter=LongSession/50000
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "RealWindowSupport.h"
#include "app/pages/AccountantPackageSheet.h"
#include "app/quick/QuickExtractView.h"
#include "app/shell/QuickExtractController.h"
#include "app/shell/SettingsWindow.h"
#include "app/ui/SegmentedControl.h"
#include "app/workspace/LibrarySearchField.h"
#include "app/workspace/Sidebar.h"
#include "app/workspace/StatusFilterBar.h"

namespace {

using namespace velbro;
using namespace velbro::bench;
namespace fs = std::filesystem;

int setting(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// The resident memory of this process's children (the workers), in MB: all
// of them and the largest.
std::pair<double, double> workersMB() {
  double all = 0, largest = 0;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return {0, 0};
  while (dirent* item = ::readdir(proc)) {
    const int pid = std::atoi(item->d_name);
    if (pid <= 0) continue;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    pid_t parent = -1;
    double rss = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) parent = std::atoi(line.c_str() + 5);
      if (line.starts_with("VmRSS:")) rss = std::atof(line.c_str() + 6) / 1024.0;
    }
    if (parent != self) continue;
    all += rss;
    largest = std::max(largest, rss);
  }
  ::closedir(proc);
  return {all, largest};
}

QDialog* shownSheet() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName() == QLatin1String(AccountantPackageSheet::kObjectName))
      return qobject_cast<QDialog*>(w);
  }
  return nullptr;
}

// The shown widget of type T (by dynamic_cast: not every widget declares
// itself to Qt's type system).
template <class T>
T* shown(QWidget& in) {
  for (QWidget* widget : in.findChildren<QWidget*>()) {
    if (auto* t = dynamic_cast<T*>(widget); t && widget->isVisible()) return t;
  }
  return nullptr;
}

// One phase's memory: sampled at its start, every `every` steps and at its end.
class Phase {
 public:
  Phase(std::string name, int every) : name_(std::move(name)), every_(every) { samples_.emplace_back(0, residentMB()); }

  void step() {
    ++steps_;
    if (steps_ % every_ == 0) samples_.emplace_back(steps_, residentMB());
  }

  void end(Session& s, benchmark::State& state) {
    // Idle a while, as between a user's tasks: what is let go shows.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 3000) Session::events(20);
    const double rss = residentMB();
    samples_.emplace_back(steps_, rss);
    const auto [start, startRss] = samples_.front();
    const auto perThousand = [&](std::size_t from) {
      const auto& [a, ra] = samples_[from];
      const int span = steps_ - a;
      return span > 0 ? (rss - ra) * 1000.0 / span : 0.0;
    };
    // The second half: from the sample nearest the middle.
    std::size_t middle = 0;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      if (samples_[i].first <= steps_ / 2) middle = i;
    }
    const auto [used, freed] = heapMB();
    const auto [workers, largestWorker] = workersMB();
    std::printf("%-10s %7d %9.1f %9.1f %9.1f %12.2f %12.2f %9.1f %9.1f %9.1f %9.1f\n", name_.c_str(), steps_, startRss,
                rss, peak_.peak(), perThousand(0), perThousand(middle), used, freed, workers, largestWorker);
    std::fflush(stdout);
    state.counters[name_ + "_rss_mb"] = rss;
    state.counters[name_ + "_growth_per_1000_mb"] = perThousand(0);
    state.counters[name_ + "_late_growth_per_1000_mb"] = perThousand(middle);
    state.counters[name_ + "_workers_mb"] = workers;
    (void)s;
  }

  int steps() const { return steps_; }

 private:
  std::string name_;
  int every_;
  int steps_ = 0;
  std::vector<std::pair<int, double>> samples_;
  MemoryPeak peak_;
};

bool reviewSome(Session& s, Phase& phase, int documents) {
  AppModel& model = s.model();
  s.window().reviewAction()->trigger();
  if (!s.await([&] { return s.reviewScreen() && Session::sourceShown(*s.reviewScreen()); })) return false;
  std::uint64_t version = model.entriesVersion();
  int reviewed = 0;
  while (reviewed < documents) {
    ReviewScreen* screen = s.reviewScreen();
    if (!screen) return false;
    if (acceptButton(*screen)) {
      s.keys(QKeySequence(Qt::CTRL | Qt::Key_Return));
      if (!s.await([&] { return model.entriesVersion() != version; })) return false;
    } else if (screen->bannerShown() && screen->bannerButton()->text() == QStringLiteral("Next Document")) {
      const std::string from = screen->documentID();
      s.keys(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
      QPointer<ReviewScreen> now;
      if (!s.await([&] {
            if (!now && model.selectedDocumentID() != from) now = s.reviewScreen();
            return now && Session::sourceShown(*now);
          }))
        return false;
      // The page drawn too, as the user sees it.
      Session::await([&] { return !now || pageDrawn(*now); }, 10'000);
      ++reviewed;
      phase.step();
    } else if (!model.reviewNext(screen->documentID())) {
      break;
    } else {
      s.await([&] { return s.reviewScreen() && Session::sourceShown(*s.reviewScreen()); });
    }
    s.painted();
    version = model.entriesVersion();
  }
  s.window().documentsAction()->trigger();
  s.painted();
  return true;
}

void LongSession(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  Session s(documents);
  AppModel& model = s.model();
  MainWindow& window = s.window();
  std::printf("\n%-10s %7s %9s %9s %9s %12s %12s %9s %9s %9s %9s\n", "phase", "steps", "rss_start", "rss_end",
              "rss_peak", "per_1000", "late_1000", "heap_use", "heap_free", "workers", "worker_max");
  for (auto _ : state) {
    {
      Phase loaded("loaded", 1);
      loaded.end(s, state);
    }

    if (const int reviews = setting("VELBRO_LONG_REVIEWS", 2000); reviews > 0) {
      Phase phase("review", 100);
      if (!reviewSome(s, phase, reviews)) std::fprintf(stderr, "review ended early after %d\n", phase.steps());
      phase.end(s, state);
    }

    if (const int searches = setting("VELBRO_LONG_SEARCHES", 10000); searches > 0) {
      Phase phase("search", 500);
      window.sidebar()->select(SidebarItem{});
      s.painted();
      auto* field = shown<LibrarySearchField>(window);
      if (!field) return state.SkipWithError("no search field");
      const std::string keys = "acmeinvoice2024";
      for (int i = 0; i < searches; ++i) {
        QTest::keyClick(field->edit(), keys[static_cast<std::size_t>(i) % keys.size()]);
        s.painted();
        QTest::keyClick(field->edit(), Qt::Key_Backspace);
        s.painted();
        if (i % 10 == 9) {
          if (auto* bar = shown<StatusFilterBar>(window)) {
            bar->control()->click(static_cast<int>((i / 10) % 2 ? StatusFilter::needsReview : StatusFilter::all));
            s.painted();
          }
        }
        phase.step();
      }
      phase.end(s, state);
    }

    if (const int openings = setting("VELBRO_LONG_OPENINGS", 300); openings > 0) {
      Phase phase("openings", 25);
      SettingsWindow& settings = s.shell->settings();
      QuickExtractController& quick = s.shell->quickExtract();
      const fs::path file = fs::path(VELBRO_FIXTURES) / "e2e" / "acme-invoice.pdf";
      for (int i = 0; i < openings; ++i) {
        window.settingsAction()->trigger();
        s.await([&] { return settings.isVisible(); });
        settings.tabs()->setCurrentIndex(1);
        s.painted();
        settings.close();
        s.painted();

        quick.show();
        s.await([&] { return quick.panel() && quick.panel()->isVisible(); });
        QuickExtractView& view = quick.panel()->view();
        view.runFile(file);
        s.await([&] { return !view.state().working && view.state().result.has_value(); });
        s.painted();
        view.back();
        quick.toggle();
        s.painted();

        window.sendToAccountantAction()->trigger();
        QPointer<QDialog> sheet;
        s.await([&] {
          sheet = shownSheet();
          return sheet != nullptr;
        }, 10'000);
        s.painted();
        if (sheet) sheet->reject();
        s.await([&] { return !sheet || !sheet->isVisible(); }, 10'000);
        s.painted();
        phase.step();
      }
      phase.end(s, state);
    }

    if (const int bursts = setting("VELBRO_LONG_BURSTS", 20); bursts > 0) {
      const int files = setting("VELBRO_LONG_BURST_FILES", 2000);
      Phase phase("bursts", 1);
      const fs::path inbox = fs::path(s.root.path().toStdString()) / "Burst inbox";
      fs::create_directories(inbox);
      bool added = false;
      QObject::connect(&model, &AppModel::taskFinished, [&] { added = true; });
      model.addFlow(inbox);
      s.await([&] { return added; });
      std::string flowID;
      for (const Flow& f : model.flows()) {
        if (f.folderPath == inbox.string()) flowID = f.id;
      }
      window.sidebar()->select(SidebarItem{});
      s.painted();
      for (int b = 0; b < bursts; ++b) {
        const std::vector<fs::path> staged =
            writeNewDocuments(s.root.filePath("staged").toStdString() + "/" + std::to_string(b), files, b * files);
        std::thread copier([&] {
          for (const fs::path& f : staged) fs::rename(f, inbox / f.filename());
        });
        const std::size_t want = static_cast<std::size_t>((b + 1) * files);
        s.await([&] {
          if (model.pendingJobs() != 0 || !model.processing().empty()) return false;
          std::size_t n = 0;
          for (const LibraryEntry& e : model.entries()) n += e.document.source == flowID && e.result ? 1 : 0;
          return n >= want;
        }, 3'600'000);
        copier.join();
        s.painted();
        phase.step();
      }
      phase.end(s, state);
    }

    if (const int rounds = setting("VELBRO_LONG_REEXTRACTS", 2); rounds > 0) {
      Phase phase("reextract", 1);
      for (int r = 0; r < rounds; ++r) {
        model.reprocessAll();
        s.await([&] { return model.pendingJobs() > 0; }, 600'000);
        s.await([&] { return model.pendingJobs() == 0 && model.processing().empty(); }, 24 * 3'600'000);
        s.painted();
        phase.step();
      }
      phase.end(s, state);
    }
  }
}
BENCHMARK(LongSession)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
