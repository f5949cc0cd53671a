#include "app/model/AppModel.h"

#include "ExportEngine/AccountantPackage.h"
#include "VelbroCore/ResultJSON.h"

#include "AutomationEngine/FileOperations.h"
#include "app/model/AutomationEngineLink.h"
#include "model/Entries.h"
#include "model/StubEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "Persistence/StoreTestSupport.h"
#include "support/FullDisk.h"
#include "support/QtWait.h"
#include "support/UserFolders.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <atomic>
#include <regex>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <unordered_map>

namespace velbro {
namespace {

using Kind = EngineEvent::Kind;

using velbro::testing::waitFor;

// Every test in its own user folders and library.
class AppModelTest : public ::testing::Test {
 protected:
  QTemporaryDir root;
  test::StubEngine* engine = nullptr;
  AppModelSeams seams;

  void SetUp() override {
    velbro::testing::useFoldersUnder(root);
    AppModel::pendingURLs().clear();
    seams.settingsFile = root.filePath("Velbro.conf");
    seams.localeName = [] { return std::string("en_US"); };
    seams.makeEngine = [this](VelbroStore& store, ExtractionMode, const CSVFormat&) {
      auto e = std::make_unique<test::StubEngine>(store);
      engine = e.get();
      return e;
    };
  }

  // Started, with `launchFiles` added before the start ran.
  std::unique_ptr<AppModel> started(const std::vector<std::filesystem::path>& launchFiles = {}) {
    auto model = std::make_unique<AppModel>(seams);
    bool done = false;
    QObject::connect(model.get(), &AppModel::started, [&] { done = true; });
    if (!launchFiles.empty()) model->add(launchFiles);
    EXPECT_TRUE(waitFor([&] { return done; }, 20000));
    return model;
  }

  // Engines made count into `engines`.
  void countEngines(int& engines) {
    seams.makeEngine = [&engines](VelbroStore& store, ExtractionMode, const CSVFormat&) -> std::unique_ptr<EngineLink> {
      ++engines;
      return std::make_unique<test::StubEngine>(store);
    };
  }

  std::filesystem::path file(const std::string& name, const std::string& content = "%PDF-1.4") {
    const std::filesystem::path p = root.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(p) << content;
    return p;
  }

  void event(const EngineEvent& e) { engine->listener(e); }

  // Holds the library's writer (a slow disk) until the promise is kept.
  static void holdWriter(AppModel& model, std::shared_future<void> released) {
    auto holding = std::make_shared<std::atomic<bool>>(false);
    model.store()->writer().post([released, holding](Connection&) {
      *holding = true;
      released.wait();
    });
    while (!*holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Every write posted so far has ended and the model has heard of it.
  static bool writesHeard(AppModel& model) {
    auto heard = std::make_shared<std::atomic<bool>>(false);
    model.store()->writer().post([](Connection&) {}, [heard](std::exception_ptr) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), [heard] { *heard = true; }, Qt::QueuedConnection);
    });
    return waitFor([&] { return heard->load(); });
  }

  static LibraryEntry held(const AppModel& model, const std::string& id) {
    const auto entries = model.entries();
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const LibraryEntry& e) { return e.id() == id; });
    return it == entries.end() ? LibraryEntry{} : *it;
  }

  static FieldResult found(FieldKey key, FieldStatus status, std::string value) {
    FieldResult field = FieldResult::missing(key);
    field.status = status;
    field.value = std::move(value);
    return field;
  }
};

TEST_F(AppModelTest, StoreThatCannotOpenLeavesFilesPendingAndStartsNothing) {
  std::ofstream(root.filePath("blocker").toStdString()) << "x";
  qputenv("VELBRO_LIBRARY_DIRECTORY", root.filePath("blocker").toUtf8());
  auto model = started();
  EXPECT_FALSE(model->store());
  EXPECT_FALSE(model->hasEngine());
  ASSERT_TRUE(model->startupError());
  EXPECT_TRUE(model->startupError()->starts_with("The library database could not be opened: "));
  model->add({"/nowhere/a.txt"});
  EXPECT_EQ(AppModel::pendingURLs(), std::vector<std::filesystem::path>{"/nowhere/a.txt"});
  EXPECT_FALSE(model->lastMessage());

  LibraryEntry processed;
  processed.result = DocumentResult{.fileName = "a.pdf", .ai = AIRunInfo("unavailable")};
  EXPECT_FALSE(model->correct(processed, FieldKey::vendorName, "ACME"));
  EXPECT_EQ(model->correctionError(), "The library is unavailable. Your change was not saved.");
  EXPECT_EQ(model->lastMessage(), model->correctionError());
  // Regression: a template learned without a library was reported as learned.
  EXPECT_EQ(model->createTemplate(processed, {}), "The library is unavailable.");
}

// Regression: a damaged library opened as an empty one, the engine started
// and the next launch's file was written into it.
TEST_F(AppModelTest, DamagedLibraryGetsTheStartupErrorAndIsNeverWritten) {
  const std::filesystem::path library = VelbroStore::defaultURL();
  testing::makeDamagedLibrary(library);
  const std::string damaged = testing::fileBytes(library);
  int engines = 0;
  countEngines(engines);
  {
    // A launch file, before the check has run.
    auto model = started({file("launch.pdf")});
    ASSERT_TRUE(model->startupError());
    EXPECT_TRUE(model->startupError()->starts_with("The library database could not be opened: ")) << *model->startupError();
    EXPECT_FALSE(model->hasEngine());
    EXPECT_FALSE(model->store());
    EXPECT_TRUE(model->entries().empty()) << "never shown as an empty library";
    EXPECT_EQ(AppModel::pendingURLs().size(), 1u) << "the file waits; nothing was submitted";
    EXPECT_EQ(engines, 1);
  }
  EXPECT_EQ(testing::fileBytes(library), damaged);
}

// Regression: a quit during the library's check at start waited for the
// check to read the whole file (seconds for a large library, past the
// quit's bound). The quit stops it: no verdict, the store let go once the
// check's thread ended, the library as it was.
TEST_F(AppModelTest, AQuitDuringTheLibrarysCheckStopsItAndLeavesTheLibrarySound) {
  const std::filesystem::path library = VelbroStore::defaultURL();
  {
    VelbroStore store(library);
    for (int i = 0; i < 20; ++i) {
      const std::string id = store.addDocument("/in/" + std::to_string(i) + ".pdf", "manual").id;
      store.saveResult(testing::tenFieldResult(std::to_string(i)), id, "rules");
    }
  }
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  auto checking = std::make_shared<std::atomic<bool>>(false);
  seams.beforeCheck = [held, checking] {
    *checking = true;
    held.wait();
  };
  auto model = std::make_unique<AppModel>(seams);
  ASSERT_TRUE(waitFor([&] { return checking->load(); }));
  std::weak_ptr<VelbroStore> store = model->sharedStore();
  model.reset();
  {
    // Asked after the quit, a check of that store stops at once too.
    const std::shared_ptr<VelbroStore> kept = store.lock();
    ASSERT_TRUE(kept);
    EXPECT_THROW(kept->checkIntegrity(), CheckInterruptedError);
  }
  release.set_value();
  EXPECT_TRUE(waitFor([&] { return store.expired(); })) << "the check's thread still holds the library";
  VelbroStore reopened(library);
  EXPECT_FALSE(reopened.damage());
  EXPECT_NO_THROW(reopened.checkIntegrity());
  EXPECT_EQ(reopened.entries().size(), 20u);
}

// Regression: with the library on a full disk, files passed at launch were
// never recorded and never named.
TEST_F(AppModelTest, AFullDiskNamesTheFilesThatWereNotAdded) {
  seams.openStore = [] {
    auto store = std::make_unique<VelbroStore>(VelbroStore::defaultURL());
    // The disk fills up a few pages on.
    store->writer().write([](Connection& db) {
      auto pages = db.query("PRAGMA page_count");
      pages.next();
      db.execute("PRAGMA max_page_count = " + std::to_string(pages.firstInteger() + 2));
    });
    return store;
  };
  seams.makeEngine = [](VelbroStore& store, ExtractionMode mode, const CSVFormat& csv) -> std::unique_ptr<EngineLink> {
    AutomationEngine::Seams engineSeams;
    engineSeams.pipelines = [](AutomationEngine::PipelineRequest) -> AutomationEngine::DocumentProcessor {
      return [](const std::filesystem::path& file, const std::string& documentID) {
        return DocumentResult{.documentID = documentID, .fileName = file.filename().string(), .ai = AIRunInfo("unavailable")};
      };
    };
    return std::make_unique<AutomationEngineLink>(store, mode, csv, nullptr, std::move(engineSeams));
  };
  auto model = started();
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 60; ++i) files.push_back(file("scan-" + std::to_string(100 + i) + "-with-a-long-name.pdf"));
  model->add(files);
  ASSERT_TRUE(waitFor([&] { return tasks == 1; }, 20000));
  ASSERT_TRUE(model->stickyMessage());
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(*model->stickyMessage(), parts,
                               std::regex(R"((\d+) files could not be added: the disk is full\. (.+) and (\d+) more\.)")))
      << *model->stickyMessage();
  const std::size_t notAdded = std::stoul(parts[1]);
  ASSERT_GT(notAdded, 6u);
  ASSERT_LT(notAdded, 60u) << "some files fit before the disk filled";
  EXPECT_EQ(std::stoul(parts[3]), notAdded - 5);
  // Named are exactly the files that never got a job, and none of them
  // keeps a document row ("Not processed" for good).
  std::vector<std::string> missing;
  for (const auto& f : files) {
    const auto [jobs, documents] = model->store()->writer().read([&](Connection& db) {
      auto count = db.query(
          "SELECT (SELECT COUNT(*) FROM extraction_jobs WHERE path = ?1) AS jobs,"
          " (SELECT COUNT(*) FROM documents WHERE path = ?1) AS documents");
      count.bind(f.string());
      count.next();
      return std::pair(count.integer("jobs"), count.integer("documents"));
    });
    EXPECT_EQ(jobs, documents) << f;
    if (jobs == 0) missing.push_back(f.filename().string());
  }
  ASSERT_EQ(missing.size(), notAdded) << ::testing::PrintToString(missing) << *model->stickyMessage();
  EXPECT_EQ(parts[2].str(), missing[0] + ", " + missing[1] + ", " + missing[2] + ", " + missing[3] + ", " + missing[4]);
  // It stays until dismissed.
  model->setLastMessage("something else");
  EXPECT_TRUE(model->stickyMessage());
  model->dismissStickyMessage();
  EXPECT_FALSE(model->stickyMessage());
}

// A document whose job waits in the store shows as waiting, also when no
// engine event said so (the engine stopped).
TEST_F(AppModelTest, WaitingDocumentsAreCountedFromTheStoresQueue) {
  seams.makeEngine = [this](VelbroStore& store, ExtractionMode, const CSVFormat&) {
    store.addDocument("/in/waiting.pdf", "manual");
    store.enqueue("/in/waiting.pdf");
    auto e = std::make_unique<test::StubEngine>(store);
    engine = e.get();
    return e;
  };
  auto model = started();
  ASSERT_EQ(model->entries().size(), 1u);
  EXPECT_EQ(model->pendingJobs(), 1);
  EXPECT_EQ(model->inProgress(), std::set<std::string>{"/in/waiting.pdf"});
  EXPECT_TRUE(model->isProcessing(model->entries().front()));
}

// Regression: a read-only library opened as if normal, and files passed at
// launch were dropped; in a folder that cannot be written it was a start-up
// error although it could be read.
TEST_F(AppModelTest, ReadOnlyLibraryOpensReadOnlyAndNamesTheLaunchFiles) {
  namespace fs = std::filesystem;
  const fs::path library = VelbroStore::defaultURL();
  const fs::path folder = library.parent_path();
  { VelbroStore(library).addDocument("/in/old.pdf", "manual"); }
  const std::pair<fs::path, fs::perms> cases[] = {{library, fs::perms::owner_read},
                                                  {folder, fs::perms::owner_read | fs::perms::owner_exec}};
  for (const auto& [readOnly, permissions] : cases) {
    SCOPED_TRACE(readOnly.string());
    fs::permissions(readOnly, permissions);
    const std::string before = testing::fileBytes(library);
    int engines = 0;
    countEngines(engines);
    {
      auto model = started({file("a.pdf"), file("b.pdf")});  // the launch files
      ASSERT_TRUE(model->store());
      EXPECT_TRUE(model->store()->isReadOnly());
      EXPECT_FALSE(model->hasEngine());
      EXPECT_EQ(engines, 0);
      EXPECT_FALSE(model->startupError());
      EXPECT_EQ(model->libraryNotice(), "The library is read-only: nothing can be added or changed.");
      EXPECT_EQ(model->stickyMessage(), "2 files could not be added: the library is read-only. a.pdf and b.pdf.");
      EXPECT_EQ(model->entries().size(), 1u) << "the library is still shown";
      EXPECT_TRUE(AppModel::pendingURLs().empty());
    }
    EXPECT_EQ(testing::fileBytes(library), before);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  }

  // A folder that cannot be written and holds no library is a start-up
  // error that says so.
  fs::remove(library);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  auto model = started();
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(model->startupError(), "The library database could not be opened: the library folder " +
                                       folder.string() + " cannot be written");
}

TEST_F(AppModelTest, EngineStartFailureIsReportedAndStartGoesOn) {
  const auto pdf = file("early.pdf");
  AppModel::pendingURLs().push_back(pdf);
  seams.makeEngine = [this](VelbroStore& store, ExtractionMode, const CSVFormat&) {
    auto e = std::make_unique<test::StubEngine>(store);
    e->startError = "watcher refused";
    e->store.addDocument("/old/known.pdf", "manual");
    engine = e.get();
    return e;
  };
  auto model = started();
  EXPECT_EQ(model->lastMessage(), "Automation could not start: watcher refused");
  EXPECT_FALSE(model->onboarding());  // an existing library ends the first run
  EXPECT_TRUE(AppSettings(seams.settingsFile).onboarded());
  EXPECT_FALSE(model->showsOnboarding());
  model->setPreviewOnboarding(true);
  EXPECT_TRUE(model->showsOnboarding());
  ASSERT_TRUE(waitFor([&] { return model->entries().size() == 2; }));
  EXPECT_TRUE(AppModel::pendingURLs().empty());
}

// The whole library is read before the library's check and the engine's
// start, not after them; what the engine's start writes follows before the
// start is done.
TEST_F(AppModelTest, TheWholeLibraryComesBeforeTheEngineHasStartedAndWhatItsStartWroteFollows) {
  {
    VelbroStore store(VelbroStore::defaultURL());
    store.addDocument("/old/known.pdf", "manual");
    store.addDocument("/old/also-known.pdf", "manual");
  }
  seams.firstPage = 1;  // so that the first page is not the whole library
  struct HeldStart : test::StubEngine {
    std::shared_future<void> held;
    HeldStart(VelbroStore& s, std::shared_future<void> h) : StubEngine(s), held(std::move(h)) {}
    std::future<void> start() override {
      return std::async(std::launch::deferred, [this] {
        held.get();
        store.addDocument("/old/found-at-start.pdf", "manual");
      });
    }
  };
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  seams.makeEngine = [this, held](VelbroStore& store, ExtractionMode, const CSVFormat&) {
    auto e = std::make_unique<HeldStart>(store, held);
    engine = e.get();
    return e;
  };
  auto model = std::make_unique<AppModel>(seams);
  bool done = false;
  QObject::connect(model.get(), &AppModel::started, [&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return model->libraryComplete(); }));
  EXPECT_EQ(model->entries().size(), 2u);
  EXPECT_FALSE(done);
  release.set_value();
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(model->entries().size(), 3u);
}

TEST_F(AppModelTest, LaunchModeAndSettingActions) {
  {
    AppSettings s(seams.settingsFile);
    s.setMode(ExtractionMode::hybrid);
  }
  seams.aiAvailability = [] { return AIAvailability::available(); };
  auto model = started();
  EXPECT_EQ(model->mode(), ExtractionMode::hybrid);

  int notified = 0;
  QObject::connect(model.get(), &AppModel::changed, [&](AppModel::Property) { ++notified; });
  model->setCSVRegional(true);  // equal: rewritten and sent again, nobody notified
  EXPECT_EQ(notified, 0);
  ASSERT_EQ(engine->formats.size(), 1u);
  EXPECT_EQ(engine->formats.back(), CSVFormat::standard());  // en_US decimal point
  EXPECT_TRUE(AppSettings(seams.settingsFile).csvRegional());
  model->setCSVRegional(false);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(AppSettings(seams.settingsFile).csvRegional());
}

TEST_F(AppModelTest, BurstOfFinishedJobsCostsOneBackgroundRead) {
  auto model = started();
  for (int i = 0; i < 20; ++i) {
    event({Kind::jobFinished, "/x/" + std::to_string(i) + ".pdf", {}, FlowExecution::Outcome::verified});
    waitFor([] { return false; }, 50);
  }
  EXPECT_EQ(model->backgroundReads(), 0);
  ASSERT_TRUE(waitFor([&] { return model->backgroundReads() == 1; }));
  waitFor([] { return false; }, 300);
  EXPECT_EQ(model->backgroundReads(), 1);
}

TEST_F(AppModelTest, BackgroundReadOvertakenByDirectReadIsDropped) {
  // Shared with the pool thread, which may outlive a failed assertion here.
  struct Gate {
    std::atomic<bool> reading = false;
    std::atomic<bool> released = false;
  };
  auto gate = std::make_shared<Gate>();
  seams.beforeBackgroundRead = [gate] {
    gate->reading = true;
    while (!gate->released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  auto model = started();
  struct Release {
    std::shared_ptr<Gate> gate;
    ~Release() { gate->released = true; }
  } release{gate};
  event({Kind::jobFinished, "/x/a.pdf", {}, FlowExecution::Outcome::failed});
  ASSERT_TRUE(waitFor([&] { return gate->reading.load(); }));
  model->store()->addDocument("/x/new.pdf", "manual");
  model->reload();
  ASSERT_EQ(model->entries().size(), 1u);
  seams.beforeBackgroundRead = [] {};
  gate->released = true;
  // The stale read is dropped and another delayed read follows.
  ASSERT_TRUE(waitFor([&] { return model->backgroundReads() == 2; }));
  EXPECT_EQ(model->entries().size(), 1u);
}

TEST_F(AppModelTest, EventsKeepProcessingPendingAndDuplicateMessage) {
  auto model = started();
  event({Kind::jobStarted, "/Invoices/inv-7.pdf"});
  waitFor([&] { return !model->processing().empty(); });
  EXPECT_EQ(model->processing(), (std::set<std::string>{"/Invoices/inv-7.pdf"}));
  event({Kind::jobFinished, "/Invoices/inv-7.pdf", {}, FlowExecution::Outcome::duplicate});
  ASSERT_TRUE(waitFor([&] { return model->processing().empty(); }));
  EXPECT_EQ(model->lastMessage(), "inv-7.pdf is already in your library; the earlier copy carries its review.");
  event({Kind::queueChanged, {}, {}, {}, 3});
  ASSERT_TRUE(waitFor([&] { return model->pendingJobs() == 3; }));
}

// A burst of engine events before the GUI thread's next turn is taken as
// one: every job told, the sets changed once, the last duplicate named.
TEST_F(AppModelTest, EngineEventsOfOneTurnMakeOneUpdate) {
  auto model = started();
  std::map<AppModel::Property, int> notified;
  std::vector<FlowExecution::Outcome> told;
  QObject::connect(model.get(), &AppModel::changed, [&](AppModel::Property p) { ++notified[p]; });
  QObject::connect(model.get(), &AppModel::jobFinished, [&](FlowExecution::Outcome o) { told.push_back(o); });
  using O = FlowExecution::Outcome;
  const std::vector<EngineEvent> burst = {
      {Kind::queueChanged, {}, {}, {}, 4},        {Kind::jobStarted, "/in/a.pdf"},
      {Kind::jobStarted, "/in/b.pdf"},            {Kind::jobFinished, "/in/a.pdf", {}, O::duplicate},
      {Kind::queueChanged, {}, {}, {}, 3},        {Kind::jobStarted, "/in/c.pdf"},
      {Kind::jobFinished, "/in/b.pdf", {}, O::needsReview},
      {Kind::jobFinished, "/in/c.pdf", {}, O::duplicate},
      {Kind::jobStarted, "/in/d.pdf"},            {Kind::queueChanged, {}, {}, {}, 1},
  };
  for (const EngineEvent& e : burst) event(e);
  ASSERT_TRUE(waitFor([&] { return told.size() == 3; }));
  EXPECT_EQ(told, (std::vector<O>{O::duplicate, O::needsReview, O::duplicate}));
  EXPECT_EQ(model->processing(), (std::set<std::string>{"/in/d.pdf"}));
  EXPECT_EQ(model->pendingJobs(), 1);
  EXPECT_EQ(notified[AppModel::Property::processing], 1);
  EXPECT_EQ(notified[AppModel::Property::pendingJobs], 1);
  EXPECT_EQ(notified[AppModel::Property::lastMessage], 1);
  EXPECT_EQ(model->lastMessage(), "c.pdf is already in your library; the earlier copy carries its review.");
  // The finished jobs are read back once.
  ASSERT_TRUE(waitFor([&] { return model->backgroundReads() == 1; }));
}

// Regression: a document whose result the library could not save (a full
// disk) stayed "Processing" with nothing said; once it ran again, the
// summary counted it as a document that could not be read. It is told as
// not saved, and counted only when it is.
TEST_F(AppModelTest, ARunTheLibraryCouldNotSaveIsToldAndNotCounted) {
  auto model = started();
  std::vector<FlowExecution::Outcome> told;
  QObject::connect(model.get(), &AppModel::jobFinished, [&](FlowExecution::Outcome o) { told.push_back(o); });
  EngineEvent refused{Kind::jobFinished, "/in/a.pdf", {}, FlowExecution::Outcome::failed};
  refused.refused = "database or disk is full";
  event({Kind::jobStarted, "/in/a.pdf"});
  event(refused);
  ASSERT_TRUE(waitFor([&] { return model->lastMessage().has_value(); }));
  EXPECT_EQ(model->lastMessage(), "a.pdf could not be saved: database or disk is full");
  EXPECT_TRUE(model->processing().empty());
  EXPECT_TRUE(told.empty());
}

TEST_F(AppModelTest, AddRefusesNonCandidatesAndSelectsTheFirstCandidate) {
  auto model = started();
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  const auto pdf = file("a.pdf"), txt = file("b.txt"), lock = file("~$c.pdf");
  model->add({txt, pdf, lock}, true, {{FieldKey::totalAmount, "12.50"}});
  EXPECT_EQ(model->lastMessage(), "Only PDF, EML and e-invoice XML files can be added.");
  EXPECT_EQ(model->firstDocumentPath(), pdf.string());
  ASSERT_TRUE(waitFor([&] { return tasks == 1; }));
  ASSERT_TRUE(model->selectedEntry());
  EXPECT_EQ(model->selectedEntry()->document.path, pdf.string());
  EXPECT_EQ(model->selectedEntry()->corrections.at(FieldKey::totalAmount), "12.50");
  EXPECT_TRUE(model->reviewingDocument());

  model->setLastMessage(std::nullopt);
  model->add({});
  model->add({file("only.png")});
  EXPECT_EQ(model->lastMessage(), "Only PDF, EML and e-invoice XML files can be added.");
  EXPECT_EQ(engine->submitted.size(), 1u);
}

// Regression: a relative path (a launch from the file's folder) reached the
// engine as given: the added document was not selected, and the same file
// named absolutely became a second document.
TEST_F(AppModelTest, RelativePathsAreMadeAbsoluteBeforeTheyAreAdded) {
  auto model = started();
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  const auto pdf = file("a.pdf");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(root.path().toStdString());
  model->add({"a.pdf"});
  std::filesystem::current_path(before);
  ASSERT_TRUE(waitFor([&] { return tasks == 1; }));
  EXPECT_EQ(engine->submitted, std::vector<std::filesystem::path>{pdf});
  ASSERT_TRUE(model->selectedEntry());
  EXPECT_EQ(model->selectedEntry()->document.path, pdf.string());
  model->add({pdf});
  ASSERT_TRUE(waitFor([&] { return tasks == 2; }));
  EXPECT_EQ(model->entries().size(), 1u);
}

// Adding a document that is already in the library used to do nothing at
// all; it is submitted again, takes the confirmed values and opens.
TEST_F(AppModelTest, AddingAKnownDocumentSubmitsItAgainAndOpensIt) {
  auto model = started();
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  const auto pdf = file("a.pdf");
  model->add({pdf});
  ASSERT_TRUE(waitFor([&] { return tasks == 1; }));
  const std::string id = model->selectedEntry()->id();
  model->setSelectedDocumentID(std::nullopt);
  model->add({pdf}, true, {{FieldKey::currency, "EUR"}});
  ASSERT_TRUE(waitFor([&] { return tasks == 2; }));
  EXPECT_EQ(engine->submitted.size(), 2u);
  EXPECT_EQ(model->entries().size(), 1u);
  ASSERT_TRUE(model->selectedEntry());
  EXPECT_EQ(model->selectedEntry()->id(), id);
  EXPECT_EQ(model->selectedEntry()->corrections.at(FieldKey::currency), "EUR");
  EXPECT_TRUE(model->reviewingDocument());
}

struct LegacyCase {
  const char* name;
  std::string json;
  bool moved;
  std::size_t documents;
};

TEST_F(AppModelTest, LegacyLibraryImport) {
  const auto kept = file("kept.pdf");
  const LegacyCase cases[] = {
      {"empty array", "[]", true, 0},
      {"not JSON", "[{", false, 0},
      {"record without corrections", R"([{"path":"/gone/a.pdf"}])", false, 0},
      {"null corrections", R"([{"path":"/gone/a.pdf","corrections":null}])", false, 0},
      {"gone file and odd key",
       R"([{"path":"/gone/a.pdf","corrections":{"total":"1","total_amount":"9.99"}},{"path":")" + kept.string() +
           R"(","corrections":{},"extra":1}])",
       true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("VELBRO_LIBRARY_DIRECTORY", data.filePath("library").toUtf8());
    QDir().mkpath(data.filePath("Velbro"));
    const std::string legacy = data.filePath("Velbro/library.json").toStdString();
    std::ofstream(legacy) << c.json;
    auto model = started();
    waitFor([] { return false; }, 30);
    EXPECT_EQ(std::filesystem::exists(legacy + ".migrated"), c.moved);
    EXPECT_EQ(std::filesystem::exists(legacy), !c.moved);
    model->reload();
    EXPECT_EQ(model->entries().size(), c.documents);
    for (const auto& e : model->entries()) {
      if (e.document.path == "/gone/a.pdf") {
        EXPECT_EQ(e.corrections, (std::map<FieldKey, std::string>{{FieldKey::totalAmount, "9.99"}}));
      }
    }
    if (c.documents == 2) {
      EXPECT_EQ(engine->submitted, std::vector<std::filesystem::path>{kept});
    }
  }
}

// Regression: on a full disk the import of the earlier library stored none
// of its documents and confirmed values, and still renamed its file, so
// they were never imported. The file stays, and the next start imports it.
TEST_F(AppModelTest, ALegacyLibraryTheFullDiskRefusedIsImportedAtTheNextStart) {
  velbro::testing::FullDisk::install();
  QDir().mkpath(root.filePath("XDG_DATA_HOME/Velbro"));
  const std::string legacy = root.filePath("XDG_DATA_HOME/Velbro/library.json").toStdString();
  std::ofstream(legacy) << R"([{"path":"/gone/a.pdf","corrections":{"total_amount":"9.99"}}])";
  std::ofstream(legacy + ".migrated") << "an earlier import's file";
  { VelbroStore made(VelbroStore::defaultURL()); }
  {
    velbro::testing::FullDisk::Filled full;
    auto model = started();
    EXPECT_TRUE(std::filesystem::exists(legacy));
  }
  auto model = started();
  EXPECT_FALSE(std::filesystem::exists(legacy));
  EXPECT_EQ(velbro::testing::fileBytes(legacy + ".migrated"), "an earlier import's file") << "never replaced";
  EXPECT_TRUE(std::filesystem::exists(root.filePath("XDG_DATA_HOME/Velbro/library.json 2.migrated").toStdString()));
  model->reload();
  ASSERT_EQ(model->entries().size(), 1u);
  EXPECT_EQ(model->entries()[0].corrections, (std::map<FieldKey, std::string>{{FieldKey::totalAmount, "9.99"}}));
}

TEST_F(AppModelTest, CorrectionsNormaliseSaveAndReport) {
  auto model = started();
  const auto doc = model->store()->addDocument("/d/a.pdf", "manual");
  model->reload();
  const LibraryEntry entry = model->entries().front();

  EXPECT_FALSE(model->correct(entry, FieldKey::dueDate, "soon"));
  EXPECT_EQ(model->correctionError(), "This cannot be read as due date.");
  EXPECT_FALSE(model->lastMessage());
  EXPECT_FALSE(model->correct(entry, FieldKey::vendorName, "   "));
  EXPECT_EQ(model->correctionError(), "Enter a value before saving.");

  EXPECT_TRUE(model->correct(entry, FieldKey::issueDate, " 03/04/2024 "));
  EXPECT_FALSE(model->correctionError());
  EXPECT_EQ(model->entries().front().corrections.at(FieldKey::issueDate), "2024-03-04");
  EXPECT_TRUE(model->correct(entry, FieldKey::issueDate, std::nullopt));
  EXPECT_TRUE(model->entries().front().corrections.empty());
  EXPECT_EQ(model->entries().front().id(), doc.id);
}

// The window never waits for the disk: a correction shows at once while the
// library's writer is held (a slow disk), and a quit meanwhile waits for the
// write rather than drop it.
TEST_F(AppModelTest, ACorrectionShowsAtOnceWhileTheWriterIsHeldAndAQuitKeepsIt) {
  auto model = started();
  const auto doc = model->store()->addDocument("/d/a.pdf", "manual");
  model->reload();
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  model->store()->writer().post([held](Connection&) { held.wait(); });
  ASSERT_TRUE(model->correct(model->entries().front(), FieldKey::vendorName, "ACME GmbH"));
  ASSERT_TRUE(model->correct(model->entries().front(), FieldKey::iban, "DE89370400440532013000"));
  const std::map<FieldKey, std::string> corrected{{FieldKey::vendorName, "ACME GmbH"},
                                                  {FieldKey::iban, "DE89370400440532013000"}};
  EXPECT_EQ(model->entries().front().corrections, corrected);
  std::thread freed([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  model.reset();
  freed.join();
  VelbroStore reopened(VelbroStore::defaultURL());
  EXPECT_EQ(reopened.compactEntry(doc.id)->corrections, corrected);
}

// A correction the library refuses when its write runs is told then, and the
// entry shows what the library holds again.
TEST_F(AppModelTest, ACorrectionRefusedLaterIsToldAndUndoneOnScreen) {
  auto model = started();
  model->store()->addDocument("/d/a.pdf", "manual");
  model->reload();
  model->store()->writer().write([](Connection& db) {
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON corrections BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  });
  ASSERT_TRUE(model->correct(model->entries().front(), FieldKey::vendorName, "ACME GmbH"));
  EXPECT_EQ(model->entries().front().corrections.size(), 1u);
  ASSERT_TRUE(waitFor([&] { return model->correctionError().has_value(); }));
  EXPECT_EQ(model->correctionError(), "Change could not be saved: database or disk is full");
  EXPECT_EQ(model->lastMessage(), model->correctionError());
  EXPECT_TRUE(model->entries().front().corrections.empty());
}

// Two corrections of one document with a library read applied between them
// (a watched folder's arrival) while the writer is busy: both stay shown, in
// the list and in the review's read, both are stored, and accepting what
// shows writes no older value back.
TEST_F(AppModelTest, TwoCorrectionsWithAReadBetweenThemStayShownAndStored) {
  using Correct = std::function<void(FieldKey, const std::string&)>;
  struct Case {
    const char* read;
    std::function<void(AppModel&, const Correct&)> run;
  };
  const std::vector<Case> cases = {
      // The first write has ended but is not yet heard of; the read sees
      // it, the second waits behind a busy writer.
      {"direct",
       [](AppModel& model, const Correct& correct) {
         correct(FieldKey::vendorName, "ACME GmbH");
         model.store()->finishWrites();
         model.reload();
         std::promise<void> release;
         holdWriter(model, release.get_future().share());
         correct(FieldKey::iban, "DE89370400440532013000");
         std::thread freed([&] {
           std::this_thread::sleep_for(std::chrono::milliseconds(200));
           release.set_value();
         });
         EXPECT_TRUE(writesHeard(model));
         freed.join();
       }},
      // A read after an arrival, begun while both writes wait.
      {"after an arrival",
       [this](AppModel& model, const Correct& correct) {
         std::promise<void> release;
         holdWriter(model, release.get_future().share());
         correct(FieldKey::vendorName, "ACME GmbH");
         const int reads = model.backgroundReads();
         event({Kind::jobFinished, "/x/arrived.pdf", {}, FlowExecution::Outcome::verified});
         EXPECT_TRUE(waitFor([&] { return model.backgroundReads() > reads; }));
         correct(FieldKey::iban, "DE89370400440532013000");
         release.set_value();
         EXPECT_TRUE(writesHeard(model));
         waitFor([] { return false; }, 300);  // the read lands
       }},
  };
  auto model = started();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    const auto doc = model->store()->addDocument(std::string("/d/") + c.read + ".pdf", "manual");
    DocumentResult result{.documentID = doc.id, .fileName = "a.pdf", .ai = AIRunInfo("unavailable")};
    result.fields = {found(FieldKey::vendorName, FieldStatus::needsReview, "Acme"),
                     found(FieldKey::iban, FieldStatus::needsReview, "GB82WEST12345698765432")};
    model->store()->saveResult(result, doc.id, "rules");
    model->reload();
    c.run(*model, [&](FieldKey key, const std::string& value) {
      EXPECT_TRUE(model->correct(held(*model, doc.id), key, value));
      // Shown at once, with every change made before.
      EXPECT_EQ(held(*model, doc.id).corrections.at(FieldKey::vendorName), "ACME GmbH");
    });

    const std::map<FieldKey, std::string> both{{FieldKey::vendorName, "ACME GmbH"},
                                               {FieldKey::iban, "DE89370400440532013000"}};
    EXPECT_EQ(held(*model, doc.id).corrections, both);
    EXPECT_EQ(model->fullEntry(held(*model, doc.id)).corrections, both);
    EXPECT_EQ(model->store()->compactEntry(doc.id)->corrections, both);
    const auto shown = LibraryViews::effective(held(*model, doc.id), FieldKey::iban).value;
    ASSERT_TRUE(model->correct(held(*model, doc.id), FieldKey::iban, shown));
    ASSERT_TRUE(writesHeard(*model));
    EXPECT_EQ(model->store()->compactEntry(doc.id)->corrections, both);
  }
}

// A template is learned from the corrections the user made, also those the
// busy writer has not yet stored.
TEST_F(AppModelTest, ATemplateLearnsTheCorrectionsStillOnTheirWay) {
  auto model = started();
  const auto doc = model->store()->addDocument("/d/n.pdf", "manual");
  DocumentResult result{.documentID = doc.id, .fileName = "n.pdf", .ai = AIRunInfo("unavailable")};
  result.fields = {found(FieldKey::documentNumber, FieldStatus::verified, "NW-2024-017"),
                   found(FieldKey::totalAmount, FieldStatus::verified, "1200.00")};
  model->store()->saveResult(result, doc.id, "rules");
  model->reload();
  const std::vector<TextSection> sections = {
      {"page:1", 1, u"Northwind Traders Ltd\nInvoice No: NW-2024-017\nTotal: 1200.00\n", TextOrigin::textLayer, {}}};

  std::promise<void> release;
  holdWriter(*model, release.get_future().share());
  ASSERT_TRUE(model->correct(held(*model, doc.id), FieldKey::vendorName, "Northwind Traders Ltd"));
  std::thread freed([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
  });
  const std::string told = model->createTemplate(held(*model, doc.id), sections);
  freed.join();
  EXPECT_TRUE(told.starts_with("Template for Northwind Traders Ltd learned")) << told;
}

// Values confirmed before a file is added (Quick Extract) are in the
// library before its job can read the document; a file not added leaves no
// document behind for them.
TEST_F(AppModelTest, ValuesConfirmedBeforeAddingAreStoredBeforeTheJob) {
  auto model = started();
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  const std::map<FieldKey, std::string> confirmed{{FieldKey::taxID, "DE123456789"}};
  std::optional<std::map<FieldKey, std::string>> atSubmit;
  engine->onSubmit = [&](const std::string& path) {
    atSubmit = model->store()->compactEntry(model->store()->document(path)->id)->corrections;
  };
  const auto pdf = file("q.pdf");
  model->add({pdf}, false, confirmed);
  ASSERT_TRUE(waitFor([&] { return tasks == 1; }));
  EXPECT_EQ(atSubmit, confirmed);
  ASSERT_TRUE(model->selectedEntry());
  EXPECT_EQ(model->selectedEntry()->corrections, confirmed);

  engine->submitError = "the disk is full";
  const auto refused = file("r.pdf");
  model->add({refused}, false, confirmed);
  ASSERT_TRUE(waitFor([&] { return tasks == 2; }));
  EXPECT_FALSE(model->store()->document(refused.string()));
  EXPECT_EQ(model->entries().size(), 1u);
}

TEST_F(AppModelTest, ExportCountsOnlyEntriesWithResults) {
  auto model = started();
  LibraryEntry withResult;
  withResult.result = DocumentResult{.fileName = "a.pdf", .ai = AIRunInfo("unavailable")};
  const LibraryEntry without;
  const std::filesystem::path target = root.filePath("out.csv").toStdString();
  model->exportEntries({withResult, without, withResult}, "csv", target);
  EXPECT_EQ(model->lastMessage(), "Exported 2 records to out.csv.");
  std::ifstream in(target, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF" "file,"));
  model->exportEntries({withResult}, "json", root.filePath("one.json").toStdString());
  EXPECT_EQ(model->lastMessage(), "Exported 1 record to one.json.");
  model->exportEntries({}, "csv", root.filePath("missing/dir/x.csv").toStdString());
  EXPECT_EQ(model->lastMessage(), "Export failed: No such file or directory");
  EXPECT_EQ(model->store()->exportHistory(10).size(), 2u);

  // Any name the file system takes, up to its longest, and a file written
  // over keeps the permissions its owner gave it.
  for (const std::size_t length : {248u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".csv";
    const std::filesystem::path longName = root.filePath(QString::fromStdString(name)).toStdString();
    model->exportEntries({withResult}, "csv", longName);
    EXPECT_EQ(model->lastMessage(), "Exported 1 record to " + name + ".");
    EXPECT_TRUE(std::filesystem::exists(longName)) << length;
  }
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  model->exportEntries({withResult}, "csv", target);
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Regression: an export from a read-only library (or with the disk full)
// was written, yet reported as failed, because its history row could not be.
TEST_F(AppModelTest, AWrittenExportIsReportedAsWrittenWhenItsHistoryRowIsNot) {
  const std::filesystem::path library = VelbroStore::defaultURL();
  { VelbroStore(library).addDocument("/in/old.pdf", "manual"); }
  std::filesystem::permissions(library, std::filesystem::perms::owner_read);
  auto model = started();
  ASSERT_TRUE(model->store()->isReadOnly());
  LibraryEntry withResult;
  withResult.result = DocumentResult{.fileName = "a.pdf", .ai = AIRunInfo("unavailable")};
  const std::filesystem::path target = root.filePath("out.csv").toStdString();
  model->exportEntries({withResult}, "csv", target);
  EXPECT_EQ(model->lastMessage(), "Exported 1 record to out.csv.");
  EXPECT_TRUE(std::filesystem::exists(target));
  std::filesystem::permissions(library, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// An export the disk cannot take says so in the system's words, leaves the
// file that was there as it was, and leaves no history row.
TEST_F(AppModelTest, AnExportTheDiskCannotTakeKeepsTheOldFileAndSaysWhy) {
  auto model = started();
  LibraryEntry withResult;
  withResult.result = DocumentResult{.fileName = "a.pdf", .ai = AIRunInfo("unavailable")};
  const std::filesystem::path target = root.filePath("out.csv").toStdString();
  std::ofstream(target) << "the last export";
  FileOperations::setFaultHook([](FileOperations::Step step) {
    return step == FileOperations::Step::writeTemporary ? ENOSPC : 0;
  });
  model->exportEntries({withResult}, "csv", target);
  FileOperations::setFaultHook({});
  EXPECT_EQ(model->lastMessage(), std::string("Export failed: ") + std::strerror(ENOSPC));
  EXPECT_EQ(velbro::testing::fileBytes(target), "the last export");
  EXPECT_TRUE(model->store()->exportHistory(5).empty());
}

TEST_F(AppModelTest, FlowsAddSelectAndDelete) {
  auto model = started();
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  model->addFlow(root.filePath("Inbox").toStdString());
  ASSERT_EQ(model->flows().size(), 1u);
  const Flow flow = model->flows().front();
  EXPECT_EQ(flow.name, "Inbox");
  EXPECT_EQ(model->sidebar(), SidebarItem::flow(flow.id));
  ASSERT_TRUE(waitFor([&] { return tasks == 1; }));
  // A deletion the library refuses is told, and the flow stays where it was.
  model->store()->writer().write([](Connection& db) {
    db.execute("CREATE TRIGGER refuse BEFORE DELETE ON flows BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  });
  model->deleteFlow(flow.id);
  EXPECT_EQ(model->lastMessage(), "The automation could not be deleted: database or disk is full");
  EXPECT_EQ(model->sidebar(), SidebarItem::flow(flow.id));
  EXPECT_EQ(model->flows().size(), 1u);
  model->store()->writer().write([](Connection& db) { db.execute("DROP TRIGGER refuse"); });
  model->deleteFlow(flow.id);
  EXPECT_EQ(model->sidebar(), SidebarItem{});
  ASSERT_TRUE(waitFor([&] { return tasks == 2; }));
  EXPECT_TRUE(model->flows().empty());
  EXPECT_EQ(engine->flowReloads, 2);
}

// Regression: two flows could be given one delivery file and then
// overwrote each other's rows at every delivery.
TEST_F(AppModelTest, ADeliveryFileAnotherFlowUsesIsRefusedWhenTheFlowIsSaved) {
  auto model = started();
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  QDir().mkpath(root.filePath("Inbox"));
  QDir().mkpath(root.filePath("Other/Inbox"));
  model->addFlow(root.filePath("Inbox").toStdString());
  model->addFlow(root.filePath("Other/Inbox").toStdString());  // the same name, as the save dialog proposes
  ASSERT_TRUE(waitFor([&] { return tasks == 2; }));
  const auto flowIn = [&](const QString& folder) {
    for (const Flow& f : model->store()->flows()) {
      if (f.folderPath == root.filePath(folder).toStdString()) return f;
    }
    ADD_FAILURE() << "no flow in " << folder.toStdString();
    return Flow();
  };
  Flow first = flowIn("Inbox");
  Flow second = flowIn("Other/Inbox");
  QDir().mkpath(root.filePath("out"));
  first.exportFormat = "csv";
  first.exportPath = root.filePath("out/Inbox.csv").toStdString();
  model->updateFlow(first);
  ASSERT_TRUE(waitFor([&] { return tasks == 3; }));
  second.exportFormat = "csv";
  second.exportPath = root.filePath("out/../out/Inbox.csv").toStdString();
  const auto delivered = engine->delivered.size();
  model->updateFlow(second);
  EXPECT_EQ(model->lastMessage(), "The flow \u201CInbox\u201D already delivers to this file. Choose another file.");
  EXPECT_FALSE(flowIn("Other/Inbox").exportPath) << "nothing saved";
  EXPECT_EQ(engine->delivered.size(), delivered);
  // The flow itself may keep its own file.
  first.mode = "hybrid";
  model->updateFlow(first);
  ASSERT_TRUE(waitFor([&] { return tasks == 4; }));
  EXPECT_EQ(flowIn("Inbox").mode, "hybrid");
}

TEST_F(AppModelTest, CorrectionOfAFlowDocumentFilesAndDelivers) {
  auto model = started();
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  Flow flow("Inbox", "/in", "rules");
  flow.exportPath = "/out/inbox.csv";
  flow.exportFormat = "csv";
  flow.fileNamePattern = "{vendor}";
  model->store()->saveFlow(flow);
  model->store()->addDocument("/in/a.pdf", flow.id);
  model->store()->addDocument("/m/b.pdf", "manual");
  model->reload();
  const auto entryOf = [&](const std::string& path) {
    for (const auto& e : model->entries()) {
      if (e.document.path == path) return e;
    }
    return LibraryEntry{};
  };

  EXPECT_TRUE(model->correct(entryOf("/m/b.pdf"), FieldKey::vendorName, "ACME"));
  waitFor([] { return false; }, 30);
  EXPECT_EQ(tasks, 0);  // a manual document starts no follow-up

  // A renaming failure still lets delivery run; the later failure shows.
  engine->fileError = "disk full";
  engine->deliveryError = "read-only";
  EXPECT_TRUE(model->correct(entryOf("/in/a.pdf"), FieldKey::vendorName, "ACME"));
  ASSERT_TRUE(waitFor([&] { return tasks == 1; }));
  EXPECT_EQ(engine->filed.size(), 1u);
  EXPECT_EQ(engine->delivered, std::vector<std::string>{flow.id});
  EXPECT_EQ(model->lastMessage(), "Change saved. Delivery failed: read-only");
}

TEST_F(AppModelTest, UpdatingAFlowFilesOnlyWhenThePatternIsNew) {
  auto model = started();
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  model->addFlow(root.filePath("Inbox").toStdString());
  ASSERT_TRUE(waitFor([&] { return tasks == 1; }));
  Flow flow = model->flows().front();

  flow.name = "Renamed";
  flow.exportPath = root.filePath("out.csv").toStdString();
  engine->movedByFlow = 1;
  model->updateFlow(flow);
  ASSERT_TRUE(waitFor([&] { return tasks == 2; }));
  EXPECT_FALSE(model->lastMessage());  // nothing filed without a pattern
  EXPECT_EQ(engine->delivered.size(), 1u);

  flow.fileNamePattern = "{date}_{vendor}";
  model->updateFlow(flow);
  ASSERT_TRUE(waitFor([&] { return tasks == 3; }));
  EXPECT_EQ(model->lastMessage(), "Renamed and filed 1 confirmed document in Renamed.");

  model->setLastMessage(std::nullopt);
  engine->movedByFlow = 0;
  flow.fileNamePattern = "{number}";
  model->updateFlow(flow);
  ASSERT_TRUE(waitFor([&] { return tasks == 4; }));
  EXPECT_FALSE(model->lastMessage());
  EXPECT_EQ(model->flows().front().name, "Renamed");
}

TEST_F(AppModelTest, RealEngineWithStubPipelineFillsTheLibrary) {
  seams.makeEngine = [](VelbroStore& store, ExtractionMode mode, const CSVFormat& csv) -> std::unique_ptr<EngineLink> {
    AutomationEngine::Seams engineSeams;
    engineSeams.pipelines = [](AutomationEngine::PipelineRequest) -> AutomationEngine::DocumentProcessor {
      return [](const std::filesystem::path& file, const std::string& documentID) {
        DocumentResult r{.documentID = documentID, .fileName = file.filename().string(), .ai = AIRunInfo("unavailable")};
        FieldResult total = FieldResult::missing(FieldKey::totalAmount);
        total.status = FieldStatus::verified;
        total.value = "12.50";
        r.fields.push_back(total);
        return r;
      };
    };
    return std::make_unique<AutomationEngineLink>(store, mode, csv, nullptr, std::move(engineSeams));
  };
  auto model = started();
  const auto pdf = file("invoice.pdf");
  // Old enough to count as stable at once.
  std::filesystem::last_write_time(pdf, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  model->add({pdf});
  // The job's end arrives as an engine event, which may come just after the
  // read that shows its result.
  ASSERT_TRUE(waitFor([&] {
    return model->entries().size() == 1 && model->entries().front().result && model->pendingJobs() == 0 &&
           model->processing().empty();
  }, 10000));
  EXPECT_EQ(LibraryViews::effective(model->entries().front(), FieldKey::totalAmount).value, "12.50");
  EXPECT_EQ(model->selectedEntry()->document.path, pdf.string());
}

// A file added with its only open field confirmed (Quick Extract's Ctrl+S)
// ends as the library holds it: verified, not to review.
TEST_F(AppModelTest, AJobOfAFileAddedWithItsOpenFieldConfirmedEndsVerified) {
  seams.makeEngine = [](VelbroStore& store, ExtractionMode mode, const CSVFormat& csv) -> std::unique_ptr<EngineLink> {
    AutomationEngine::Seams engineSeams;
    engineSeams.pipelines = [](AutomationEngine::PipelineRequest) -> AutomationEngine::DocumentProcessor {
      return [](const std::filesystem::path& file, const std::string& documentID) {
        DocumentResult r{.documentID = documentID, .fileName = file.filename().string(), .ai = AIRunInfo("unavailable")};
        r.fields = {found(FieldKey::totalAmount, FieldStatus::verified, "12.50"),
                    found(FieldKey::taxID, FieldStatus::needsReview, "DE123456789")};
        return r;
      };
    };
    return std::make_unique<AutomationEngineLink>(store, mode, csv, nullptr, std::move(engineSeams));
  };
  auto model = started();
  std::vector<FlowExecution::Outcome> outcomes;
  QObject::connect(model.get(), &AppModel::jobFinished, [&](FlowExecution::Outcome o) { outcomes.push_back(o); });
  const auto pdf = file("quick.pdf");
  std::filesystem::last_write_time(pdf, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  model->add({pdf}, false, {{FieldKey::taxID, "DE123456789"}});
  ASSERT_TRUE(waitFor([&] {
    return !outcomes.empty() && model->entries().size() == 1 && model->entries().front().result &&
           !model->executions().empty() && model->pendingJobs() == 0 && model->processing().empty();
  }, 10000));
  EXPECT_EQ(outcomes, std::vector{FlowExecution::Outcome::verified});
  EXPECT_EQ(LibraryViews::reviewCount(model->entries().front()), 0);
  EXPECT_EQ(model->executions().front().outcome, FlowExecution::Outcome::verified);
}

// Re-extracting the library names the documents left as they were because
// their files are gone, and the notice stays until dismissed.
TEST_F(AppModelTest, ReprocessingNamesTheDocumentsWhoseFilesAreGone) {
  const std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> cases = {
      {{}, std::nullopt},
      {{"/d/a.pdf"}, "1 document was not re-extracted: its file is no longer at its path. Its values are kept: a.pdf."},
      {{"/d/a.pdf", "/e/b.pdf"},
       "2 documents were not re-extracted: their files are no longer at their paths. Their values are kept: a.pdf "
       "and b.pdf."},
  };
  for (const auto& [gone, expected] : cases) {
    SCOPED_TRACE(gone.size());
    auto model = started();
    engine->gone = gone;
    int tasks = 0;
    QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
    model->reprocessAll();
    ASSERT_TRUE(waitFor([&] { return tasks == 1; }));
    EXPECT_EQ(model->stickyMessage(), expected);
  }
}

// Regression: re-extracting the library on a full disk said nothing, and left
// some documents queued and the rest not. Now none is queued and the user is
// told why.
TEST_F(AppModelTest, ReExtractionThatCannotBeQueuedSaysSoAndQueuesNothing) {
  seams.makeEngine = [](VelbroStore& store, ExtractionMode mode, const CSVFormat& csv) -> std::unique_ptr<EngineLink> {
    return std::make_unique<AutomationEngineLink>(store, mode, csv);
  };
  auto model = started();
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    const auto id = model->store()->addDocument(file(name).string(), "manual").id;
    model->store()->saveResult(testing::tenFieldResult(name, std::string("hash-") + name), id, "rules");
  }
  model->store()->writer().write([](Connection& db) {
    db.execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON extraction_jobs WHEN NEW.path LIKE '%b.pdf'"
        " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  });
  int tasks = 0;
  QObject::connect(model.get(), &AppModel::taskFinished, [&] { ++tasks; });
  model->reprocessAll();
  ASSERT_TRUE(waitFor([&] { return tasks == 1; }));
  EXPECT_EQ(model->lastMessage(), "Nothing was re-extracted: database or disk is full");
  EXPECT_EQ(model->store()->pendingJobCount(), 0);
}

TEST_F(AppModelTest, ReviewNextLeavesPagesWithoutDocumentsAndTemplatesSpeak) {
  auto model = started();
  const auto doc = model->store()->addDocument("/d/a.pdf", "manual");
  DocumentResult result{.documentID = doc.id, .fileName = "a.pdf", .ai = AIRunInfo("unavailable")};
  result.fields.push_back(FieldResult::missing(FieldKey::totalAmount));
  model->store()->saveResult(result, doc.id, "rules");
  model->reload();

  model->setSidebar(SidebarItem{SidebarItem::Kind::templates});
  model->setViewMode(ViewMode::data);
  EXPECT_TRUE(model->reviewNext(std::nullopt));
  EXPECT_EQ(model->sidebar(), SidebarItem{});
  EXPECT_EQ(model->viewMode(), ViewMode::documents);
  EXPECT_EQ(model->pendingFieldSelection(), FieldKey::totalAmount);
  EXPECT_EQ(model->selectedDocumentID(), doc.id);
  EXPECT_TRUE(model->reviewingDocument());
  EXPECT_FALSE(model->reviewNext(doc.id));  // the only queued document

  EXPECT_EQ(model->createTemplate(LibraryEntry{}, {}), "The document has not been processed yet.");
  EXPECT_EQ(model->createTemplate(model->entries().front(), {}),
            "Confirm or enter the vendor first; the template is keyed to it.");
  model->declineTemplateSuggestion("  ACME, Inc. ");
  EXPECT_EQ(model->declinedTemplateVendors(), (std::set<std::string>{"acme inc"}));
  EXPECT_EQ(AppSettings(seams.settingsFile).declinedTemplateVendors(), (std::set<std::string>{"acme inc"}));
}

TEST_F(AppModelTest, RefreshAndSelectionFollowTheStore) {
  // The library folder the model creates holds the user's documents' data.
  auto model = started();
  EXPECT_EQ(std::filesystem::status(root.filePath("library").toStdString()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  const auto a = model->store()->addDocument("/d/a.pdf", "manual");
  model->reload();
  const auto b = model->store()->addDocument("/d/b.pdf", "manual");
  model->refresh(b.id);  // in the store, not yet in entries: a full reload
  EXPECT_EQ(model->entries().size(), 2u);

  model->setSelectedDocumentID(a.id);
  model->refresh(b.id);
  EXPECT_EQ(model->selectedDocumentID(), a.id);
  model->store()->removeDocuments({a.id});
  model->refresh(a.id);  // gone from the store: a full reload, which drops the selection
  EXPECT_EQ(model->entries().size(), 1u);
  EXPECT_FALSE(model->selectedDocumentID());
}

// Next Document's entries are read ahead, each whole; one that changed
// since it was read is given as it is now, never as it was read.
TEST_F(AppModelTest, EntriesReadAheadAreGivenWholeAndOnlyAsTheyStand) {
  auto model = started();
  auto save = [&](const std::string& id, const std::string& vendor) {
    DocumentResult r{.documentID = id, .fileName = id + ".pdf", .ai = AIRunInfo("unavailable")};
    FieldResult v = FieldResult::missing(FieldKey::vendorName);
    v.status = FieldStatus::verified;
    v.value = vendor;
    v.evidence = Evidence{.sourceText = vendor, .section = "page:1"};
    r.fields.push_back(v);
    r.fields.push_back(FieldResult::missing(FieldKey::totalAmount));  // open: the document is queued
    model->store()->saveResult(r, id, "rules");
  };
  for (const char* path : {"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"}) save(model->store()->addDocument(path, "manual").id, "Old");
  model->reload();
  const std::string first = model->needsReviewEntryPointers().front()->id();
  const std::vector<LibraryEntry> next = model->reviewsAfter(first, 2);
  ASSERT_EQ(next.size(), 2u);
  model->readAhead(first);
  waitFor([] { return false; }, 300);  // the reads come back
  const auto vendorEvidence = [&](const std::string& id) {
    const auto held = std::find_if(model->entries().begin(), model->entries().end(), [&](auto& e) { return e.id() == id; });
    return (*model->fullEntry(*held).result)[FieldKey::vendorName].evidence;
  };
  ASSERT_TRUE(vendorEvidence(next[0].id()));
  EXPECT_EQ(vendorEvidence(next[0].id())->sourceText, "Old");
  save(next[1].id(), "New");
  model->refresh(next[1].id());
  ASSERT_TRUE(vendorEvidence(next[1].id()));
  EXPECT_EQ(vendorEvidence(next[1].id())->sourceText, "New");
}

// A cell edited by hand costs its own row, named, not the library.
TEST_F(AppModelTest, ARowThatDoesNotDecodeIsNamedAndTheRestOfTheLibraryShows) {
  {
    VelbroStore store(VelbroStore::defaultURL());
    const std::string damaged = store.addDocument("/old/damaged.pdf", "manual").id;
    store.addDocument("/old/fine.pdf", "manual");
    store.saveFlow(Flow("Inbox", "/in", "rules", std::nullopt, Timestamp{}));
    store.saveTemplate(TemplateDefinition{.id = "user-a",
                                          .version = 1,
                                          .vendorName = "Vendor A",
                                          .vendorAnchors = {"Vendor"},
                                          .versionAnchors = {"Invoice No:"},
                                          .dateOrder = DateOrder::dayFirst,
                                          .currency = std::nullopt,
                                          .fieldPatterns = {{FieldKey::documentNumber, "Invoice No: (\\S+)"}},
                                          .isUserDefined = true});
    store.writer().write([&](Connection& db) {
      db.query("UPDATE documents SET addedAt = 'yesterday' WHERE id = ?").bind(damaged).run();
    });
  }
  auto model = started();
  ASSERT_TRUE(waitFor([&] { return model->libraryComplete(); }));
  ASSERT_EQ(model->entries().size(), 1u);
  EXPECT_EQ(model->entries()[0].document.fileName, "fine.pdf");
  EXPECT_EQ(model->flows().size(), 1u);
  EXPECT_EQ(model->userTemplates().size(), 1u);
  EXPECT_EQ(model->stickyMessage(),
            "Not shown, as the library could not read them: row does not decode: documents.addedAt (damaged.pdf).");
  // What changes later is read as usual beside it.
  model->store()->addDocument("/old/new.pdf", "manual");
  model->reload();
  EXPECT_EQ(model->entries().size(), 2u);
}

// The model keeps its entries between reads and takes only what changed:
// after any mix of writes, what it shows is what a full read gives.
TEST_F(AppModelTest, ReadingOnlyWhatChangedGivesWhatAFullReadGives) {
  auto model = started();
  VelbroStore& store = *model->store();
  ASSERT_TRUE(store.libraryMark()) << "the store tells what its writes touched";
  std::mt19937 random(38);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> vendors = {"Café Nord", "ACME GmbH", "Bäckerei Süd", "Zeta Ltd"};
  std::vector<std::string> ids;
  std::string touched = "none";  // the document the last write changed
  auto result = [&](const std::string& id) {
    DocumentResult r{.documentID = id, .fileName = "f.pdf", .ai = AIRunInfo("unavailable")};
    for (FieldKey k : kAllFieldKeys) {
      FieldResult f = FieldResult::missing(k);
      if (pick(8) > 0) {
        f.status = pick(8) == 0 ? FieldStatus::needsReview : FieldStatus::verified;
        f.value = k == FieldKey::vendorName ? vendors[static_cast<std::size_t>(pick(4))] : std::to_string(pick(50));
      }
      r.fields.push_back(f);
    }
    r.contentHash = "h" + std::to_string(pick(60));  // some identical content
    if (pick(10) == 0) r.processingError = "broken";
    return r;
  };
  auto idsOf = [](const std::vector<LibraryEntry>& list) {
    std::vector<std::string> out;
    for (const LibraryEntry& e : list) out.push_back(e.id());
    return out;
  };
  // Compares everything the views read, and a search and the derived views.
  auto expectAsFullRead = [&](int step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::vector<LibraryEntry> full = store.compactEntries();
    const std::span<const LibraryEntry> kept = model->entries();
    ASSERT_EQ(kept.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i) {
      EXPECT_EQ(kept[i].document, full[i].document);
      EXPECT_EQ(kept[i].mode, full[i].mode);
      EXPECT_EQ(kept[i].corrections, full[i].corrections);
      EXPECT_EQ(kept[i].correctionEvidence, full[i].correctionEvidence);
      ASSERT_EQ(kept[i].result.has_value(), full[i].result.has_value());
      if (full[i].result) {
        EXPECT_EQ(*kept[i].result, *full[i].result);
      }
    }
    EXPECT_EQ(model->duplicateIDs(), LibraryViews::duplicateIDs(full));
    EXPECT_EQ(model->laterCopyIDs(), LibraryViews::laterCopyIDs(full));
    EXPECT_EQ(idsOf(model->needsReviewEntries()), idsOf(LibraryViews::needsReviewEntries(full)));
    // The indexes the changes kept up to date: the offers', and where each
    // entry stands; the counts are those the library reads apart.
    ASSERT_TRUE(model->offerVendors());
    EXPECT_EQ(*model->offerVendors(), AppModel::OfferVendors::of(full));
    EXPECT_EQ(model->counts(), store.libraryCounts());
    if (!full.empty()) {
      const std::string& id = full[static_cast<std::size_t>(pick(static_cast<int>(full.size())))].id();
      model->setSelectedDocumentID(id);
      ASSERT_TRUE(model->selectedEntry());
      EXPECT_EQ(model->selectedEntry()->id(), id);
      model->setSelectedDocumentID(std::nullopt);
    }
    for (const char* search : {"cafe", "SUD", "1"}) {
      model->setSearch(search);
      EXPECT_EQ(idsOf(model->visibleEntries()),
                idsOf(LibraryViews::visibleEntries(full, model->sidebar(), model->statusFilter(), search)));
    }
  };
  int stayed = 0;  // reads that kept every entry in place
  for (int step = 0; step < 400; ++step) {
    const int what = ids.empty() ? 0 : pick(12);
    if (what < 3) {
      ids.push_back(store.addDocument("/d/" + std::to_string(step) + ".pdf", "manual").id);
    } else if (what < 6) {
      const std::string& id = ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
      store.saveResult(result(id), id, "rules");
      touched = id;
    } else if (what < 9) {
      const std::string& id = ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
      // Mostly the fields that can hold a document in the review queue.
      const FieldKey keys[] = {FieldKey::documentNumber, FieldKey::issueDate, FieldKey::totalAmount,
                               FieldKey::currency, FieldKey::vendorName};
      const FieldKey key = keys[pick(5)];
      std::optional<std::string> value;
      if (pick(3) > 0) value = vendors[static_cast<std::size_t>(pick(4))];
      std::optional<Evidence> evidence;
      if (pick(2) == 0) evidence = Evidence{.sourceText = "x", .section = "page:1"};
      store.setCorrection(id, key, value, evidence);
      touched = id;
    } else if (what < 10) {
      const std::size_t i = static_cast<std::size_t>(pick(static_cast<int>(ids.size())));
      store.removeDocuments({ids[i]});
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (what < 11) {
      const std::string& id = ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
      store.relocate(id, "/filed/" + std::to_string(step) + ".pdf");
    } else {
      // Written through another connection: the model cannot tell what.
      VelbroStore other(VelbroStore::defaultURL());
      other.addDocument("/other/" + std::to_string(step) + ".pdf", "manual");
      ids.push_back(other.document("/other/" + std::to_string(step) + ".pdf")->id);
    }
    // After a correction the model refreshes the one entry, as correct() does.
    if (what >= 6 && what < 9) {
      model->refresh(touched);
      // The views kept across a refresh of one entry are those of the entries.
      EXPECT_EQ(idsOf(model->needsReviewEntries()), idsOf(LibraryViews::needsReviewEntries(model->entries())));
      EXPECT_EQ(model->duplicateIDs(), LibraryViews::duplicateIDs(model->entries()));
      EXPECT_EQ(model->laterCopyIDs(), LibraryViews::laterCopyIDs(model->entries()));
      model->setStatusFilter(StatusFilter::verified);
      EXPECT_EQ(idsOf(model->visibleEntries()),
                idsOf(LibraryViews::visibleEntries(model->entries(), {}, StatusFilter::verified, model->search())));
      model->setStatusFilter(StatusFilter::all);
    }
    if (pick(4) == 0) {
      // Told that they stayed, the entries held before kept their addresses
      // (views keep pointers into them).
      std::unordered_map<std::string, const LibraryEntry*> was;
      for (const LibraryEntry& e : model->entries()) was.emplace(e.id(), &e);
      model->reload();
      if (model->entriesStayed()) {
        ++stayed;
        for (const LibraryEntry& e : model->entries()) {
          if (const auto at = was.find(e.id()); at != was.end()) {
            EXPECT_EQ(at->second, &e) << e.id();
          }
        }
      }
      expectAsFullRead(step);
    }
  }
  model->reload();
  expectAsFullRead(400);
  EXPECT_GT(stayed, 0) << "no read kept the entries where they were";
}

TEST_F(AppModelTest, TemplateSuggestionNeedsTwoSettledDocumentsOfOneVendor) {
  auto model = started();
  auto settled = [&](const std::string& path, const std::string& vendor, const std::string& hash) {
    const auto doc = model->store()->addDocument(path, "manual");
    DocumentResult r{.documentID = doc.id, .fileName = path, .ai = AIRunInfo("unavailable")};
    for (FieldKey k : {FieldKey::vendorName, FieldKey::documentNumber, FieldKey::issueDate, FieldKey::totalAmount,
                       FieldKey::currency}) {
      FieldResult f = FieldResult::missing(k);
      f.status = FieldStatus::verified;
      f.value = k == FieldKey::vendorName ? vendor : "1";
      r.fields.push_back(f);
    }
    r.contentHash = hash;
    model->store()->saveResult(r, doc.id, "rules");
    return doc.id;
  };
  const auto first = settled("/d/1.pdf", "ACME GmbH", "h1");
  settled("/d/1-copy.pdf", "ACME GmbH", "h1");  // a later copy does not count as the second
  model->reload();
  const auto entryOf = [&](const std::string& id) {
    return *std::find_if(model->entries().begin(), model->entries().end(), [&](auto& e) { return e.id() == id; });
  };
  EXPECT_FALSE(model->templateSuggestion(entryOf(first)));

  const auto second = settled("/d/2.pdf", " acme gmbh. ", "h2");
  model->reload();
  EXPECT_EQ(model->templateSuggestion(entryOf(first)), "ACME GmbH");
  // A correction of a vendor counts at once, either way.
  ASSERT_TRUE(model->correct(entryOf(second), FieldKey::vendorName, "Other Ltd"));
  EXPECT_FALSE(model->templateSuggestion(entryOf(first)));
  EXPECT_EQ(model->templateSuggestion(entryOf(second)), std::nullopt);
  ASSERT_TRUE(model->correct(entryOf(second), FieldKey::vendorName, "Acme GmbH"));
  EXPECT_EQ(model->templateSuggestion(entryOf(first)), "ACME GmbH");
  model->declineTemplateSuggestion("Acme, GmbH");
  EXPECT_FALSE(model->templateSuggestion(entryOf(first)));
}

TEST_F(AppModelTest, PackageDocumentsLeaveOutLaterCopiesUnprocessedAndFailedDocuments) {
  auto model = started();
  VelbroStore& store = *model->store();
  auto processed = [&](const std::string& path, std::optional<std::string> hash, bool failed) {
    const StoredDocument doc = store.addDocument(path, "manual");
    test::EntryBuilder b(doc.id, doc.path);
    b.processed(std::move(hash));
    if (failed) b.failed();
    store.saveResult(*b.entry.result, doc.id, "rules");
    return doc.id;
  };
  const std::string first = processed("/d/first.pdf", "h1", false);
  processed("/d/copy.pdf", "h1", false);
  store.addDocument("/d/waiting.pdf", "manual");
  processed("/d/broken.pdf", "h2", true);
  processed("/d/other.pdf", "h3", false);
  store.setCorrection(first, FieldKey::vendorName, "ACME GmbH");
  model->reload();

  std::map<std::filesystem::path, std::optional<std::string>> vendors;
  for (const auto& d : model->packageDocuments()) vendors[d.source] = d.trusted(FieldKey::vendorName);
  const std::map<std::filesystem::path, std::optional<std::string>> expected{
      {"/d/first.pdf", "ACME GmbH"},  // the correction wins
      {"/d/other.pdf", "v"},
  };
  EXPECT_EQ(vendors, expected);
}

}  // namespace
}  // namespace velbro
