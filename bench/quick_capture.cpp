// Developers' tool: PNG captures of the Quick Extract panel's screens,
// offscreen, over a scratch library of its own (never the user's profile),
// extracting the committed fixtures through the real extraction workers.
//
//   quick_capture OUTPUT_FOLDER [--dark]
//
// Writes query.png (documents and "Extract This Text"), start-error.png,
// result-verified.png (a PDF), result-review.png (an e-mail with a field
// under review selected), confirmed.png, actions.png, editor-error.png,
// result-error.png and could-not-read.png at 760×480 ("--dark": in the dark
// appearance, each name starting with "dark-"). Exits 1 when the
// folder cannot be made, 2 when a run gives no result.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "WorkspaceBenchSupport.h"
#include "QuietEngine.h"
#include "app/model/AppModel.h"
#include "app/quick/QuickExtractView.h"
#include "app/quick/QuickRunner.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::spin;

// Starts with every field key missing, then overrides five of them. The issue date and currency
// are fixed, and `open` puts only the total under review; for example, nordic-12 stores 89.90 as
// needsReview.
DocumentResult stored(const std::string& vendor, const std::string& number, const std::string& total, bool open) {
  DocumentResult r{.ai = AIRunInfo("unavailable")};
  for (FieldKey k : kAllFieldKeys) r.fields.push_back(FieldResult::missing(k));
  auto set = [&](FieldKey k, const std::string& v, FieldStatus s) {
    for (auto& f : r.fields) {
      if (f.field == k) {
        f.value = v;
        f.status = s;
      }
    }
  };
  set(FieldKey::vendorName, vendor, FieldStatus::verified);
  set(FieldKey::documentNumber, number, FieldStatus::verified);
  set(FieldKey::issueDate, "2025-02-28", FieldStatus::verified);
  set(FieldKey::totalAmount, total, open ? FieldStatus::needsReview : FieldStatus::verified);
  set(FieldKey::currency, "GBP", FieldStatus::verified);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // Dark mode needs exactly three arguments, the third being "--dark". Any other third argument is
  // a usage error with exit status 1.
  const bool dark = argc == 3 && std::string(argv[2]) == "--dark";
  if (argc != 2 && !dark) {
    std::cerr << "usage: quick_capture OUTPUT_FOLDER [--dark]\n";
    return 1;
  }
  const fs::path out = fs::absolute(argv[1]);
  std::error_code error;
  fs::create_directories(out, error);
  if (error) return 1;
  const fs::path scratch = fs::temp_directory_path() / ("quick-capture-" + std::to_string(::getpid()));
  // Created empty. The hooks below point the view's downloads folder here, for the
  // runLatestDownload capture.
  fs::create_directories(scratch / "Downloads");
  // Each variable names a subfolder of its own name, for example scratch/XDG_CONFIG_HOME.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    qputenv(name, QByteArray::fromStdString((scratch / name).string()));
  }
  // These seams set no openStore, so the model opens its store itself. This variable is set before
  // the model is built.
  qputenv("VELBRO_LIBRARY_DIRECTORY", QByteArray::fromStdString((scratch / "library").string()));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::installIconTheme();

  AppModelSeams seams;
  seams.settingsFile = QString::fromStdString((scratch / "Velbro.conf").string());
  seams.dataFolder = [] { return std::optional<fs::path>(); };
  seams.aiAvailability = [] { return AIAvailability::unavailable("none"); };
  seams.makeEngine = [](VelbroStore&, ExtractionMode, const CSVFormat&) { return std::make_unique<bench::QuietEngine>(); };
  AppModel model(seams);
  spin(200);
  VelbroStore& store = *model.store();
  // Added by path only. These files are never written to scratch.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string, bool>> documents = {
      {"northgate-0087.pdf", "Northgate Consulting Ltd", "NC-2025-0087", "1250.00", false},
      {"nordic-12.pdf", "Nordic Supplies", "NS-12", "89.90", true},
      {"harbour.pdf", "Harbour Freight", "HF-3", "310.00", false},
  };
  for (const auto& [file, vendor, number, total, open] : documents) {
    const StoredDocument doc = store.addDocument((scratch / file).string(), "manual");
    store.saveResult(stored(vendor, number, total, open), doc.id, "rules");
  }
  // Results were saved straight into the store, so the model reloads to list the three documents.
  model.reload();

  QuickExtractView::Hooks hooks;
  hooks.downloadsFolder = [scratch] { return std::optional<fs::path>(scratch / "Downloads"); };
  QuickExtractView view(model, ui::Platform::system(), std::make_shared<QuickRunner>(), hooks);
  view.resize(760, 480);
  if (dark) ui::setWindowPalette(view, ui::darkPalette());
  view.show();
  spin(300);

  // Set to 2 by any run that ends without a result, and never reset. The remaining captures still
  // run.
  int status = 0;
  auto grab = [&](const char* name) {
    spin(300);
    view.grab().save(QString::fromStdString((out / ((dark ? "dark-" : "") + std::string(name))).string()), "PNG");
  };
  // Waits until resultShown fires or the view stops working, polling every 20 ms for at most 60 s.
  // The connection is dropped afterwards because the slot refers to the local `done`.
  auto run = [&](const fs::path& file) {
    bool done = false;
    auto c = QObject::connect(&view, &QuickExtractView::resultShown, [&] { done = true; });
    view.runFile(file);
    QElapsedTimer t;
    t.start();
    while (!done && view.state().working && t.elapsed() < 60000) spin(20);
    QObject::disconnect(c);
    if (!view.state().result) status = 2;
  };
  const fs::path fixtures = VELBRO_FIXTURES;

  // The query screen is captured with "nor" typed. The query is cleared before the runs.
  view.setQuery("nor");
  grab("query.png");
  view.setQuery("");
  view.runLatestDownload();
  grab("start-error.png");

  run(fixtures / "e2e" / "english-invoice.pdf");
  grab("result-verified.png");
  run(fixtures / "e2e" / "email-pdf.eml");
  grab("result-review.png");
  // The review result is accepted for confirmed.png. The actions panel is opened for actions.png
  // and closed again. undo reverts the accept before the edit.
  view.accept();
  grab("confirmed.png");
  view.toggleActions();
  grab("actions.png");
  view.toggleActions();
  view.undo();
  view.selectField(FieldKey::totalAmount);
  view.beginEdit();
  // Shown in the editor too, as typing would leave it.
  if (auto* editor = view.findChild<QLineEdit*>("quickEditor")) editor->setText("twelve");
  // A non-numeric draft for the total is what the failed save shows in editor-error.png.
  view.setDraft("twelve");
  view.save();
  grab("editor-error.png");
  view.cancelEdit();
  std::ofstream(scratch / "notes.txt") << "hello";
  // Started without run(), so grab's 300 ms spin is the only wait before result-error.png.
  view.runFile(scratch / "notes.txt");
  grab("result-error.png");
  run(fixtures / "pdf" / "user_password.pdf");
  grab("could-not-read.png");

  fs::remove_all(scratch, error);
  return status;
}
