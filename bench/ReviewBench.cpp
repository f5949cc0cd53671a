// The review screen of one document, offscreen.
//
// - OpenToSource/10-page PDF: the screen made, shown and begun, until the
//   document's file has been read again (off the GUI thread), its text laid
//   out in the source viewer and the screen painted once.
// Goal: under 300 ms for a ten-page PDF with a text layer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>

#include "WorkspaceBenchSupport.h"
#include "DocumentKit/DocumentLoader.h"
#include "QuietEngine.h"
#include "app/model/AppModel.h"
#include "app/ui/Icons.h"
#include "app/review/ReviewScreen.h"
#include "app/review/SourcePane.h"
#include "support/Fixtures.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::application;
using bench::benchRoot;
using bench::spin;

void OpenToSource(benchmark::State& state) {
  application();
  const fs::path folder = benchRoot();
  fs::create_directories(folder);
  const fs::path pdf = folder / "invoice_10_pages.pdf";
  fs::copy_file(fixtures::path("pdf/invoice_10_pages.pdf"), pdf, fs::copy_options::overwrite_existing);
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder / "config").string()));
  AppModelSeams seams;
  seams.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
  seams.dataFolder = [] { return std::optional<fs::path>(); };
  seams.aiAvailability = [] { return AIAvailability::unavailable("none"); };
  seams.openStore = [folder, pdf] {
    auto store = std::make_unique<VelbroStore>(folder / VelbroStore::kFileName);
    const StoredDocument doc = store->addDocument(pdf.string(), "manual");
    DocumentResult r{.documentID = doc.id, .fileName = doc.fileName, .format = DocumentFormat::pdf,
                     .ai = AIRunInfo("unavailable")};
    for (FieldKey k : kAllFieldKeys) r.fields.push_back(FieldResult::missing(k));
    r.contentHash = DocumentLoader().load(pdf)->contentHash();
    store->saveResult(r, doc.id, "rules");
    return store;
  };
  seams.makeEngine = [](VelbroStore&, ExtractionMode, const CSVFormat&) {
    return std::make_unique<bench::QuietEngine>();
  };
  AppModel model(seams);
  spin(100);
  const LibraryEntry entry = model.entries().front();
  for (auto _ : state) {
    ReviewScreen screen(model, entry, {{}, {}, {}, seams.settingsFile});
    screen.resize(1100, 800);
    screen.show();
    screen.begin();
    while (screen.sourcePane()->state() == SourcePane::State::loading) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    if (screen.sourcePane()->state() != SourcePane::State::viewer) state.SkipWithError("source not shown");
    benchmark::DoNotOptimize(screen.grab());
  }
}
BENCHMARK(OpenToSource)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
