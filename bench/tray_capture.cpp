// Developers' tool: PNG captures of the tray menu in its three states,
// offscreen, over scratch libraries of its own (never the user's profile).
//
//   tray_capture OUTPUT_FOLDER
//
// Writes tray-empty.png (an empty library without flows), tray-review.png
// (two documents waiting for review, one of two flows enabled) and
// tray-processing.png (the same with three jobs queued). Exits 1 when the
// folder cannot be made.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QThread>

#include <filesystem>
#include <iostream>

#include "WorkspaceBenchSupport.h"
#include "BenchLibrary.h"
#include "QuietEngine.h"
#include "app/model/AppModel.h"
#include "app/shell/Tray.h"
#include "app/ui/Icons.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::spin;

// Builds a model over `folder`. With 0 documents the store is returned empty, with no flows.
// `engine` is set through the makeEngine seam to the engine the model owns.
std::unique_ptr<AppModel> model(const fs::path& folder, int documents, bench::QuietEngine*& engine) {
  fs::create_directories(folder);
  AppModelSeams seams;
  seams.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
  seams.dataFolder = [] { return std::optional<fs::path>(); };
  seams.aiAvailability = [] { return AIAvailability::unavailable("none"); };
  seams.openStore = [folder, documents]() -> std::unique_ptr<VelbroStore> {
    auto store = std::make_unique<VelbroStore>(folder / VelbroStore::kFileName);
    if (documents == 0) return store;
    // fillLibrary's documents plus the two below, so a call with 12 gives 14 documents.
    bench::fillLibrary(*store, documents);
    // Two documents whose total waits for review.
    for (const std::string name : {"open-1", "open-2"}) {
      const StoredDocument doc = store->addDocument((folder / (name + ".pdf")).string(), "manual");
      DocumentResult result = bench::benchResult(name);
      result.documentID = doc.id;
      for (FieldResult& f : result.fields) {
        // Only the total is put under review. Every other field keeps the status benchResult gave
        // it.
        if (f.field == FieldKey::totalAmount) f.status = FieldStatus::needsReview;
      }
      store->saveResult(result, doc.id, "rules");
    }
    Flow inbox("Supplier inbox", (folder / "inbox").string(), "rules");
    store->saveFlow(inbox);
    Flow archive("Archive", (folder / "archive").string(), "rules");
    // One flow of the two is disabled; tray-review.png captures this state.
    archive.enabled = false;
    store->saveFlow(archive);
    return store;
  };
  // Records a raw pointer to the engine before ownership moves to the model. It is only valid
  // while that model lives.
  seams.makeEngine = [&engine](VelbroStore&, ExtractionMode, const CSVFormat&) {
    auto e = std::make_unique<bench::QuietEngine>();
    engine = e.get();
    return e;
  };
  auto m = std::make_unique<AppModel>(seams);
  spin(200);
  return m;
}

// Tray with no actions. The menu pops up at the origin, is given 50 ms to render, is grabbed and
// hidden, and the Tray is destroyed on return.
void capture(AppModel& m, const fs::path& out) {
  Tray tray(m, Tray::Actions{});
  tray.menu()->popup(QPoint(0, 0));
  spin(50);
  tray.menu()->grab().save(QString::fromStdString(out.string()));
  tray.menu()->hide();
  std::cout << out.string() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tray_capture OUTPUT_FOLDER\n";
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path out = fs::absolute(argv[1]);
  const fs::path scratch = fs::temp_directory_path() / ("tray-capture-" + std::to_string(::getpid()));
  std::error_code error;
  fs::create_directories(out, error);
  if (error) return 1;
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((scratch / "config").string()));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((scratch / "data").string()));
  QApplication app(argc, argv);
  ui::installIconTheme();
  // Reassigned by each model's makeEngine seam. It is only used inside the second model's scope.
  bench::QuietEngine* engine = nullptr;
  {
    auto m = model(scratch / "empty", 0, engine);
    capture(*m, out / "tray-empty.png");
  }
  {
    auto m = model(scratch / "library", 12, engine);
    capture(*m, out / "tray-review.png");
    // Sends a queueChanged event with 3 pending jobs through the listener, if one is set, for
    // tray-processing.png.
    if (engine && engine->listener) engine->listener(EngineEvent{.kind = EngineEvent::Kind::queueChanged, .pending = 3});
    spin(100);
    capture(*m, out / "tray-processing.png");
  }
  // The error-code overload keeps a failed removal from throwing. The exit status is 0 either way.
  fs::remove_all(scratch, error);
  return 0;
}
