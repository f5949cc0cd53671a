// The review screen of one document, offscreen.
//
// - OpenToSource/10-page PDF: the screen made, shown and begun, until the
//   document's file has been read again (off the GUI thread), its text laid
//   out in the source viewer and the screen painted once.
// Goal: under 300 ms for a ten-page PDF with a text layer.
// - OpenToSource/documents:N: the same for a PDF invoice of the realistic
//   library of N documents (RealisticLibrary.h) that leaves a field for
//   review, with the model holding all N; N = 0 is the lone ten-page PDF
//   above. rss_mb: the process's resident memory at the end.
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

// The model of a library holding only the ten-page PDF, unread.
std::unique_ptr<AppModel> loneDocument(QString& settingsFile) {
  application();
  const fs::path folder = benchRoot();
  fs::create_directories(folder);
  const fs::path pdf = folder / "invoice_10_pages.pdf";
  fs::copy_file(fixtures::path("pdf/invoice_10_pages.pdf"), pdf, fs::copy_options::overwrite_existing);
  AppModelSeams seams = bench::seams(folder, [folder, pdf] {
    auto store = std::make_unique<VelbroStore>(folder / VelbroStore::kFileName);
    const StoredDocument doc = store->addDocument(pdf.string(), "manual");
    DocumentResult r{.documentID = doc.id, .fileName = doc.fileName, .format = DocumentFormat::pdf,
                     .ai = AIRunInfo("unavailable")};
    for (FieldKey k : kAllFieldKeys) r.fields.push_back(FieldResult::missing(k));
    r.contentHash = DocumentLoader().load(pdf)->contentHash();
    store->saveResult(r, doc.id, "rules");
    return store;
  });
  settingsFile = seams.settingsFile;
  auto model = std::make_unique<AppModel>(seams);
  spin(100);
  return model;
}

void OpenToSource(benchmark::State& state) {
  const int documents = static_cast<int>(state.range(0));
  QString settingsFile;
  std::unique_ptr<AppModel> model;
  if (documents == 0) {
    model = loneDocument(settingsFile);
  } else {
    model = bench::realisticModel(documents);
    settingsFile = QString::fromStdString((bench::benchRoot() / ("realistic-" + std::to_string(documents)) / "Velbro.conf").string());
  }
  std::optional<LibraryEntry> entry;
  for (const LibraryEntry& e : model->entries()) {
    if (documents == 0 || (e.document.fileName.ends_with(".pdf") && LibraryViews::openField(e))) {
      entry = e;
      break;
    }
  }
  if (!entry) return state.SkipWithError("no document to review");
  for (auto _ : state) {
    ReviewScreen screen(*model, *entry, {{}, {}, {}, settingsFile});
    screen.resize(1100, 800);
    screen.show();
    screen.begin();
    while (screen.sourcePane()->state() == SourcePane::State::loading) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    if (screen.sourcePane()->state() != SourcePane::State::viewer) state.SkipWithError("source not shown");
    benchmark::DoNotOptimize(screen.grab());
  }
  state.counters["rss_mb"] = bench::residentMB();
}
BENCHMARK(OpenToSource)
    ->ArgName("documents")
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
