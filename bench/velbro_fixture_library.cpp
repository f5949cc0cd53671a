// velbro_fixture_library: a developers' tool, not part of the product. Builds
// a small, realistic library from our own committed fixture documents, for
// tests, benchmarks and window captures (scripts/capture.sh).
//
//   velbro_fixture_library [--fixtures DIR] TARGET
//   velbro_fixture_library --rebase FROM TARGET
//
// The first form makes TARGET (which must be missing or empty), copies the
// documents into it and runs the rules pipeline over them in this process,
// recording each run as the automation engine does (the job, the saved
// result, the processing-log row, filing and delivery for a flow's
// document). TARGET then holds velbro.sqlite and:
//   Documents/       documents added by hand: PDFs with a text layer (one of
//                    ten pages), a scanned PDF, an e-mail, UBL and CII XML,
//                    a password-protected PDF (unreadable), two documents
//                    of one vendor (a template is learned from the first;
//                    the second is read with it in the registry)
//   Downloads/       a later copy of one of them (a duplicate)
//   Supplier inbox/  the folder of the enabled flow "Supplier inbox" with
//                    its documents; verified ones are filed under its
//                    naming pattern, and one filed file is then deleted (an
//                    entry whose file was moved and is gone)
//   Archive/         the folder of the paused flow "Archive" (empty)
//   Deliveries/      the enabled flow's delivery file (CSV)
// Three corrections are stored (two of them on the template's document).
// The counts are printed on standard output, one "name value" per line.
//
// Stored paths are absolute, so a copy of TARGET still names the original
// files. The second form rewrites every stored path under FROM (documents,
// flow folders, delivery files) to the same place under TARGET, for a copy
// made with `cp -a FROM TARGET`.
//
// Exit status: 0, 1 when TARGET is not empty or a step fails (the reason
// goes to standard error), 2 for a wrong command line.
#include "AutomationEngine/JobRun.h"
#include "DocumentKit/DocumentLoader.h"
#include "ExportEngine/FileNamer.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "ExtractionEngine/TemplateBuilder.h"
#include "Persistence/VelbroStore.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace velbro;
namespace fs = std::filesystem;

namespace {

#ifndef VELBRO_FIXTURES
#define VELBRO_FIXTURES "tests/fixtures"
#endif

[[noreturn]] void usage(const char* message) {
  if (message) std::cerr << "velbro_fixture_library: " << message << "\n";
  std::cerr << "usage: velbro_fixture_library [--fixtures DIR] TARGET\n"
               "       velbro_fixture_library --rebase FROM TARGET\n";
  std::exit(2);
}

// One document of the library: the fixture, where it lands, and the flow
// that takes it (none: added by hand).
struct Item {
  const char* fixture;
  const char* place;
  const char* flowID = nullptr;
};

constexpr const char* kInboxID = "flow-supplier-inbox";
constexpr const char* kArchiveID = "flow-archive";

// In the order they are added: the library lists the newest first.
const std::vector<Item> kBeforeTemplate = {
    {"pdf/invoice_10_pages.pdf", "Documents/invoice_10_pages.pdf"},
    {"e2e/german-invoice.pdf", "Documents/german-invoice.pdf"},
    {"e2e/turkish-invoice.pdf", "Documents/turkish-invoice.pdf"},
    {"e2e/english-invoice.pdf", "Documents/english-invoice.pdf"},
    {"ocr/scan-en-clean.pdf", "Documents/northwind-scan.pdf"},
    {"e2e/email-pdf.eml", "Documents/email-pdf.eml"},
    {"e2e/ubl-invoice.xml", "Documents/ubl-invoice.xml"},
    {"e2e/cii-invoice.xml", "Documents/cii-invoice.xml"},
    {"e2e/acme-missing-anchor.pdf", "Documents/acme-missing-anchor.pdf"},
    {"e2e/customer-block-left.pdf", "Documents/customer-block-left.pdf"},
    {"pdf/user_password.pdf", "Documents/locked-statement.pdf"},
    {"e2e/harbour-invoice.pdf", "Documents/harbour-invoice.pdf"},
};
const std::vector<Item> kAfterTemplate = {
    {"e2e/harbour-direct-debit.pdf", "Documents/harbour-direct-debit.pdf"},
    {"e2e/english-invoice.pdf", "Downloads/english-invoice (1).pdf"},
    {"e2e/email-xml.eml", "Supplier inbox/email-xml.eml", kInboxID},
    {"e2e/corner-receipt.pdf", "Supplier inbox/corner-receipt.pdf", kInboxID},
    {"e2e/marmara-fatura.pdf", "Supplier inbox/marmara-fatura.pdf", kInboxID},
    {"e2e/krause-rechnung.pdf", "Supplier inbox/krause-rechnung.pdf", kInboxID},
    {"e2e/pdf-with-cii.pdf", "Supplier inbox/pdf-with-cii.pdf", kInboxID},
};
// The document whose filed file is deleted afterwards.
constexpr const char* kDeletedAfterFiling = "Supplier inbox/pdf-with-cii.pdf";
// The vendor a template is learned from, with the user's values for the
// fields its reading leaves open (the values printed on the document).
constexpr const char* kTemplateDocument = "Documents/harbour-invoice.pdf";
const std::map<FieldKey, std::string> kTemplateCorrections = {
    {FieldKey::issueDate, "2025-02-14"},
    {FieldKey::currency, "GBP"},
};
// One more correction on a document that stays in review.
constexpr const char* kCorrectedDocument = "Documents/acme-missing-anchor.pdf";
constexpr FieldKey kCorrectedField = FieldKey::issueDate;
constexpr const char* kCorrectedValue = "2025-03-04";

class Builder {
 public:
  Builder(fs::path fixtures, fs::path target)
      : fixtures_(std::move(fixtures)), target_(std::move(target)), store_(target_ / VelbroStore::kFileName) {}

  void run() {
    makeFlows();
    for (const Item& item : kBeforeTemplate) add(item);
    correct(kCorrectedDocument, {{kCorrectedField, kCorrectedValue}});
    correct(kTemplateDocument, kTemplateCorrections);
    learnTemplate(kTemplateDocument);
    for (const Item& item : kAfterTemplate) add(item);
    deleteFiledFile(kDeletedAfterFiling);
  }

 private:
  void makeFlows() {
    Flow inbox("Supplier inbox", (target_ / "Supplier inbox").string(), "rules");
    inbox.id = kInboxID;
    inbox.fileNamePattern = std::string(FileNamer::kDefaultPattern);
    inbox.exportPath = (target_ / "Deliveries" / "supplier-inbox.csv").string();
    inbox.exportFormat = "csv";
    // A second later, so the store's oldest-first order is fixed.
    Flow archive("Archive", (target_ / "Archive").string(), "rules", std::nullopt,
                 inbox.createdAt + std::chrono::seconds(1));
    archive.id = kArchiveID;
    archive.enabled = false;
    for (const Flow& flow : {inbox, archive}) {
      fs::create_directories(flow.folderPath);
      store_.saveFlow(flow);
    }
    fs::create_directories(target_ / "Deliveries");
  }

  std::optional<Flow> flow(const char* id) {
    if (!id) return std::nullopt;
    for (Flow& f : store_.flows()) {
      if (f.id == id) return f;
    }
    throw std::runtime_error(std::string("no flow ") + id);
  }

  // As the automation engine runs one job: queued, claimed, extracted,
  // then completed (saved, logged, filed, delivered).
  void add(const Item& item) {
    const fs::path path = target_ / item.place;
    fs::create_directories(path.parent_path());
    fs::copy_file(fixtures_ / item.fixture, path);
    const auto queued = store_.enqueue(path.string(), item.flowID ? std::optional<std::string>(item.flowID) : std::nullopt);
    if (!queued) throw std::runtime_error("could not queue " + path.string());
    const auto job = store_.claimNextJob(systemNow());
    if (!job) throw std::runtime_error("could not claim " + path.string());
    const auto started = std::chrono::steady_clock::now();
    const StoredDocument document = store_.addDocument(job->path, job->flowID.value_or("manual"));
    const DocumentResult result = pipeline_.process(job->path, document.id);
    JobRun::complete(store_, *job, document, result, "rules", started, flow(item.flowID), CSVFormat::standard());
    ids_[item.place] = document.id;
  }

  FullLibraryEntry entry(const char* place) {
    const auto e = store_.entry(ids_.at(place));
    if (!e) throw std::runtime_error(std::string("no entry for ") + place);
    return *e;
  }

  void correct(const char* place, const std::map<FieldKey, std::string>& values) {
    for (const auto& [field, value] : values) store_.setCorrection(ids_.at(place), field, value);
  }

  // As the review's "learn a template" does, and later documents read with
  // the learned template as the engine would after it.
  void learnTemplate(const char* place) {
    const FullLibraryEntry e = entry(place);
    if (!e.result) throw std::runtime_error(std::string("no result for ") + place);
    const auto loaded = DocumentLoader{}.load(e.document.path);
    const auto outcome = TemplateBuilder::build(*e.result, loaded->text().sections, e.corrections);
    store_.saveTemplate(outcome.template_);
    pipeline_.templates = TemplateRegistry::with(store_.userTemplates());
  }

  void deleteFiledFile(const char* place) {
    const FullLibraryEntry e = entry(place);
    if (e.document.path == (target_ / place).string())
      throw std::runtime_error(std::string("the flow did not file ") + place);
    fs::remove(e.document.path);
  }

  const fs::path fixtures_;
  const fs::path target_;
  VelbroStore store_;
  ExtractionPipeline pipeline_{};
  std::map<std::string, std::string> ids_;
};

void printCounts(VelbroStore& store) {
  const auto entries = store.compactEntries();
  int unreadable = 0;
  int missingFiles = 0;
  int corrections = 0;
  int fromFlows = 0;
  for (const LibraryEntry& e : entries) {
    if (e.result && e.result->processingError) ++unreadable;
    if (!fs::exists(e.document.path)) ++missingFiles;
    corrections += static_cast<int>(e.corrections.size());
    if (e.document.source != "manual") ++fromFlows;
  }
  std::cout << "documents " << entries.size() << "\n"
            << "unreadable " << unreadable << "\n"
            << "missingFiles " << missingFiles << "\n"
            << "corrections " << corrections << "\n"
            << "flowDocuments " << fromFlows << "\n"
            << "flows " << store.flows().size() << "\n"
            << "executions " << store.executions(1000).size() << "\n"
            << "templates " << store.userTemplates().size() << "\n";
}

// `path` when it lies under `from`, moved to the same place under `to`.
std::optional<std::string> rebased(const std::string& path, const fs::path& from, const fs::path& to) {
  const fs::path relative = fs::path(path).lexically_relative(from);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return (to / relative).string();
}

void rebase(const fs::path& from, const fs::path& to) {
  VelbroStore store(to / VelbroStore::kFileName);
  for (const LibraryEntry& e : store.compactEntries()) {
    if (auto path = rebased(e.document.path, from, to)) store.relocate(e.id(), *path);
  }
  for (Flow flow : store.flows()) {
    if (auto folder = rebased(flow.folderPath, from, to)) flow.folderPath = *folder;
    if (flow.exportPath) {
      if (auto file = rebased(*flow.exportPath, from, to)) flow.exportPath = *file;
    }
    store.saveFlow(flow);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  fs::path fixtures = VELBRO_FIXTURES;
  std::optional<fs::path> rebaseFrom;
  while (args.size() > 1 && args.front().starts_with("--")) {
    if (args.front() == "--fixtures") {
      fixtures = args[1];
    } else if (args.front() == "--rebase") {
      rebaseFrom = fs::absolute(args[1]).lexically_normal();
    } else {
      usage(("unknown option " + std::string(args.front())).c_str());
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 1 || args.front().starts_with("--")) usage("one TARGET folder is needed");
  const fs::path target = fs::absolute(args.front()).lexically_normal();
  try {
    if (rebaseFrom) {
      rebase(*rebaseFrom, target);
      return 0;
    }
    if (fs::exists(target) && !fs::is_empty(target)) {
      std::cerr << "velbro_fixture_library: " << target.string() << " is not empty\n";
      return 1;
    }
    fs::create_directories(target);
    Builder(fixtures, target).run();
    VelbroStore store(target / VelbroStore::kFileName);
    printCounts(store);
  } catch (const std::exception& e) {
    std::cerr << "velbro_fixture_library: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
