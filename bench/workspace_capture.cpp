// Developers' tool: PNG captures of the workspace window, offscreen, over a
// scratch library of its own (never the user's profile).
//
//   workspace_capture OUTPUT_FOLDER
//
// Writes default.png, history.png, templates.png, flow.png, table.png,
// needs-review.png, review.png, palette.png, cell-popover.png with
// cell-popover-composed.png (a records table cell's popover drawn where it
// opens), empty.png and startup-failure.png at 1360×840. Exits 1 when the folder cannot be made.
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QTableView>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>
#include <iostream>

#include "BenchLibrary.h"
#include "QuietEngine.h"
#include "app/AppModel.h"
#include "app/ui/Icons.h"
#include "app/workspace/DataPane.h"
#include "app/workspace/Sidebar.h"
#include "app/workspace/WorkspaceWindow.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;

// Runs the event loop for about `ms` milliseconds, in slices of at most 5 ms with a 1 ms sleep
// between them, so timers, queued work and repaints get done before a capture.
void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// Builds an AppModel over a scratch folder through its seams: no data folder, AI reported
// unavailable, and the quiet bench engine. The store is filled with `documents` bench documents
// plus an enabled and a paused flow; with `blocked` the store opener throws instead, which yields
// the startup-failure state.
std::unique_ptr<AppModel> model(const fs::path& folder, int documents, bool blocked = false) {
  fs::create_directories(folder);
  AppModelSeams seams;
  seams.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
  seams.dataFolder = [] { return std::optional<fs::path>(); };
  seams.aiAvailability = [] { return AIAvailability::unavailable("none"); };
  seams.openStore = [folder, documents, blocked]() -> std::unique_ptr<VelbroStore> {
    if (blocked) throw std::runtime_error("unable to open database file");
    auto store = std::make_unique<VelbroStore>(folder / VelbroStore::kFileName);
    bench::fillLibrary(*store, documents);
    Flow inbox("Supplier inbox", (folder / "inbox").string(), "rules");
    inbox.id = "flow-inbox";
    store->saveFlow(inbox);
    Flow archive("Archive", (folder / "archive").string(), "rules");
    archive.id = "flow-archive";
    archive.enabled = false;
    store->saveFlow(archive);
    return store;
  };
  seams.makeEngine = [](VelbroStore&, ExtractionMode, const CSVFormat&) {
    return std::make_unique<bench::QuietEngine>();
  };
  auto m = std::make_unique<AppModel>(seams);
  // Gives the model's startup work time to run before onboarding is finished; onboarding is
  // skipped for the empty and blocked libraries.
  spin(200);
  if (documents > 0) m->finishOnboarding();
  return m;
}

// Each capture gets a fresh window over the same model, so model state set by one capture carries
// into the next, while window state does not.
void capture(AppModel& m, const fs::path& folder, const fs::path& out, const std::function<void(WorkspaceWindow&)>& set) {
  WorkspaceWindow::Options options;
  options.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
  WorkspaceWindow w(m, options);
  w.resize(1360, 840);
  w.show();
  set(w);
  spin(50);
  w.grab().save(QString::fromStdString(out.string()));
  std::cout << out.string() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: workspace_capture OUTPUT_FOLDER\n";
    return 2;
  }
  // Must be set before the QApplication is constructed, since the platform plugin is chosen then.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path out = fs::absolute(argv[1]);
  // The process ID in the name keeps two runs at the same time from sharing a scratch library.
  const fs::path scratch = fs::temp_directory_path() / ("workspace-capture-" + std::to_string(::getpid()));
  std::error_code error;
  fs::create_directories(out, error);
  if (error) return 1;
  // Points the configuration and data locations at the scratch folder before the application
  // starts, so nothing is read from or written to the user's profile.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((scratch / "config").string()));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((scratch / "data").string()));
  QApplication app(argc, argv);
  ui::installIconTheme();
  {
    auto m = model(scratch / "library", 12);
    using K = SidebarItem::Kind;
    // Makes a window setter that selects one sidebar item.
    auto choose = [&](SidebarItem item) { return [item](WorkspaceWindow& w) { w.sidebar()->select(item); }; };
    capture(*m, scratch, out / "default.png", [](WorkspaceWindow&) {});
    capture(*m, scratch, out / "history.png", choose({K::history}));
    capture(*m, scratch, out / "templates.png", choose({K::templates}));
    capture(*m, scratch, out / "flow.png", choose(SidebarItem::flow("flow-inbox")));
    capture(*m, scratch, out / "table.png", choose({K::dataTables}));
    capture(*m, scratch, out / "needs-review.png", [&](WorkspaceWindow& w) {
      w.sidebar()->select({K::all});
      m->setStatusFilter(StatusFilter::needsReview);
      m->setLastMessage("Exported 12 records to Velbro 2026-03-05.csv.");
    });
    capture(*m, scratch, out / "review.png", [&](WorkspaceWindow& w) {
      w.sidebar()->select({K::all});
      m->setSelectedDocumentID(m->entries().front().document.id);
      m->setReviewingDocument(true);
    });
    capture(*m, scratch, out / "palette.png", [&](WorkspaceWindow& w) {
      w.sidebar()->select({K::all});
      w.request(WorkspaceWindow::kShowPalette);
    });
    // The palette state lives in the model, so it is turned off here or it would also appear in
    // the next capture.
    m->setShowCommandPalette(false);
    capture(*m, scratch, out / "cell-popover.png", [&](WorkspaceWindow& w) {
      w.sidebar()->select({K::dataTables});
      spin(50);
      // The popover is a window of its own: drawn into the capture where it shows.
      auto* pane = static_cast<DataPane*>(w.findChild<QWidget*>("DataPane"));
      // Hovers the total_amount cell of row 1 to start the cell's preview.
      pane->hover()->hover(pane->table()->model()->index(1, columnOf("total_amount")));
      // Waits out the preview delay, plus 300 ms of margin, so the popover is shown before the
      // grab.
      spin(static_cast<int>(RecordCell::kPreviewDelay.count()) + 300);
      QPixmap shot = w.grab();
      QPainter painter(&shot);
      // The popover's global position is mapped into window coordinates so it lands where it
      // opened.
      painter.drawPixmap(w.mapFromGlobal(pane->popover()->pos()), pane->popover()->grab());
      painter.end();
      shot.save(QString::fromStdString((out / "cell-popover-composed.png").string()));
    });
  }
  {
    auto m = model(scratch / "empty", 0);
    capture(*m, scratch, out / "empty.png", [](WorkspaceWindow&) {});
  }
  {
    auto m = model(scratch / "blocked", 0, true);
    capture(*m, scratch, out / "startup-failure.png", [](WorkspaceWindow&) {});
  }
  // Errors are ignored here; the captures are already written.
  fs::remove_all(scratch, error);
  return 0;
}
