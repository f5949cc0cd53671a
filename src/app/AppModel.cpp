/*
 * Holds the GUI-side state of the document library and turns user actions into store writes and
 * engine calls. The constructor fills unset seams with defaults, opens the store, builds the
 * engine on it and queues start(). start() attaches an engine listener, waits for the engine to
 * start, migrates an old library file, reads a snapshot and submits files that were handed over
 * too early. Engine events are posted to the GUI thread, and finished jobs trigger a delayed
 * background read that a generation counter can reject. Engine futures are waited on in the global
 * thread pool by await() and chain(), which deliver their outcome back to the GUI thread as queued
 * calls.
 */
#include "app/AppModel.h"

#include "AutomationEngine/IncomingFiles.h"
#include "ExtractionEngine/TemplateBuilder.h"
#include "app/AutomationEngineLink.h"
#include "ExtractionEngine/TemplateSuggestion.h"
#include "VelbroCore/Normalization.h"
#include "app/Display.h"
#include "app/ExportFile.h"
#include "app/Messages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace velbro {
namespace {

// A burst of finished jobs closer together than this costs one read.
constexpr std::chrono::milliseconds kReloadDelay{120};
// The newest processing-log rows the model shows.
constexpr std::int64_t kExecutionLimit = 500;

// Process-wide weak pointer to the latest constructed model; QPointer turns null when that model
// is destroyed, so shared() then returns nullptr.
QPointer<AppModel>& sharedModel() {
  static QPointer<AppModel> model;
  return model;
}

// Rethrows the captured exception only to read it: what() for a std::exception, a fixed text for
// anything else; await uses this to report a failed future.
std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// Absolute and lexically normalized without touching the file system, so with working directory
// "/w" the path "a/./b/../c" becomes "/w/a/c"; add compares this form with e.document.path.
std::string standardizedPath(const std::filesystem::path& file) {
  return std::filesystem::absolute(file).lexically_normal().string();
}

// Only an absolute XDG_DATA_HOME (starting with '/') counts; otherwise $HOME/.local/share; with
// neither set there is no data folder and migrateLegacyLibrary does nothing.
std::optional<std::filesystem::path> xdgDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local/share";
  return std::nullopt;
}

}  // namespace

// Function-local static shared by every model: add parks files here while there is no engine, and
// continueStart submits and empties it.
std::vector<std::filesystem::path>& AppModel::pendingURLs() {
  static std::vector<std::filesystem::path> urls;
  return urls;
}

// Null before any model is constructed and after the registered one is destroyed.
AppModel* AppModel::shared() { return sharedModel().data(); }

// Seams carry the injected dependencies; an empty settingsFile means default AppSettings, and
// alive_ is the flag that background reads check after the model is gone.
AppModel::AppModel(Seams seams, QObject* parent)
    : QObject(parent),
      seams_(std::move(seams)),
      settings_(seams_.settingsFile.isEmpty() ? AppSettings() : AppSettings(seams_.settingsFile)),
      aiAvailability_(seams_.aiAvailability()),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  // Each unset seam gets a default, so later code calls localeName, isCandidate, makeEngine and
  // dataFolder without checking them.
  if (!seams_.localeName) seams_.localeName = [] { return currentLocaleName(); };
  if (!seams_.isCandidate) seams_.isCandidate = [](const std::filesystem::path& f) { return IncomingFiles::isCandidate(f); };
  if (!seams_.makeEngine) {
    seams_.makeEngine = [](VelbroStore& store, ExtractionMode mode, const CSVFormat& csv) -> std::unique_ptr<EngineLink> {
      return std::make_unique<AutomationEngineLink>(store, mode, csv);
    };
  }
  if (!seams_.dataFolder) seams_.dataFolder = xdgDataHome;
  // Onboarding shows until the settings record that it was finished once.
  onboarding_ = !settings_.onboarded();
  appearance_ = settings_.appearance();
  csvRegional_ = settings_.csvRegional();
  quickShortcut_ = settings_.quickShortcut();
  declinedTemplateVendors_ = settings_.declinedTemplateVendors();
  // The launch mode combines the stored mode with whether AI is available right now.
  mode_ = AppSettings::launchMode(settings_.storedMode(), seams_.aiAvailability().isAvailable());

  // A store that fails to open leaves store_ empty and records a startup error; the methods below
  // check store_ before using it.
  try {
    store_ = seams_.openStore();
  } catch (const std::exception& e) {
    startupError_ = Messages::withDetail(Messages::kStoreOpenFailed, e.what());
  }
  // The engine exists only with a store, because it is built on a reference to it; its first CSV
  // format is chosen the same way as csvFormat().
  if (store_ && seams_.makeEngine) {
    const CSVFormat csv = settings_.csvRegional() ? CSVFormat::regional(decimalSeparatorOf(localeName()))
                                                  : CSVFormat::standard();
    engine_ = seams_.makeEngine(*store_, mode_, csv);
  }

  // Single-shot: each scheduleReload restarts the 120 ms wait, so jobs finishing 50 ms apart cause
  // one reloadInBackground, 120 ms after the last one.
  reloadTimer_.setSingleShot(true);
  reloadTimer_.setTimerType(Qt::PreciseTimer);
  reloadTimer_.setInterval(kReloadDelay);
  connect(&reloadTimer_, &QTimer::timeout, this, &AppModel::reloadInBackground);

  // start is queued so it runs from the event loop after construction returns, giving callers time
  // to connect to started().
  sharedModel() = this;
  QMetaObject::invokeMethod(this, &AppModel::start, Qt::QueuedConnection);
}

// Clearing the flag first makes a background read that has not yet begun return without touching
// the store.
AppModel::~AppModel() {
  alive_->store(false);
  // The engine goes before the store it borrows.
  engine_.reset();
}

std::string AppModel::localeName() const { return seams_.localeName(); }

// Reads the locale on every call, so the regional decimal separator follows the current locale.
CSVFormat AppModel::csvFormat() const {
  return csvRegional_ ? CSVFormat::regional(decimalSeparatorOf(localeName())) : CSVFormat::standard();
}

// ---- Settings ----

void AppModel::setAppearance(Appearance value) {
  // The model value is set first, then persisted through AppSettings.
  assign(appearance_, value, Property::appearance);
  settings_.setAppearance(value);
}

void AppModel::setCSVRegional(bool value) {
  assign(csvRegional_, value, Property::csvRegional);
  settings_.setCSVRegional(value);
  // The engine picks up the new CSV format at once rather than at the next start.
  if (engine_) engine_->setCSVFormat(csvFormat());
}

void AppModel::setQuickShortcut(QuickExtractShortcut value) {
  assign(quickShortcut_, value, Property::quickShortcut);
  settings_.setQuickShortcut(value);
  // The hot key is installed again through the seam after the shortcut changed.
  seams_.installHotKey();
}

void AppModel::setMode(ExtractionMode value) {
  assign(mode_, value, Property::mode);
  settings_.setMode(value);
  // The engine gets the mode the model holds when the queued call runs.
  postToModel([this] {
    if (engine_) engine_->setDefaultMode(mode_);
  });
}

void AppModel::setDeclinedTemplateVendors(std::set<std::string> value) {
  assign(declinedTemplateVendors_, std::move(value), Property::declinedTemplateVendors);
  // Persists the model's copy because the argument was moved into it.
  settings_.setDeclinedTemplateVendors(declinedTemplateVendors_);
}

// ---- First run ----

void AppModel::finishOnboarding() {
  // The first-document path is cleared before onboarding is switched off.
  assign(firstDocumentPath_, std::optional<std::string>(), Property::firstDocumentPath);
  assign(onboarding_, false, Property::onboarding);
  settings_.setOnboarded(true);
}

bool AppModel::showsOnboarding() const {
  // Shows while previewing, or while not onboarded and either the library is empty or a first
  // document was just added, so the screen stays up for that first import.
  return previewOnboarding_ || (onboarding_ && (entries_.empty() || firstDocumentPath_));
}

std::optional<LibraryEntry> AppModel::firstDocument() const {
  if (!firstDocumentPath_) return std::nullopt;
  for (const auto& e : entries_) {
    if (e.document.path == *firstDocumentPath_) return e;
  }
  return std::nullopt;
}

// ---- Start ----

void AppModel::start() {
  // Without an engine, started is emitted at once and continueStart never runs: no migration, no
  // initial reload and no submission of parked files.
  if (!engine_) {
    Q_EMIT started();
    return;
  }
  QPointer<AppModel> self(this);
  // The listener holds a QPointer, so events that arrive after the model is destroyed are dropped.
  engine_->addListener([self](const EngineEvent& event) {
    // The engine's thread only posts; the event is applied on the GUI thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, event] {
          if (self) self->handle(event);
        },
        Qt::QueuedConnection);
  });
  // The start future is waited on in the pool; continueStart receives an empty string on success
  // and the error text otherwise.
  await(engine_->start(), [this](const std::string& error) { continueStart(error); });
}

void AppModel::continueStart(const std::string& engineError) {
  // A failed engine start is only reported; startup still continues.
  if (!engineError.empty()) setMessage(Messages::withDetail(Messages::kAutomationStartFailed, engineError));
  // Migration runs before the reload so documents it writes straight into the store appear in the
  // first snapshot; onboarding then ends if the library already holds entries.
  migrateLegacyLibrary();
  reload();
  if (onboarding_ && !entries_.empty()) finishOnboarding();
  if (!pendingURLs().empty()) {
    // The vector is moved out and then cleared, because a moved-from vector has no guaranteed
    // contents; with an engine present, add does not park the files again.
    auto urls = std::move(pendingURLs());
    pendingURLs().clear();
    add(urls, false, {});
  }
  Q_EMIT started();
}

// ---- Snapshot ----

AppModel::Library AppModel::read() {
  Library library;
  library.entries = store_->entries();
  library.flows = store_->flows();
  library.executions = store_->executions(kExecutionLimit);
  library.templates = store_->userTemplates();
  return library;
}

void AppModel::reload() {
  if (!store_) return;
  // Bumping the generation marks every background read started before this point as stale.
  ++libraryGeneration_;
  try {
    apply(read());
  } catch (const std::exception& e) {
    setMessage(Messages::withDetail(Messages::kRefreshFailed, e.what()));
  }
}

// Entries always emit a change without comparing; the other lists go through assign, and a
// selection whose document has left the library is cleared.
void AppModel::apply(Library library) {
  entries_ = std::move(library.entries);
  Q_EMIT changed(Property::entries);
  assign(flows_, std::move(library.flows), Property::flows);
  assign(executions_, std::move(library.executions), Property::executions);
  assign(userTemplates_, std::move(library.templates), Property::userTemplates);
  if (selectedDocumentID_ &&
      std::none_of(entries_.begin(), entries_.end(), [&](const LibraryEntry& e) { return e.id() == *selectedDocumentID_; })) {
    setSelectedDocumentID(std::nullopt);
  }
}

// Replaces one entry in place; if the store no longer has it, or the model never had it, a full
// reload runs instead, and a read error leaves entries_ as they were.
void AppModel::refresh(const std::string& documentID) {
  if (!store_) return;
  ++libraryGeneration_;
  std::optional<LibraryEntry> fresh;
  try {
    fresh = store_->entry(documentID);
  } catch (const std::exception& e) {
    setMessage(Messages::withDetail(Messages::kRefreshFailed, e.what()));
    return;
  }
  if (!fresh) return reload();
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const LibraryEntry& e) { return e.id() == documentID; });
  if (it == entries_.end()) return reload();
  *it = std::move(*fresh);
  Q_EMIT changed(Property::entries);
}

// Runs on the GUI thread only. processing_ is copied, changed and assigned as a whole so assign
// receives a complete new set.
void AppModel::handle(const EngineEvent& event) {
  switch (event.kind) {
    case EngineEvent::Kind::jobStarted: {
      auto next = processing_;
      next.insert(event.path);
      assign(processing_, std::move(next), Property::processing);
      break;
    }
    case EngineEvent::Kind::jobFinished: {
      auto next = processing_;
      next.erase(event.path);
      assign(processing_, std::move(next), Property::processing);
      // A duplicate outcome shows a message naming the file.
      if (event.outcome == FlowExecution::Outcome::duplicate) {
        setMessage(Messages::duplicate(lastPathComponent(event.path)));
      }
      // Every finished job asks for a reload; the timer folds a burst of them into one read.
      scheduleReload();
      break;
    }
    case EngineEvent::Kind::queueChanged: assign(pendingJobs_, event.pending, Property::pendingJobs); break;
  }
}

void AppModel::scheduleReload() { reloadTimer_.start(); }

// The worker gets its own copies of the store pointer, the alive flag and the gate, and shares
// result and error with the GUI callback through shared_ptrs, so nothing it reads belongs to the
// model object.
void AppModel::reloadInBackground() {
  if (!store_) return;
  ++backgroundReads_;
  const std::int64_t generation = libraryGeneration_;
  auto result = std::make_shared<std::optional<Library>>();
  auto error = std::make_shared<std::string>();
  std::shared_ptr<VelbroStore> store = store_;
  QPointer<AppModel> self(this);
  auto alive = alive_;
  auto gate = seams_.beforeBackgroundRead;
  QThreadPool::globalInstance()->start([=] {
    gate();
    // A model destroyed while the job waited in the pool stops the read here.
    if (!alive->load()) return;
    try {
      Library library;
      library.entries = store->entries();
      library.flows = store->flows();
      library.executions = store->executions(kExecutionLimit);
      library.templates = store->userTemplates();
      *result = std::move(library);
    } catch (const std::exception& e) {
      *error = e.what();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, generation, result, error] {
          if (!self) return;
          AppModel* model = self.data();
          // Any reload or refresh on the GUI thread since this read began makes this snapshot
          // possibly older than the model: with generation 5 captured, a correct() call moves it
          // to 6, so the result is dropped and another read is scheduled.
          if (model->libraryGeneration_ != generation) {
            model->scheduleReload();
            return;
          }
          // A failed read leaves the model unchanged and shows the error text.
          if (*result) {
            model->apply(std::move(**result));
          } else {
            model->setMessage(Messages::withDetail(Messages::kRefreshFailed, *error));
          }
        },
        Qt::QueuedConnection);
  });
}

// ---- Views ----

std::vector<LibraryEntry> AppModel::visibleEntries() const {
  // The list narrowed by sidebar selection, status filter and search text.
  return LibraryViews::visibleEntries(entries_, sidebar_, statusFilter_, search_);
}

std::optional<LibraryEntry> AppModel::selectedEntry() const {
  if (!selectedDocumentID_) return std::nullopt;
  for (const auto& e : entries_) {
    if (e.id() == *selectedDocumentID_) return e;
  }
  return std::nullopt;
}

bool AppModel::isProcessing(const LibraryEntry& entry) const {
  return LibraryViews::isProcessing(entry, processing_, pendingJobs_);
}

// Returns false and changes nothing when LibraryViews::nextReview finds no entry; otherwise
// sidebars that do not list documents are reset, the document view opens and the first open field
// is preselected.
bool AppModel::reviewNext(const std::optional<std::string>& afterID) {
  const auto next = LibraryViews::nextReview(entries_, afterID);
  if (!next) return false;
  using K = SidebarItem::Kind;
  if (sidebar_.kind == K::history || sidebar_.kind == K::dataTables || sidebar_.kind == K::templates) {
    setSidebar(SidebarItem{});
  }
  setViewMode(ViewMode::documents);
  setPendingFieldSelection(LibraryViews::openField(*next));
  setSelectedDocumentID(next->id());
  setReviewingDocument(true);
  return true;
}

// ---- Tasks ----

void AppModel::postToModel(std::function<void()> body) {
  QPointer<AppModel> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, body = std::move(body)] {
        if (self) body();
      },
      Qt::QueuedConnection);
}

// Blocks one pool thread on future.get() until the engine is done; then runs on the GUI thread
// with an empty string on success or the error text, and is skipped if the model was destroyed
// meanwhile.
void AppModel::await(std::future<void> future, std::function<void(const std::string&)> then) {
  QPointer<AppModel> self(this);
  auto shared = std::make_shared<std::future<void>>(std::move(future));
  QThreadPool::globalInstance()->start([self, shared, then = std::move(then)] {
    std::string error;
    try {
      shared->get();
    } catch (...) {
      error = describe(std::current_exception());
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, then, error] {
          if (self) then(error);
        },
        Qt::QueuedConnection);
  });
}

// Starts each step only after the previous step's done returned true; a false stops the chain and
// skips the rest, and finally runs once in both cases, also for an empty list. With steps [reload,
// file, export], a false from file's done means export never starts.
void AppModel::chain(std::vector<std::pair<Step, StepDone>> steps, std::function<void()> finally) {
  if (steps.empty()) {
    finally();
    return;
  }
  auto [step, done] = std::move(steps.front());
  steps.erase(steps.begin());
  // Capturing this is covered by await, which only calls back while the model is alive.
  await(step(), [this, done, rest = std::move(steps), finally](const std::string& error) mutable {
    if (!done(error)) {
      finally();
      return;
    }
    chain(std::move(rest), std::move(finally));
  });
}

namespace {

// A typed future as a future of its end; the value is stored in `into` on
// the waiting thread, before the GUI thread reads it in the step's end.
template <class T>
std::future<void> ended(std::future<T> future, std::shared_ptr<std::optional<T>> into) {
  // Deferred, so the lambda runs when await calls get() on the pool thread; the wait for the typed
  // future happens there and never on the GUI thread.
  return std::async(std::launch::deferred, [future = std::move(future), into]() mutable { *into = future.get(); });
}

}  // namespace

// ---- Adding ----

void AppModel::add(const std::vector<std::filesystem::path>& files, bool openInReview,
                   std::map<FieldKey, std::string> corrections) {
  // Nothing is done for an empty list.
  if (files.empty()) return;
  // Without an engine the files are parked for continueStart to submit.
  if (!engine_) {
    pendingURLs().insert(pendingURLs().end(), files.begin(), files.end());
    return;
  }
  std::vector<std::filesystem::path> candidates;
  for (const auto& f : files) {
    if (seams_.isCandidate(f)) candidates.push_back(f);
  }
  // Any rejected file shows one message, even when others were accepted.
  if (candidates.size() < files.size()) setMessage(std::string(Messages::kOnlyCandidates));
  if (candidates.empty()) return;
  // Only the first candidate is followed: it becomes the onboarding first document, receives the
  // corrections and gets selected.
  const std::string firstPath = standardizedPath(candidates.front());
  if (onboarding_ && entries_.empty()) assign(firstDocumentPath_, std::optional<std::string>(firstPath), Property::firstDocumentPath);

  // Submitted with source "manual"; the callback reloads whether or not an error came back.
  await(engine_->submit(candidates, "manual"), [this, firstPath, openInReview, corrections](const std::string& error) {
    if (!error.empty()) setMessage(error);
    reload();
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const LibraryEntry& e) { return e.document.path == firstPath; });
    // If the first file is not in the library after submission, the task ends without selecting
    // anything.
    if (it == entries_.end()) {
      Q_EMIT taskFinished();
      return;
    }
    const std::string id = it->id();
    // Corrections stop at the first store failure, and the entry is refreshed only when all of
    // them were saved.
    if (!corrections.empty() && store_) {
      bool saved = true;
      for (const auto& [key, value] : corrections) {
        try {
          store_->setCorrection(id, key, value, std::nullopt);
        } catch (const std::exception& e) {
          setMessage(Messages::withDetail(Messages::kConfirmedNotSaved, e.what()));
          saved = false;
          break;
        }
      }
      if (saved) refresh(id);
    }
    setSelectedDocumentID(id);
    // Sidebar, status filter and search are reset so the opened document is not hidden from the
    // list.
    if (openInReview) {
      setSidebar(SidebarItem{});
      setStatusFilter(StatusFilter::all);
      setSearch({});
      setViewMode(ViewMode::documents);
      setReviewingDocument(true);
    }
    Q_EMIT taskFinished();
  });
}


// Reads Velbro/library.json under the data folder: an array of objects, each with a string "path"
// and a "corrections" object of strings. A top level or any record of another shape ends the
// migration and leaves the file in place for the next start.
void AppModel::migrateLegacyLibrary() {
  const auto folder = seams_.dataFolder();
  if (!folder) return;
  const std::filesystem::path file = *folder / "Velbro" / "library.json";
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  struct Old {
    std::string path;
    std::vector<std::pair<std::string, std::string>> corrections;
  };
  std::vector<Old> records;
  try {
    const auto json = nlohmann::ordered_json::parse(in);
    if (!json.is_array()) return;
    for (const auto& item : json) {
      if (!item.is_object() || !item.contains("path") || !item.contains("corrections")) return;
      const auto& path = item["path"];
      const auto& corrections = item["corrections"];
      if (!path.is_string() || !corrections.is_object()) return;
      Old old{path.get<std::string>(), {}};
      for (const auto& [key, value] : corrections.items()) {
        if (!value.is_string()) return;
        old.corrections.emplace_back(key, value.get<std::string>());
      }
      records.push_back(std::move(old));
    }
  } catch (const std::exception&) {
    return;  // undecodable: kept for the next start
  }
  // The file is closed before it is renamed below.
  in.close();

  // Only paths that still exist go to the engine, while every record is written straight to the
  // store below; those writes finish before the submission's callback runs on the GUI thread.
  std::vector<std::filesystem::path> existing;
  for (const auto& r : records) {
    std::error_code error;
    if (std::filesystem::exists(r.path, error)) existing.emplace_back(r.path);
  }
  add(existing, false, {});
  if (store_) {
    for (const auto& r : records) {
      StoredDocument document;
      try {
        document = store_->addDocument(r.path, "manual");
      } catch (const std::exception&) {
        continue;
      }
      for (const auto& [key, value] : r.corrections) {
        // Keys that fieldKeyFromRaw does not know are skipped; store errors are ignored per
        // document and per correction.
        const auto field = fieldKeyFromRaw(key);
        if (!field) continue;
        try {
          store_->setCorrection(document.id, *field, value, std::nullopt);
        } catch (const std::exception&) {
        }
      }
    }
  }
  // The ".migrated" suffix keeps the next start from reading the file again; rename errors are
  // ignored.
  std::error_code error;
  std::filesystem::rename(file, file.string() + ".migrated", error);
}

// ---- Corrections ----

bool AppModel::correct(const LibraryEntry& entry, FieldKey key, const std::optional<std::string>& value,
                       const std::optional<Evidence>& evidence) {
  // A previous correction error is cleared first. A value is normalized for the key and locale,
  // and a problem stops the call before anything is stored; no value passes nullopt to the store.
  // The result is true only when the store accepted it.
  setCorrectionError(std::nullopt);
  std::optional<std::string> canonical;
  if (value) {
    auto normalized = normalizedCorrection(*value, key, localeName());
    if (auto* problem = std::get_if<CorrectionProblem>(&normalized)) {
      setCorrectionError(problem->message);
      return false;
    }
    canonical = std::get<std::string>(normalized);
  }
  if (!store_) {
    setCorrectionError(std::string(Messages::kLibraryUnavailableNotSaved));
    setMessage(std::string(Messages::kLibraryUnavailableNotSaved));
    return false;
  }
  try {
    store_->setCorrection(entry.id(), key, canonical, evidence);
  } catch (const std::exception& e) {
    const std::string text = Messages::withDetail(Messages::kChangeNotSaved, e.what());
    setCorrectionError(text);
    setMessage(text);
    return false;
  }
  refresh(entry.id());
  // Follow-up work runs only when the entry's flow renames files or exports.
  if (auto flow = flowOf(entry); flow && (flow->exportPath || flow->fileNamePattern)) {
    followUpCorrection(*flow, entry.id());
  }
  return true;
}

// The entry's source is matched against flow ids; no match gives no flow.
std::optional<Flow> AppModel::flowOf(const LibraryEntry& entry) const {
  for (const auto& f : flows_) {
    if (f.id == entry.document.source) return f;
  }
  return std::nullopt;
}

// Renaming runs before export. moved is set only when the renaming future completes, and its inner
// value is present only when a document was moved, which is the only case that refreshes the
// entry.
void AppModel::followUpCorrection(const Flow& flow, const std::string& documentID) {
  if (!engine_) return;
  std::vector<std::pair<Step, StepDone>> steps;
  if (flow.fileNamePattern) {
    auto moved = std::make_shared<std::optional<std::optional<std::string>>>();
    steps.emplace_back([this, documentID, moved] { return ended(engine_->fileDocument(documentID), moved); },
                       [this, documentID, moved](const std::string& error) {
                         if (!error.empty()) {
                           setMessage(Messages::withDetail(Messages::kRenamingFailed, error));
                         } else if (*moved && **moved) {
                           refresh(documentID);
                         }
                         return true;  // delivery follows a failed renaming
                       });
  }
  if (flow.exportPath) {
    steps.emplace_back([this, flow] { return engine_->exportFlow(flow); },
                       [this](const std::string& error) {
                         if (!error.empty()) setMessage(Messages::withDetail(Messages::kDeliveryFailed, error));
                         return true;
                       });
  }
  chain(std::move(steps), [this] { Q_EMIT taskFinished(); });
}

// The engine's error is ignored; the library is reloaded either way.
void AppModel::reprocessAll() {
  if (!engine_) {
    postToModel([this] {
      reload();
      Q_EMIT taskFinished();
    });
    return;
  }
  await(engine_->reprocessAll(), [this](const std::string&) {
    reload();
    Q_EMIT taskFinished();
  });
}

// ---- Templates ----

std::string AppModel::createTemplate(const LibraryEntry& entry, const std::vector<TextSection>& sections) {
  // Returns a message for the user in every case. TemplateBuildError kinds map to fixed messages
  // and other exceptions to their text; after a save every document is reprocessed, and the
  // message lists learned field titles joined by ", ".
  if (!entry.result) return std::string(Messages::kNotProcessed);
  TemplateBuilder::Outcome outcome;
  try {
    outcome = TemplateBuilder::build(*entry.result, sections, entry.corrections);
    if (store_) store_->saveTemplate(outcome.template_);
  } catch (const TemplateBuildError& e) {
    return std::string(e.kind() == TemplateBuildError::Kind::noVendor ? Messages::kNoVendor : Messages::kTooFewFields);
  } catch (const std::exception& e) {
    return e.what();
  }
  reload();
  reprocessAll();
  std::string titles;
  for (FieldKey k : outcome.learnedFields) {
    if (!titles.empty()) titles += ", ";
    titles += fieldTitle(k, localeName());
  }
  return Messages::templateLearned(outcome.template_.vendorName, titles);
}

std::optional<std::string> AppModel::templateSuggestion(const LibraryEntry& entry) const {
  // Entries in laterCopyIDs are left out of the comparison library. A document counts as clean
  // when it was processed without error and has nothing left to review.
  const auto later = laterCopyIDs();
  auto describe = [](const LibraryEntry& e) {
    return TemplateSuggestion::Document{
        LibraryViews::effective(e, FieldKey::vendorName).value, e.result ? e.result->templateID : std::nullopt,
        e.result && !e.result->processingError && LibraryViews::reviewCount(e) == 0};
  };
  std::vector<TemplateSuggestion::Document> library;
  for (const auto& e : entries_) {
    if (!later.contains(e.id())) library.push_back(describe(e));
  }
  std::vector<std::string> vendors;
  for (const auto& t : userTemplates_) vendors.push_back(t.vendorName);
  return TemplateSuggestion::vendor(describe(entry), library, vendors, declinedTemplateVendors_);
}

void AppModel::declineTemplateSuggestion(const std::string& vendor) {
  auto next = declinedTemplateVendors_;
  // The vendor is stored in comparableText form, so the declined set holds normalized names.
  next.insert(ValueNormalizer::comparableText(std::string_view(vendor)));
  setDeclinedTemplateVendors(std::move(next));
}

// ---- Flows ----

void AppModel::addFlow(const std::filesystem::path& folder) {
  if (!store_) return;
  const std::string path = standardizedPath(folder);
  // The new flow is named after the folder's last path component and takes the current mode as its
  // raw value.
  Flow flow(lastPathComponent(path), path, std::string(rawValue(mode_)));
  try {
    store_->saveFlow(flow);
  } catch (const std::exception& e) {
    setMessage(Messages::withDetail(Messages::kFlowNotSaved, e.what()));
    return;
  }
  reload();
  setSidebar(SidebarItem::flow(flow.id));
  setShowingFlowDocuments(false);
  setViewMode(ViewMode::documents);
  if (!engine_) return;
  // Only after the flow is saved, shown and selected does the engine reload its flows.
  await(engine_->reloadFlows(), [this](const std::string& error) {
    if (!error.empty()) setMessage(Messages::withDetail(Messages::kFlowNotWatched, error));
    Q_EMIT taskFinished();
  });
}

void AppModel::updateFlow(const Flow& flow) {
  if (!store_) {
    setMessage(std::string(Messages::kLibraryUnavailable));
    return;
  }
  // Setting or changing a pattern files the flow's documents; removing one
  // leaves them where they are.
  bool patternChanged = false;
  // No pattern leaves patternChanged false; a pattern on a flow missing from flows_ or differing
  // from the stored one sets it.
  if (flow.fileNamePattern) {
    auto old = std::find_if(flows_.begin(), flows_.end(), [&](const Flow& f) { return f.id == flow.id; });
    patternChanged = old == flows_.end() || old->fileNamePattern != flow.fileNamePattern;
  }
  try {
    store_->saveFlow(flow);
  } catch (const std::exception& e) {
    setMessage(Messages::withDetail(Messages::kFlowNotSaved, e.what()));
    return;
  }
  reload();
  auto finish = [this] {
    reload();
    Q_EMIT taskFinished();
  };
  if (!engine_) {
    postToModel(finish);
    return;
  }
  // True on success; an error shows one message and returns false, which stops the chain.
  auto failed = [this](const std::string& error) {
    if (error.empty()) return true;
    setMessage(Messages::withDetail(Messages::kFlowCheck, error));
    return false;
  };
  std::vector<std::pair<Step, StepDone>> steps;
  steps.emplace_back([this] { return engine_->reloadFlows(); }, failed);
  if (patternChanged) {
    auto moved = std::make_shared<std::optional<std::int64_t>>();
    steps.emplace_back([this, flow, moved] { return ended(engine_->fileFlow(flow), moved); },
                       [this, failed, moved, name = flow.name](const std::string& error) {
                         if (!failed(error)) return false;
                         // The filed count is shown only when at least one document was filed.
                         if (*moved && **moved > 0) setMessage(Messages::filed(**moved, name));
                         return true;
                       });
  }
  if (flow.exportPath) steps.emplace_back([this, flow] { return engine_->exportFlow(flow); }, failed);
  chain(std::move(steps), finish);
}

// Store errors are ignored; the sidebar resets if it was showing this flow, and the library is
// reloaded whatever the engine reports.
void AppModel::deleteFlow(const std::string& flowID) {
  if (store_) {
    try {
      store_->deleteFlow(flowID);
    } catch (const std::exception&) {
    }
  }
  if (sidebar_ == SidebarItem::flow(flowID)) setSidebar(SidebarItem{});
  if (!engine_) {
    postToModel([this] {
      reload();
      Q_EMIT taskFinished();
    });
    return;
  }
  await(engine_->reloadFlows(), [this](const std::string&) {
    reload();
    Q_EMIT taskFinished();
  });
}

// ---- Export ----

void AppModel::exportEntries(const std::vector<LibraryEntry>& entries, const std::string& format,
                             const std::filesystem::path& target) {
  // Entries without a result are skipped, so the reported count is the number of records written.
  std::vector<ExportRecord> records;
  for (const auto& e : entries) {
    if (e.result) records.push_back(ExportRecord::fromResult(*e.result, e.corrections));
  }
  try {
    writeExportFile(records, format, target, csvFormat());
    // The export is logged only after the file was written; a throw from either call shows the
    // export-failed message.
    if (store_) store_->logExport(target.string(), format, static_cast<std::int64_t>(records.size()));
  } catch (const std::exception& e) {
    setMessage(Messages::withDetail(Messages::kExportFailed, e.what()));
    return;
  }
  setMessage(Messages::exported(static_cast<std::int64_t>(records.size()), target.filename().string()));
}

}  // namespace velbro
