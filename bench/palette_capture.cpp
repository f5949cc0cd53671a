// Developers' tool: PNG captures of the command palette, the templates,
// activity and flow pages and the naming pattern field, offscreen, over a
// scratch library of its own (never the user's profile).
//
//   palette_capture OUTPUT_FOLDER
//
// Writes palette.png, palette-show.png, palette-documents.png,
// templates.png, templates-builtin.png, history.png, history-select.png,
// flow.png, flow-missing-folder.png, flow-settings.png and one
// naming-<case>.png per naming-field state. Exits 1 when the folder cannot
// be made.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "WorkspaceBenchSupport.h"
#include "QuietEngine.h"
#include "app/model/AppModel.h"
#include "model/Entries.h"
#include "app/ui/Icons.h"
#include "app/pages/CommandPalette.h"
#include "app/pages/FlowSettings.h"
#include "app/pages/NamingPatternField.h"
#include "app/workspace/Sidebar.h"
#include "app/workspace/WorkspaceWindow.h"

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::spin;
using Outcome = FlowExecution::Outcome;

struct Document {
  const char* file;
  const char* vendor;
  const char* number;
  const char* total;
  const char* currency;
  bool open;
  const char* source;
};

// Seeds the library when the model opens its store: two flows, five documents with stored results,
// one user template and six activity log rows, so each captured page has content. The disabled
// "Scans" flow points at a scans-deleted folder that nothing creates, which is the state
// flow-missing-folder.png shows.
void fill(VelbroStore& store, const fs::path& folder) {
  fs::create_directories(folder / "inbox");
  Flow inbox("Supplier inbox", (folder / "inbox").string(), "rules");
  // main selects flows by these fixed ids (SidebarItem::flow("flow-inbox")), and the document rows
  // below use "flow-inbox" as their source, so renaming one breaks the captures.
  inbox.id = "flow-inbox";
  inbox.fileNamePattern = "{year}/{vendor}/{date}_{vendor}_{number}";
  inbox.exportFormat = "xlsx";
  inbox.exportPath = (folder / "Supplier inbox.xlsx").string();
  store.saveFlow(inbox);
  Flow gone("Scans", (folder / "scans-deleted").string(), "hybrid");
  gone.id = "flow-scans";
  gone.enabled = false;
  store.saveFlow(gone);

  // A null vendor, number, total or currency makes that field missing. `open` puts the total under
  // review. A source of "flow-inbox" files the document inside the flow's folder. The last row has
  // all four fields null.
  const Document documents[] = {
      {"acme-0041.pdf", "Acme Supply Co.", "INV-0041", "1234.50", "EUR", false, "flow-inbox"},
      {"acme-0042.pdf", "Acme Supply Co.", "INV-0042", "88.00", "EUR", true, "flow-inbox"},
      {"nordlicht.eml", "Nordlicht GmbH", "R-2025-118", "420.00", "EUR", false, "manual"},
      {"anadolu.pdf", "Anadolu Tedarik A.Ş.", "ATF2025000031", "15300.00", "TRY", true, "manual"},
      {"receipt.pdf", nullptr, nullptr, nullptr, nullptr, true, "manual"},
  };
  // The ids are collected in row order, so ids[0], ids[1] and ids[2] are acme-0041, acme-0042 and
  // nordlicht in the log rows below.
  std::vector<std::string> ids;
  // Passed as EntryBuilder's third argument: 0 for the first row, up to 4 for the last, so no two
  // entries share a value.
  int second = 0;
  for (const Document& d : documents) {
    // For example, acme-0041.pdf becomes folder/inbox/acme-0041.pdf and nordlicht.eml becomes
    // folder/nordlicht.eml.
    const fs::path path = (std::string(d.source) == "flow-inbox" ? folder / "inbox" : folder) / d.file;
    // Writes only a PDF header, even into the .eml, so the file exists on disk. The fields come
    // from the builder, not from the file.
    std::ofstream(path) << "%PDF-1.4";
    const StoredDocument doc = store.addDocument(path.string(), d.source);
    test::EntryBuilder b(doc.id, doc.path, second++);
    // Each field is verified when its value is present and missing when it is null. The total
    // instead follows `open`, so receipt.pdf stores a total with no value whose status is
    // needsReview.
    b.processed()
        .field(FieldKey::vendorName, d.vendor ? FieldStatus::verified : FieldStatus::missing,
               d.vendor ? std::optional<std::string>(d.vendor) : std::nullopt)
        .field(FieldKey::documentNumber, d.number ? FieldStatus::verified : FieldStatus::missing,
               d.number ? std::optional<std::string>(d.number) : std::nullopt)
        .field(FieldKey::issueDate, FieldStatus::verified, "2025-03-14")
        .field(FieldKey::totalAmount, d.open ? FieldStatus::needsReview : FieldStatus::verified,
               d.total ? std::optional<std::string>(d.total) : std::nullopt)
        .field(FieldKey::currency, d.currency ? FieldStatus::verified : FieldStatus::missing,
               d.currency ? std::optional<std::string>(d.currency) : std::nullopt);
    // Only the two Acme rows are linked to the "user-acme" template saved below. A null vendor is
    // tested as an empty string.
    if (std::string(d.vendor ? d.vendor : "").starts_with("Acme")) b.entry.result->templateID = "user-acme";
    store.saveResult(*b.entry.result, doc.id, "rules");
    ids.push_back(doc.id);
  }

  // The same id is selected for templates.png in main.
  TemplateDefinition acme;
  acme.id = "user-acme";
  acme.vendorName = "Acme Supply Co.";
  acme.vendorAnchors = {"ACME SUPPLY"};
  acme.versionAnchors = {"Invoice No:", "Amount due:"};
  acme.dateOrder = DateOrder::dayFirst;
  acme.currency = "EUR";
  // These are regex sources. The doubled backslashes are C++ escapes, so the date pattern reads
  // Date:\s*(\d{2}\.\d{2}\.\d{4}).
  acme.fieldPatterns = {{FieldKey::documentNumber, "Invoice No:\\s*([A-Z0-9-]+)"},
                        {FieldKey::issueDate, "Date:\\s*(\\d{2}\\.\\d{2}\\.\\d{4})"},
                        {FieldKey::totalAmount, "Amount due:\\s*([0-9.,]+)"}};
  acme.isUserDefined = true;
  store.saveTemplate(acme);

  // Truncated to milliseconds. The rows below are dated 26 h, 5 h, 3 h, 40 min, 12 min and 2 min
  // before it, so the activity page shows a spread of ages.
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  using namespace std::chrono_literals;
  store.log(FlowExecution("flow-inbox", ids[0], "acme-0041.pdf", Outcome::needsReview, "total needs review", 842.4,
                          now - 26h));
  // A nullopt flow id logs a run outside any flow. The failed row after this one has no document
  // id either.
  store.log(FlowExecution(std::nullopt, ids[2], "nordlicht.eml", Outcome::verified, {}, 312.0, now - 5h));
  store.log(FlowExecution(std::nullopt, std::nullopt, "locked.pdf", Outcome::failed,
                          "encrypted: document is password protected", 12.6, now - 3h));
  store.log(FlowExecution("flow-inbox", ids[0], "acme-0041.pdf", Outcome::verified, {}, 655.0, now - 40min));
  store.log(FlowExecution("flow-inbox", ids[1], "acme-0042.pdf", Outcome::needsReview, {}, 701.2, now - 12min));
  // "flow-removed" names no saved flow, and the duplicate row leaves its duration empty.
  store.log(FlowExecution("flow-removed", std::nullopt, "copy of acme-0041.pdf", Outcome::duplicate,
                          "same content as acme-0041.pdf", std::nullopt, now - 2min));
}

// Unlike bench::model, this calls fill each time the store is opened and does not wait for
// entries. It also fixes the locale name to en_US whatever the environment says.
std::unique_ptr<AppModel> model(const fs::path& folder) {
  fs::create_directories(folder);
  AppModelSeams seams;
  seams.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
  seams.dataFolder = [] { return std::optional<fs::path>(); };
  seams.aiAvailability = [] { return AIAvailability::unavailable("none"); };
  seams.localeName = [] { return std::string("en_US"); };
  seams.openStore = [folder]() -> std::unique_ptr<VelbroStore> {
    auto store = std::make_unique<VelbroStore>(folder / VelbroStore::kFileName);
    fill(*store, folder);
    return store;
  };
  seams.makeEngine = [](VelbroStore&, ExtractionMode, const CSVFormat&) {
    return std::make_unique<bench::QuietEngine>();
  };
  auto m = std::make_unique<AppModel>(seams);
  // 200 ms of event processing (5 ms slices, 1 ms sleeps) before onboarding is finished.
  spin(200);
  m->finishOnboarding();
  return m;
}

// The format follows the file extension. The path is printed so a caller can collect the outputs.
void save(QWidget& w, const fs::path& out) {
  w.grab().save(QString::fromStdString(out.string()));
  std::cout << out.string() << "\n";
}

// Each capture builds a new window over the same model at 1360×840, shows it, lets `set` choose
// the page, and spins 80 ms before grabbing. The window is destroyed on return, so only state held
// by the model carries into later captures.
void capture(AppModel& m, const fs::path& folder, const fs::path& out,
             const std::function<void(WorkspaceWindow&)>& set) {
  WorkspaceWindow::Options options;
  options.settingsFile = QString::fromStdString((folder / "Velbro.conf").string());
  WorkspaceWindow w(m, options);
  w.resize(1360, 840);
  w.show();
  set(w);
  spin(80);
  save(w, out);
}

}  // namespace

// Exit status is 2 for a wrong argument count and 1 when the output folder cannot be made.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: palette_capture OUTPUT_FOLDER\n";
    return 2;
  }
  // Forced to offscreen, unlike bench::application, which respects a platform already set.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path out = fs::absolute(argv[1]);
  const fs::path scratch = fs::temp_directory_path() / ("palette-capture-" + std::to_string(::getpid()));
  std::error_code error;
  fs::create_directories(out, error);
  if (error) return 1;
  // Set before QApplication exists, so config and data paths resolve inside the per-process
  // scratch folder.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((scratch / "config").string()));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((scratch / "data").string()));
  QApplication app(argc, argv);
  ui::installIconTheme();
  {
    auto m = model(scratch / "library");
    using K = SidebarItem::Kind;
    // Builds one window setter per query. `query` is a string literal, so capturing the pointer by
    // value stays valid. The query is only set when the window has a palette.
    auto palette = [&](const char* query) {
      return [&m, query](WorkspaceWindow& w) {
        w.sidebar()->select({K::all});
        m->setShowCommandPalette(true);
        if (w.palette()) w.palette()->setQuery(QString::fromUtf8(query));
      };
    };
    capture(*m, scratch, out / "palette.png", palette(""));
    capture(*m, scratch, out / "palette-show.png", palette("SHOW"));
    capture(*m, scratch, out / "palette-documents.png", palette("acme"));
    // The palette flag lives in the model and would otherwise open in every later window.
    m->setShowCommandPalette(false);
    capture(*m, scratch, out / "templates.png", [&](WorkspaceWindow& w) {
      w.sidebar()->select({K::templates});
      m->setSelectedTemplateID("user-acme");
    });
    capture(*m, scratch, out / "templates-builtin.png", [&](WorkspaceWindow& w) {
      w.sidebar()->select({K::templates});
      m->setSelectedTemplateID("anadolu-tedarik-fatura");
    });
    capture(*m, scratch, out / "history.png", [&](WorkspaceWindow& w) {
      w.sidebar()->select({K::history});
      // Clearing the selection gives the history page with no document chosen.
      m->setSelectedDocumentID(std::nullopt);
    });
    capture(*m, scratch, out / "history-select.png", [&](WorkspaceWindow& w) {
      w.sidebar()->select({K::history});
      // Looks acme-0041.pdf up by file name, because the ids assigned in fill are not visible
      // here.
      for (const LibraryEntry& e : m->entries()) {
        if (e.document.fileName == "acme-0041.pdf") m->setSelectedDocumentID(e.id());
      }
    });
    capture(*m, scratch, out / "flow.png",
            [&](WorkspaceWindow& w) { w.sidebar()->select(SidebarItem::flow("flow-inbox")); });
    capture(*m, scratch, out / "flow-missing-folder.png",
            [&](WorkspaceWindow& w) { w.sidebar()->select(SidebarItem::flow("flow-scans")); });

    // Captured on its own at 640×900, outside any workspace window.
    FlowSettings settings(*m);
    settings.resize(640, 900);
    settings.show();
    spin(50);
    save(settings, out / "flow-settings.png");

    // Each name becomes naming-<name>.png. The drafts are: the flow's saved pattern, whitespace
    // only, a path with "..", a {amount} token, and a shorter edited pattern.
    const std::pair<const char*, const char*> drafts[] = {
        {"valid", "{year}/{vendor}/{date}_{vendor}_{number}"},
        {"empty", "   "},
        {"escapes", "{year}/../{vendor}"},
        {"unknown-token", "{year}/{amount}"},
        {"edited", "{vendor}/{number}"},
    };
    for (const auto& [name, draft] : drafts) {
      // A fresh field per draft, over the first flow, so no draft state carries over into the next
      // capture.
      NamingPatternField field(*m, m->flows().front());
      field.resize(560, field.sizeHint().height());
      field.show();
      field.setDraft(QString::fromUtf8(draft));
      spin(30);
      save(field, out / (std::string("naming-") + name + ".png"));
    }
  }
  // The error-code overload keeps a failed removal from throwing. The exit status is 0 either way.
  fs::remove_all(scratch, error);
  return 0;
}
