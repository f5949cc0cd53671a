// Every step a user takes, once each as a fresh session meets it and then
// again, on the real window (bench/real_window.sh) over a copy of the
// realistic library of N documents (RealisticLibrary.h): what a user feels
// is the one step that stalls, not the mean.
//
// Steps/N walks one session through: the first search keystrokes, status
// filters, sidebar places, the Data view with its sorts, select all, copy
// and export of the whole table, the accountant package sheet, the command
// palette, the first review, accepting the last field of a flow's document
// (its filing and delivery follow), deleting documents one after another,
// Settings and its Flows tab, Quick Extract's first run, the tray menu
// while a burst arrives, large documents in review (a 200-page PDF, a long
// e-mail thread, a 50-page scan: until shown, their pages scrolled, the pick
// menu), and learning a template (the library queued again).
//
// For each step: its first time, and the longest and median of its
// repeats, from the user's action to the painted window (wall); held_ms,
// the longest single pass of the event loop within it (the longest the
// window could not answer), and held_cpu, that pass's CPU time on the GUI
// thread; cpu_ms, the GUI thread's CPU time in the whole step. A busy
// machine inflates wall and held times, hardly CPU times. The table goes to
// standard output, a step whose longest pass took over 100 ms of CPU marked
// HELD (a fault); counters steps_held_over_100ms, longest_held_cpu_ms and
// longest_cpu_ms. Steps that are
// not pure GUI work (adding, re-extracting) run for seconds: for them
// held_cpu is what counts. $VELBRO_STEPS picks steps by a substring of their names
// (comma-separated); $VELBRO_SCAN_PAGES sets the scan's pages (default 50,
// 0 leaves it out). One size per process, e.g.
//   bench/real_window.sh build/bench/UserStepsBench --benchmark_filter=Steps/50000
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "RealWindowSupport.h"
#include "app/pages/AccountantPackageSheet.h"
#include "app/pages/CommandPalette.h"
#include "app/shell/QuickExtractController.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/Tray.h"
#include "app/source/TextSourceView.h"
#include "app/workspace/DataPane.h"
#include "app/workspace/DocumentList.h"
#include "app/workspace/LibrarySearchField.h"
#include "app/workspace/RecordsTable.h"
#include "app/workspace/Sidebar.h"
#include "app/workspace/StatusFilterBar.h"
#include "app/quick/QuickExtractView.h"
#include "app/ui/SegmentedControl.h"

namespace {

using namespace velbro;
using namespace velbro::bench;
namespace fs = std::filesystem;

// Times steps: the action, then passes of the event loop until the step is
// done, then the repaint. The loop sleeps while nothing is due (a 5 ms
// timer wakes it), so the GUI thread's CPU time is the step's own.
class Steps {
 public:
  explicit Steps(Session& s) : s_(s) {
    const char* only = std::getenv("VELBRO_STEPS");
    if (only && *only) {
      std::stringstream list(only);
      for (std::string item; std::getline(list, item, ',');) {
        if (!item.empty()) only_.push_back(item);
      }
    }
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.setInterval(5);
  }

  // Whether steps of this name run at all ($VELBRO_STEPS).
  bool wanted(std::string_view group) const {
    if (only_.empty()) return true;
    return std::any_of(only_.begin(), only_.end(), [&](const std::string& o) { return group.find(o) != std::string_view::npos || o.find(group) != std::string::npos; });
  }

  // False when `done` did not hold within the limit.
  bool run(const std::string& name, const std::function<void()>& act, const std::function<bool()>& done = {},
           int limitMs = 120'000) {
    tick_.start();
    QElapsedTimer wall;
    const double cpu = threadCpuMs();
    const double began = monotonicMs();
    wall.start();
    Pass pass;
    act();
    pass.end();
    bool ok = true;
    while (done && !done()) {
      if (wall.elapsed() > limitMs) {
        ok = false;
        break;
      }
      pass.begin();
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      pass.end();
    }
    for (int i = 0; i < 2; ++i) {
      pass.begin();
      Session::events();
      pass.end();
    }
    QGuiApplication::sync();
    tick_.stop();
    note(name, ms(wall), pass, threadCpuMs() - cpu, ok, began);
    return ok;
  }

  // Passes of the event loop for `forMs`, each pass noted as held time of
  // `name` (what the window could not answer meanwhile), one figure.
  void watch(const std::string& name, int forMs, const std::function<bool()>& until = {}) {
    tick_.start();
    QElapsedTimer wall;
    const double cpu = threadCpuMs();
    const double began = monotonicMs();
    wall.start();
    Pass pass;
    pass.end();
    while (wall.elapsed() < forMs && !(until && until())) {
      pass.begin();
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      pass.end();
    }
    tick_.stop();
    note(name, ms(wall), pass, threadCpuMs() - cpu, true, began);
  }

  void report(benchmark::State& state) const {
    double held = 0, cpu = 0, over = 0;
    std::printf("\n%-28s %4s %9s %9s %9s %9s %9s %9s %9s\n", "step", "n", "first_ms", "max_ms", "median_ms", "held_ms",
                "held_cpu", "cpu1_ms", "cpu_ms");
    for (const std::string& name : order_) {
      const Figure& f = figures_.at(name);
      std::printf("%-28s %4zu %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f%s%s\n", name.c_str(), f.wall.size(),
                  f.wall.front(), longest(f.wall), median(f.wall), longest(f.held), longest(f.heldCpu), f.cpu.front(),
                  longest(f.cpu), longest(f.heldCpu) > 100 ? "  HELD" : "", f.timedOut ? "  NOT DONE" : "");
      held = std::max(held, longest(f.heldCpu));
      cpu = std::max(cpu, longest(f.cpu));
      over += longest(f.heldCpu) > 100 ? 1 : 0;
    }
    state.counters["steps_held_over_100ms"] = over;
    state.counters["longest_held_cpu_ms"] = held;
    state.counters["longest_cpu_ms"] = cpu;
    std::fflush(stdout);
  }

 private:
  struct Figure {
    std::vector<double> wall, held, heldCpu, cpu;
    bool timedOut = false;
  };
  static double ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

  // The longest pass of the event loop, in wall time and in the GUI
  // thread's CPU time.
  class Pass {
   public:
    Pass() { begin(); }
    void begin() {
      wall_.restart();
      cpu_ = threadCpuMs();
    }
    void end() {
      held = std::max(held, ms(wall_));
      heldCpu = std::max(heldCpu, threadCpuMs() - cpu_);
    }
    double held = 0, heldCpu = 0;

   private:
    QElapsedTimer wall_;
    double cpu_ = 0;
  };

  static double monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }

  void note(const std::string& name, double wall, const Pass& pass, double cpu, bool ok, double began) {
    // For bench/step_profile.py: when each step ran, on the clock perf
    // records with -k CLOCK_MONOTONIC.
    if (std::getenv("VELBRO_STEP_TIMES"))
      std::fprintf(stderr, "step-time %s %.3f %.3f\n", name.c_str(), began, monotonicMs());
    Figure& f = figure(name);
    f.wall.push_back(wall);
    f.held.push_back(pass.held);
    f.heldCpu.push_back(pass.heldCpu);
    f.cpu.push_back(cpu);
    if (!ok) f.timedOut = true;
    if (std::getenv("VELBRO_TELL_STEPS"))
      std::fprintf(stderr, "%-28s %9.1f ms  held %8.1f (cpu %8.1f)  cpu %8.1f%s\n", name.c_str(), wall, pass.held,
                   pass.heldCpu, cpu, ok ? "" : "  (not done)");
  }
  Figure& figure(const std::string& name) {
    if (!figures_.contains(name)) order_.push_back(name);
    return figures_[name];
  }

  Session& s_;
  QTimer tick_;
  std::vector<std::string> only_;
  std::vector<std::string> order_;
  std::map<std::string, Figure> figures_;
};

// The shown widget of type T (by dynamic_cast: not every widget declares
// itself to Qt's type system).
template <class T>
T* shown(QWidget& in) {
  for (QWidget* widget : in.findChildren<QWidget*>()) {
    if (auto* t = dynamic_cast<T*>(widget); t && widget->isVisible()) return t;
  }
  return nullptr;
}

QWidget* shownTopLevel(const char* className) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->inherits(className)) return w;
  }
  return nullptr;
}

AccountantPackageSheet* shownSheet() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName() == QLatin1String(AccountantPackageSheet::kObjectName))
      return dynamic_cast<AccountantPackageSheet*>(w);
  }
  return nullptr;
}

// Runs `act`, which opens a menu with its own event loop (exec): the menu
// is closed as soon as it shows. The time until it showed.
void menuStep(Steps& steps, const std::string& name, const std::function<void()>& act) {
  QElapsedTimer since;
  bool seen = false;
  QTimer closer;
  closer.setInterval(1);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->isVisible()) {
      seen = true;
      popup->close();
    }
  });
  steps.run(name, [&] {
    since.start();
    closer.start();
    act();
  }, [&] { return seen; }, 20'000);
  closer.stop();
}

// A long thread of replies, each quoting the one before, as a supplier's
// support thread grows: about `replies` messages in one text body.
fs::path writeLongThread(const fs::path& folder, int replies) {
  fs::create_directories(folder);
  const fs::path file = folder / "Long thread.eml";
  std::ofstream out(file, std::ios::binary);
  out << "From: Billing <billing@acme-supplies.example>\r\nTo: accounts@example.com\r\n"
         "Subject: RE: Invoice INV-2025-0042 and the open items\r\nDate: Mon, 3 Nov 2025 10:00:00 +0000\r\n"
         "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  out << "Invoice number: INV-2025-0042\r\nInvoice date: 03.11.2025\r\nTotal due: 1,234.50 EUR\r\n"
         "IBAN: DE89 3704 0044 0532 0130 00\r\n\r\n";
  for (int r = 0; r < replies; ++r) {
    const std::string quote(static_cast<std::size_t>(std::min(r, 12)), '>');
    out << quote << (quote.empty() ? "" : " ") << "On " << (r % 28) + 1 << " Oct 2025, Accounts wrote:\r\n";
    for (int line = 0; line < 30; ++line) {
      out << quote << (quote.empty() ? "" : " ") << "Item " << r * 30 + line << ": order " << 70000 + r
          << " delivered, amount " << (r * 7 + line) % 900 << "." << (line * 13) % 100 << " EUR, see our statement.\r\n";
    }
    out << "\r\n";
  }
  return file;
}

// `copies` of `page` one after another in one PDF (qpdf).
std::optional<fs::path> repeatPDF(const fs::path& page, int copies, const fs::path& target) {
  fs::create_directories(target.parent_path());
  std::string command = "qpdf --empty --pages";
  for (int i = 0; i < copies; ++i) command += " '" + page.string() + "'";
  command += " -- '" + target.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0 || !fs::exists(target)) return std::nullopt;
  return target;
}

const LibraryEntry* entryAt(AppModel& model, const fs::path& path) {
  for (const LibraryEntry& e : model.entries()) {
    if (e.document.path == path.string()) return &e;
  }
  return nullptr;
}

void Steps_(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  Session s(documents);
  Steps steps(s);
  AppModel& model = s.model();
  MainWindow& window = s.window();
  state.counters["rss_loaded_mb"] = residentMB();
  for (auto _ : state) {
    // ---- Search: the first keystrokes after start, then a word typed and erased ----
    if (steps.wanted("search")) {
      auto* field = shown<LibrarySearchField>(window);
      if (!field) return state.SkipWithError("no search field");
      const std::string word = "acme";
      for (int round = 0; round < 3; ++round) {
        for (char c : word) steps.run(round == 0 && c == 'a' ? "search_first_key" : "search_key", [&] { QTest::keyClick(field->edit(), c); });
        for (std::size_t i = 0; i < word.size(); ++i) steps.run("search_erase", [&] { QTest::keyClick(field->edit(), Qt::Key_Backspace); });
      }
    }

    // ---- Status filters ----
    if (steps.wanted("filter")) {
      const std::pair<StatusFilter, const char*> filters[] = {{StatusFilter::needsReview, "filter_review"},
                                                               {StatusFilter::verified, "filter_verified"},
                                                               {StatusFilter::duplicates, "filter_duplicates"},
                                                               {StatusFilter::all, "filter_all"}};
      for (int round = 0; round < 3; ++round) {
        for (const auto& [filter, name] : filters) {
          auto* bar = shown<StatusFilterBar>(window);
          if (!bar) return state.SkipWithError("no status filter");
          steps.run(name, [&, f = filter] { bar->control()->click(static_cast<int>(f)); });
        }
      }
    }

    // ---- Sidebar places ----
    std::string flowID;
    if (!model.flows().empty()) flowID = model.flows().front().id;
    if (steps.wanted("sidebar")) {
      using K = SidebarItem::Kind;
      const std::pair<SidebarItem, const char*> places[] = {
          {{K::needsReview}, "sidebar_review"}, {SidebarItem::flow(flowID), "sidebar_flow"},
          {{K::history}, "sidebar_activity"}, {{K::templates}, "sidebar_templates"},
          {{K::dataTables}, "sidebar_data"},  {{K::all}, "sidebar_all"}};
      for (int round = 0; round < 3; ++round) {
        for (const auto& [place, name] : places) {
          steps.run(name, [&, p = place] { window.sidebar()->select(p); });
        }
      }
    }

    // ---- Data view: sorts, select all, copy, export ----
    if (steps.wanted("data")) {
      steps.run("data_view", [&] { window.dataAction()->trigger(); });
      DataPane* pane = shown<DataPane>(window);
      if (!pane) return state.SkipWithError("no Data view");
      QHeaderView* head = pane->table()->horizontalHeader();
      for (const char* column : {"vendor_name", "total_amount", "document_number", "file", "issue_date"}) {
        int logical = -1;
        for (std::size_t i = 0; i < recordColumns().size(); ++i) {
          if (recordColumns()[i].id == column) logical = static_cast<int>(i);
        }
        if (logical < 0 || head->isSectionHidden(logical)) continue;
        for (int click = 0; click < 2; ++click) {
          steps.run(std::string("data_sort_") + column, [&] {
            const QPoint at(head->sectionViewportPosition(logical) + head->sectionSize(logical) / 2, head->height() / 2);
            QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, at);
          });
        }
      }
      pane->table()->setFocus();
      steps.run("data_select_all", [&] { QTest::keyClick(pane->table(), Qt::Key_A, Qt::ControlModifier); });
      steps.run("data_copy_all", [&] { QTest::keyClick(pane->table(), Qt::Key_C, Qt::ControlModifier); });
      for (const char* format : {"csv", "xlsx"}) {
        const fs::path target = fs::path(s.root.path().toStdString()) / (std::string("export.") + format);
        QPointer<QFileDialog> dialog;
        // The panel's road: the save panel, then the file written.
        steps.run(std::string("data_export_panel_") + format, [&] { pane->exportRecords(format); }, [&] {
          dialog = qobject_cast<QFileDialog*>(shownTopLevel("QFileDialog"));
          return dialog != nullptr;
        });
        if (!dialog) return state.SkipWithError("no save panel");
        model.setLastMessage(std::nullopt);
        steps.run(std::string("data_export_") + format, [&] {
          dialog->selectFile(QString::fromStdString(target.string()));
          static_cast<QDialog*>(dialog.data())->accept();
        }, [&] { return model.lastMessage().has_value(); });
        if (!model.lastMessage() || !model.lastMessage()->starts_with("Exported"))
          std::fprintf(stderr, "export: %s\n", model.lastMessage().value_or("no message").c_str());
      }
      for (int round = 0; round < 3; ++round) {
        steps.run("data_to_documents", [&] { window.documentsAction()->trigger(); });
        steps.run("data_again", [&] { window.dataAction()->trigger(); });
      }
      steps.run("data_to_documents", [&] { window.documentsAction()->trigger(); });
    }

    // ---- Accountant package sheet ----
    if (steps.wanted("package")) {
      for (int round = 0; round < 3; ++round) {
        QPointer<QDialog> dialog;
        AccountantPackageSheet* sheet = nullptr;
        steps.run("package_open", [&] { window.sendToAccountantAction()->trigger(); }, [&] {
          sheet = shownSheet();
          dialog = sheet;
          return sheet != nullptr;
        });
        if (!sheet) return state.SkipWithError("no package sheet");
        if (round == 0) {
          for (const auto& period : AccountantPackageSheet::months(AccountantPackageSheet::Day::local(std::time(nullptr)))) {
            steps.run("package_month", [&] { sheet->setPeriod(period); });
          }
        }
        steps.run("package_close", [&] { sheet->reject(); }, [&] { return !dialog || !dialog->isVisible(); });
      }
    }

    // ---- Command palette ----
    if (steps.wanted("palette")) {
      for (int round = 0; round < 3; ++round) {
        steps.run("palette_open", [&] { window.paletteAction()->trigger(); },
                  [&] { return window.palette() && window.palette()->isVisible(); });
        if (!window.palette()) return state.SkipWithError("no palette");
        int key = 0;
        for (char c : std::string("inv")) {
          steps.run(round == 0 && key++ == 0 ? "palette_first_key" : "palette_key",
                    [&] { QTest::keyClick(window.palette()->field(), c); });
        }
        steps.run("palette_close", [&] { QTest::keyClick(window.palette()->field(), Qt::Key_Escape); },
                  [&] { return !window.palette() || !window.palette()->isVisible(); });
      }
    }

    // ---- The first review, then a flow's document to its last field ----
    if (steps.wanted("review")) {
      steps.run("review_first", [&] { window.reviewAction()->trigger(); },
                [&] { return s.reviewScreen() && Session::sourceShown(*s.reviewScreen()); });
      for (int n = 0; n < 3; ++n) {
        ReviewScreen* screen = s.reviewScreen();
        if (!screen) break;
        const std::string from = screen->documentID();
        QPushButton* next = screen->findChild<QPushButton*>(QStringLiteral("nextDocument"));
        if (!next) break;
        steps.run("review_next", [&] { next->click(); }, [&] {
          ReviewScreen* now = s.reviewScreen();
          return now && now->documentID() != from && Session::sourceShown(*now);
        });
      }
      // A document of the flow with the fewest fields left open.
      const Flow* flow = model.flows().empty() ? nullptr : &model.flows().front();
      std::optional<std::string> target;
      for (const LibraryEntry* e : model.needsReviewEntryPointers()) {
        if (flow && e->document.source == flow->id) {
          target = e->id();
          break;
        }
      }
      if (target && flow) {
        const fs::path delivery = flow->exportPath.value_or("");
        const auto stamp = [&] {
          std::error_code error;
          return fs::last_write_time(delivery, error);
        };
        const auto before = stamp();
        steps.run("review_flow_document", [&] {
          model.setSelectedDocumentID(*target);
          model.setReviewingDocument(true);
        }, [&] { return s.reviewScreen() && Session::sourceShown(*s.reviewScreen()); });
        std::uint64_t version = model.entriesVersion();
        for (int n = 0; n < 12; ++n) {
          ReviewScreen* screen = s.reviewScreen();
          if (!screen || !acceptButton(*screen)) break;
          steps.run("review_accept", [&] { s.keys(QKeySequence(Qt::CTRL | Qt::Key_Return)); },
                    [&] { return model.entriesVersion() != version; });
          version = model.entriesVersion();
        }
        // The filing and the flow's delivery run on the engine's thread;
        // the window must stay answering meanwhile.
        steps.watch("review_flow_delivery", 120'000, [&] { return !delivery.empty() && stamp() != before; });
      }
      steps.run("review_leave", [&] { window.documentsAction()->trigger(); });
    }

    // ---- Deleting documents one after another ----
    if (steps.wanted("delete")) {
      auto* list = shown<DocumentList>(window);
      if (list) {
        for (int n = 0; n < 12; ++n) {
          const std::vector<std::string> ids = list->rowIDs();
          if (ids.size() < 2) break;
          model.setSelectedDocumentID(ids[ids.size() / 2]);
          s.painted();
          const std::size_t count = model.entries().size();
          steps.run("delete_document", [&] {
            list->view()->setFocus();
            QTest::keyClick(list->view(), Qt::Key_Delete);
          }, [&] { return model.entries().size() < count; });
        }
      }
    }

    // ---- Settings and its Flows tab ----
    if (steps.wanted("settings")) {
      SettingsWindow& settings = s.shell->settings();
      for (int round = 0; round < 3; ++round) {
        steps.run("settings_open", [&] { window.settingsAction()->trigger(); }, [&] { return settings.isVisible(); });
        steps.run("settings_flows", [&] { settings.tabs()->setCurrentIndex(1); });
        steps.run("settings_general", [&] { settings.tabs()->setCurrentIndex(0); });
        steps.run("settings_close", [&] { settings.close(); }, [&] { return !settings.isVisible(); });
      }
    }

    // ---- Quick Extract: the first run starts its worker ----
    if (steps.wanted("quick")) {
      QuickExtractController& quick = s.shell->quickExtract();
      const fs::path file = fs::path(VELBRO_FIXTURES) / "e2e" / "acme-invoice.pdf";
      for (int round = 0; round < 3; ++round) {
        steps.run("quick_show", [&] { quick.show(); }, [&] { return quick.panel() && quick.panel()->isVisible(); });
        QuickExtractView& view = quick.panel()->view();
        steps.run(round == 0 ? "quick_first_run" : "quick_run", [&] { view.runFile(file); },
                  [&] { return !view.state().working && view.state().result.has_value(); });
        steps.run("quick_back", [&] { view.back(); });
        steps.run("quick_hide", [&] { quick.toggle(); }, [&] { return !quick.panel()->isVisible(); });
      }
    }

    // ---- Large documents in review ----
    const fs::path big = fs::path(s.root.path().toStdString()) / "Large documents";
    if (steps.wanted("large")) {
      std::vector<std::pair<std::string, fs::path>> large;
      if (auto pdf = repeatPDF(fs::path(VELBRO_FIXTURES) / "pdf" / "invoice_10_pages.pdf", 20, big / "Statement 200 pages.pdf"))
        large.emplace_back("large_pdf200", *pdf);
      large.emplace_back("large_mail", writeLongThread(big, 400));
      const char* scanPages = std::getenv("VELBRO_SCAN_PAGES");
      const int scan = scanPages ? std::atoi(scanPages) : 50;
      if (scan > 0) {
        if (auto pdf = repeatPDF(fs::path(VELBRO_FIXTURES) / "e2e" / "english-invoice-scan.pdf", scan, big / "Scan 50 pages.pdf"))
          large.emplace_back("large_scan", *pdf);
      }
      std::vector<fs::path> files;
      for (const auto& [name, file] : large) files.push_back(file);
      steps.run("large_add", [&] { model.add(files); }, [&] {
        for (const fs::path& f : files) {
          const LibraryEntry* e = entryAt(model, f);
          if (!e || !e->result) return false;
        }
        return true;
      }, 900'000);
      for (const auto& [name, file] : large) {
        const LibraryEntry* e = entryAt(model, file);
        if (!e) continue;
        const std::string id = e->id();
        steps.run(name + "_open", [&] {
          model.setSelectedDocumentID(id);
          model.setReviewingDocument(true);
        }, [&] { return s.reviewScreen() && Session::sourceShown(*s.reviewScreen()); });
        ReviewScreen* screen = s.reviewScreen();
        if (!screen) continue;
        steps.run(name + "_first_page", [] {}, [&] { return pageDrawn(*screen); });
        QAbstractScrollArea* area = nullptr;
        if (auto* pdf = dynamic_cast<PdfSourceViewer*>(screen->sourcePane()->viewer())) area = pdf->view();
        if (auto* text = dynamic_cast<TextSourceView*>(screen->sourcePane()->viewer())) area = text->editor();
        if (area) {
          QScrollBar* bar = area->verticalScrollBar();
          const int stepsDown = 40;
          for (int i = 1; i <= stepsDown; ++i) {
            steps.run(name + "_scroll", [&] { bar->setValue(bar->maximum() * i / stepsDown); });
          }
          steps.run(name + "_scroll_top", [&] { bar->setValue(0); });
          area->setFocus();
          QWidget* target = area->focusProxy() ? area->focusProxy() : area;
          if (auto* text = dynamic_cast<TextSourceView*>(screen->sourcePane()->viewer())) target = text->editor()->viewport();
          if (auto* pdf = dynamic_cast<PdfSourceViewer*>(screen->sourcePane()->viewer())) target = pdf->view();
          target->setFocus();
          for (int i = 0; i < 3; ++i) {
            menuStep(steps, name + "_pick_menu", [&] { QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier); });
          }
        }
        steps.run(name + "_leave", [&] { window.documentsAction()->trigger(); });
      }
    }

    // ---- The tray menu while a burst of files arrives ----
    if (steps.wanted("tray")) {
      Tray tray(model, Tray::Actions{[] {}, [] {}, [] {}, [] {}});
      const auto open = [&](const std::string& name) {
        steps.run(name, [&] { tray.menu()->popup(QPoint(200, 200)); }, [&] { return tray.menu()->isVisible(); });
        steps.run("tray_close", [&] { tray.menu()->hide(); });
      };
      open("tray_menu");
      const fs::path inbox = fs::path(s.root.path().toStdString()) / "Burst inbox";
      fs::create_directories(inbox);
      bool added = false;
      QMetaObject::Connection c = QObject::connect(&model, &AppModel::taskFinished, [&] { added = true; });
      model.addFlow(inbox);
      Session::await([&] { return added; });
      QObject::disconnect(c);
      const char* count = std::getenv("VELBRO_BURST_FILES");
      const int files = count && std::atoi(count) > 0 ? std::atoi(count) : 500;
      const std::vector<fs::path> staged = writeNewDocuments(s.root.filePath("staged").toStdString(), files);
      std::thread copier([&] {
        for (const fs::path& file : staged) fs::copy_file(file, inbox / file.filename());
      });
      QElapsedTimer burst;
      burst.start();
      while (burst.elapsed() < 600'000) {
        open("tray_menu_burst");
        steps.watch("burst_between", 700);
        if (model.pendingJobs() == 0 && model.processing().empty() && burst.elapsed() > 5000) break;
      }
      copier.join();
    }

    // ---- Learning a template queues the whole library again ----
    if (steps.wanted("template")) {
      ReviewScreen* screen = nullptr;
      steps.run("template_review", [&] { window.reviewAction()->trigger(); },
                [&] { return (screen = s.reviewScreen()) && Session::sourceShown(*screen); });
      if (screen) {
        if (screen->text()) {
          const LibraryEntry entry = screen->entry();
          const auto sections = screen->text()->sections;
          std::string said;
          steps.run("template_learn", [&] { said = model.createTemplate(entry, sections); });
          steps.watch("template_requeue", 20'000);
        }
      }
    }
  }
  steps.report(state);
  state.counters["rss_mb"] = residentMB();
}
BENCHMARK(Steps_)->Name("Steps")->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
