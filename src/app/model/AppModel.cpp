#include "app/model/AppModel.h"

#include "AutomationEngine/IncomingFiles.h"
#include "ExportEngine/AccountantPackage.h"
#include "app/model/AutomationEngineLink.h"
#include "app/model/Background.h"
#include "app/model/Display.h"
#include "app/model/Messages.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <unordered_map>
#include <unordered_set>

namespace velbro {
namespace {

// A burst of finished jobs closer together than this costs one read.
constexpr std::chrono::milliseconds kReloadDelay{120};
// The newest processing-log rows the model shows.
constexpr std::int64_t kExecutionLimit = 500;
// Reads of at least this many entries fold their search texts on this many threads.
constexpr std::size_t kFoldSlice = 2048;
constexpr std::size_t kFoldThreads = 4;
// Up to this many entries (or an eighth of the library) changed at once
// update the derived views in place.
constexpr std::size_t kReplaceInPlace = 64;
// A whole read leaves room ahead of the first entry for this many new
// documents, and an eighth of the library more, before its entries move.
constexpr std::size_t kRoomAhead = 256;

// The entries' ids in their order at the entries' number `version`.
struct KeptOrder {
  std::shared_ptr<const std::vector<std::string>> ids;
  std::uint64_t version = 0;
};
// `capacity`: how many entries the model's buffer holds; `kept`: the order
// the entries have, when known.
AppModel::Library readLibrary(VelbroStore& store, const std::optional<VelbroStore::LibraryMark>& since,
                              std::optional<std::size_t> firstPage = std::nullopt, std::size_t capacity = 0,
                              KeptOrder kept = {});

QPointer<AppModel>& sharedModel() {
  static QPointer<AppModel> model;
  return model;
}

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}


std::optional<std::filesystem::path> xdgDataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local/share";
  return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path>& AppModel::pendingURLs() {
  static std::vector<std::filesystem::path> urls;
  return urls;
}

AppModel* AppModel::shared() { return sharedModel().data(); }

AppModel::AppModel(Seams seams, QObject* parent)
    : QObject(parent),
      seams_(std::move(seams)),
      settings_(seams_.settingsFile.isEmpty() ? AppSettings() : AppSettings(seams_.settingsFile)),
      aiAvailability_(seams_.aiAvailability()),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  if (!seams_.localeName) seams_.localeName = [] { return currentLocaleName(); };
  if (!seams_.isCandidate) seams_.isCandidate = [](const std::filesystem::path& f) { return IncomingFiles::isCandidate(f); };
  if (!seams_.makeEngine) {
    seams_.makeEngine = [](VelbroStore& store, ExtractionMode mode, const CSVFormat& csv) -> std::unique_ptr<EngineLink> {
      return std::make_unique<AutomationEngineLink>(store, mode, csv);
    };
  }
  if (!seams_.dataFolder) seams_.dataFolder = xdgDataHome;
  onboarding_ = !settings_.onboarded();
  appearance_ = settings_.appearance();
  csvRegional_ = settings_.csvRegional();
  quickShortcut_ = settings_.quickShortcut();
  declinedTemplateVendors_ = settings_.declinedTemplateVendors();
  mode_ = AppSettings::launchMode(settings_.storedMode(), seams_.aiAvailability().isAvailable());

  if (seams_.openStore) {
    try {
      store_ = seams_.openStore();
    } catch (const std::exception& e) {
      startupError_ = Messages::withDetail(Messages::kStoreOpenFailed, e.what());
    }
  } else {
    openLibrary();
  }
  adoptStore();

  reloadTimer_.setSingleShot(true);
  reloadTimer_.setTimerType(Qt::PreciseTimer);
  reloadTimer_.setInterval(kReloadDelay);
  connect(&reloadTimer_, &QTimer::timeout, this, &AppModel::reloadInBackground);

  sharedModel() = this;
  QMetaObject::invokeMethod(this, &AppModel::start, Qt::QueuedConnection);
}

void AppModel::openLibrary() {
  try {
    const std::filesystem::path file = VelbroStore::defaultURL();
    // An update reads and writes the whole library (seconds for a large
    // one): the window shows meanwhile, and start() runs it off this thread.
    if (const std::size_t steps = VelbroStore::updateSteps(file); steps != 0) {
      updating_ = file;
      libraryUpdate_ = LibraryUpdate{0, steps};
      return;
    }
    store_ = std::make_unique<VelbroStore>(file);
  } catch (const std::exception& e) {
    startupError_ = Messages::withDetail(Messages::kStoreOpenFailed, e.what());
  }
}

void AppModel::adoptStore() {
  if (store_) {
    QPointer<AppModel> self(this);
    // Found on whatever thread met it; acted on here.
    store_->onDamage([self](const std::string& description) {
      if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app,
            [self, description] {
              if (self) self->closeDamagedLibrary(description);
            },
            Qt::QueuedConnection);
      }
    });
  }
  // Without a library there is nothing to wait for.
  wholeRead_ = !store_ && !libraryUpdate_;
  if (store_ && store_->isReadOnly()) {
    // Opened so on purpose: readable, but no engine and nothing written.
    libraryNotice_ = std::string(Messages::kLibraryReadOnly);
  } else if (store_ && seams_.makeEngine) {
    const CSVFormat csv = settings_.csvRegional() ? CSVFormat::regional(decimalSeparatorOf(localeName()))
                                                  : CSVFormat::standard();
    engine_ = seams_.makeEngine(*store_, mode_, csv);
  }
}

void AppModel::updateLibrary() {
  QPointer<AppModel> self(this);
  // Each step as it begins, told on the GUI thread.
  auto told = [self](std::size_t step, std::size_t steps) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app,
          [self, step, steps] {
            if (self && self->libraryUpdate_) self->assign(self->libraryUpdate_, {LibraryUpdate{step, steps}}, Property::libraryUpdate);
          },
          Qt::QueuedConnection);
    }
  };
  struct Opened {
    std::shared_ptr<VelbroStore> store;
    std::string error;
  };
  background::run(
      this,
      [file = updating_, gate = seams_.beforeUpdate, told] {
        Opened opened;
        gate();
        try {
          opened.store = std::make_shared<VelbroStore>(file, systemClock(), told);
        } catch (const std::exception& e) {
          opened.error = e.what();
        }
        return opened;
      },
      [this](Opened opened) {
        store_ = std::move(opened.store);
        if (!store_) startupError_ = Messages::withDetail(Messages::kStoreOpenFailed, opened.error);
        libraryUpdate_.reset();
        adoptStore();
        if (startupError_) Q_EMIT changed(Property::startupError);
        if (libraryNotice_) Q_EMIT changed(Property::libraryNotice);
        Q_EMIT changed(Property::libraryUpdate);
        start();
      });
}

AppModel::~AppModel() { shutdown(); }

bool AppModel::shutdown() {
  alive_->store(false);
  reloadTimer_.stop();
  // The check only reads: stopped, it leaves the library as it was, and
  // the quit does not wait for a large library's whole read.
  if (store_) store_->interruptChecks();
  // The engine goes before the store it borrows.
  const bool joined = !engine_ || engine_->shutdown();
  engine_.reset();
  // The user's last changes reach the disk before the application ends,
  // also while a background read still holds the store.
  if (store_) store_->finishWrites();
  return joined;
}

std::string AppModel::localeName() const { return seams_.localeName(); }

CSVFormat AppModel::csvFormat() const {
  return csvRegional_ ? CSVFormat::regional(decimalSeparatorOf(localeName())) : CSVFormat::standard();
}

// ---- Settings ----

void AppModel::setAppearance(Appearance value) {
  assign(appearance_, value, Property::appearance);
  settings_.setAppearance(value);
}

void AppModel::setCSVRegional(bool value) {
  assign(csvRegional_, value, Property::csvRegional);
  settings_.setCSVRegional(value);
  if (engine_) engine_->setCSVFormat(csvFormat());
}

void AppModel::setQuickShortcut(QuickExtractShortcut value) {
  assign(quickShortcut_, value, Property::quickShortcut);
  settings_.setQuickShortcut(value);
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
  settings_.setDeclinedTemplateVendors(declinedTemplateVendors_);
}

// ---- First run ----

void AppModel::finishOnboarding() {
  assign(firstDocumentPath_, std::optional<std::string>(), Property::firstDocumentPath);
  assign(onboarding_, false, Property::onboarding);
  settings_.setOnboarded(true);
}

bool AppModel::showsOnboarding() const {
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
  if (libraryUpdate_) return updateLibrary();
  if (!store_) {
    Q_EMIT started();
    return;
  }
  if (!engine_) {
    // Read-only: the library is shown, nothing runs.
    reload();
    if (onboarding_ && !entries_.empty()) finishOnboarding();
    Q_EMIT started();
    return;
  }
  showFirstPage();
  // The whole library first (its counts read beside it), then the check: both
  // read the file, and the whole read alone is what the window waits for.
  // What the engine's start then writes follows as a read of the changes
  // (finishWholeRead).
  readAtStart(std::nullopt, [this] { checkLibrary(); });
}

void AppModel::checkLibrary() {
  if (!store_) return Q_EMIT started();  // closed as damaged meanwhile
  // A damaged library must not be written into: SQLite's quick check runs
  // before the engine starts or anything is written, off the GUI thread
  // since it reads the whole file (StoreBench QuickCheck). An update of the
  // library checked it just before.
  if (store_->checkedAtOpen()) {
    libraryChecked_ = true;
    return startEngine();
  }
  std::shared_ptr<VelbroStore> store = store_;
  auto check = [store, gate = seams_.beforeCheck] {
    gate();
    store->checkIntegrity();
  };
  await(std::async(std::launch::deferred, std::move(check)), [this](const std::string& error) {
    // Stopped by the quit: no verdict on the library, and no one to tell.
    if (!alive_->load()) return;
    if (!store_) return Q_EMIT started();  // closed as damaged meanwhile
    if (!error.empty()) {
      closeDamagedLibrary(store_->damage().value_or(error));
      Q_EMIT started();
      return;
    }
    libraryChecked_ = true;
    startEngine();
  });
}

void AppModel::startEngine() {
  QPointer<AppModel> self(this);
  engine_->addListener([self, events = engineEvents_](const EngineEvent& event) {
    // The engine's thread only queues; the GUI thread takes what came by
    // its next turn at once, so a burst of events costs one update there.
    {
      std::lock_guard lock(events->mutex);
      events->waiting.push_back(event);
      if (events->waiting.size() > 1) return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, events] {
          std::vector<EngineEvent> batch;
          {
            std::lock_guard lock(events->mutex);
            batch.swap(events->waiting);
          }
          if (self) self->handle(std::move(batch));
        },
        Qt::QueuedConnection);
  });
  await(engine_->start(), [this](const std::string& error) { continueStart(error); });
}

void AppModel::continueStart(const std::string& engineError) {
  if (!store_) return Q_EMIT started();  // closed as damaged meanwhile
  if (!engineError.empty()) setMessage(Messages::withDetail(Messages::kAutomationStartFailed, engineError));
  migrateLegacyLibrary();
  finishWholeRead();
}

void AppModel::finishWholeRead() {
  // What the engine's start and the legacy migration wrote since the whole
  // read began; all of it when the whole read failed.
  readAtStart(libraryMark_, [this] { finishStart(); });
}

void AppModel::readAtStart(std::optional<VelbroStore::LibraryMark> since, std::function<void()> then) {
  // Off the GUI thread, so the window shows and answers meanwhile (its
  // first page shown already). It counts as a direct read: a direct read
  // made meanwhile is newer and stands.
  const std::int64_t generation = ++libraryGeneration_;
  std::shared_ptr<VelbroStore> store = store_;
  auto alive = alive_;
  auto gate = since ? std::function<void()>([] {}) : seams_.beforeWholeRead;
  if (!since) {
    // Beside the whole read, not ahead of it: neither waits for the other.
    background::run(
        this,
        [store, alive, counts = countsReader()] {
          if (alive->load()) counts(*store);
          return true;
        },
        [](bool) {});
  }
  background::run(
      this,
      [store, alive, gate, since] {
        LibraryRead read;
        if (!alive->load()) return read;
        try {
          gate();
          read.library = readLibrary(*store, since);
        } catch (const std::exception& e) {
          read.error = e.what();
        }
        return read;
      },
      [this, generation, then = std::move(then)](LibraryRead read) {
        if (store_ && libraryGeneration_ == generation) {
          if (read.library) {
            apply(std::move(*read.library));
          } else {
            setMessage(Messages::withDetail(Messages::kRefreshFailed, read.error));
          }
        }
        then();
      });
}

void AppModel::showFirstPage() {
  // Only reads, so it need not wait for the library's check. It stands
  // only until a whole library has been shown, whichever read started
  // first: the start's whole read may begin before this page lands. A
  // failure shows nothing: the whole read that follows reports its own.
  std::shared_ptr<VelbroStore> store = store_;
  background::run(
      this,
      [store, firstPage = seams_.firstPage] {
        std::optional<Library> library;
        try {
          library = readLibrary(*store, std::nullopt, firstPage);
        } catch (const std::exception&) {
        }
        return library;
      },
      [this](std::optional<Library> library) {
        if (store_ && library && !wholeRead_) apply(std::move(*library));
      });
}

std::function<void(VelbroStore&)> AppModel::countsReader() {
  // Read apart (from the summaries) in a fraction of the whole read's time,
  // so they show long before a large library's whole read lands. A failure
  // shows nothing: the whole read that follows reports its own.
  return [self = QPointer<AppModel>(this)](VelbroStore& store) {
    std::optional<VelbroStore::LibraryCounts> counts;
    try {
      counts = store.libraryCounts();
    } catch (const std::exception&) {
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!counts || !app) return;
    QMetaObject::invokeMethod(
        app,
        [self, counts = std::move(*counts)]() mutable {
          if (!self || !self->store_ || self->wholeRead_) return;
          self->firstCounts_ = std::move(counts);
          Q_EMIT self->changed(Property::firstCounts);
        },
        Qt::QueuedConnection);
  };
}

void AppModel::finishStart() {
  if (onboarding_ && !entries_.empty()) finishOnboarding();
  if (!pendingURLs().empty()) {
    auto urls = std::move(pendingURLs());
    pendingURLs().clear();
    add(urls, false, {});
  }
  Q_EMIT started();
}

void AppModel::closeDamagedLibrary(const std::string& description) {
  if (!store_) return;
  // The engine goes before the store it borrows; a background read still
  // holding the store only reads.
  engine_.reset();
  store_.reset();
  reloadTimer_.stop();
  startupError_ = Messages::withDetail(Messages::kStoreOpenFailed, description);
  Q_EMIT changed(Property::startupError);
}

void AppModel::setProcessing(std::set<std::string> paths) {
  if (processing_ == paths) return;
  processing_ = std::move(paths);
  remakeInProgress();
}

void AppModel::setQueuedPaths(std::set<std::string> paths) {
  if (*queuedPaths_ == paths) return;
  queuedPaths_ = std::make_shared<const std::set<std::string>>(std::move(paths));
  remakeInProgress();
}

void AppModel::remakeInProgress() {
  if (std::all_of(processing_.begin(), processing_.end(), [&](const std::string& p) { return queuedPaths_->contains(p); })) {
    inProgress_ = queuedPaths_;
  } else {
    auto paths = std::make_shared<std::set<std::string>>(*queuedPaths_);
    paths->insert(processing_.begin(), processing_.end());
    inProgress_ = std::move(paths);
  }
  Q_EMIT changed(Property::processing);
}

// ---- Snapshot ----

namespace {

// A read given up because the application ends: its answer is not wanted.
void endIfStopping() {
  if (background::stopping()) throw std::runtime_error("the application is ending");
}

// What changed since `since` when the store can tell, else everything;
// with `firstPage`, only that many first entries.
AppModel::Library readLibrary(VelbroStore& store, const std::optional<VelbroStore::LibraryMark>& since,
                              std::optional<std::size_t> firstPage, std::size_t capacity, KeptOrder kept) {
  AppModel::Library library;
  std::optional<VelbroStore::LibraryChanges> changes;
  if (since) changes = store.changesSince(*since);
  if (firstPage) {
    library.mark = store.libraryMark();
    library.entries = store.compactEntries(*firstPage + 1);
    // One more than the page tells whether there is more than the page.
    library.firstPageOnly = library.entries.size() > *firstPage;
    if (library.firstPageOnly) {
      library.entries.erase(library.entries.begin() + static_cast<std::ptrdiff_t>(*firstPage), library.entries.end());
      library.mark.reset();
    }
  } else if (changes) {
    library.changesOnly = true;
    library.mark = changes->mark;
    library.order = std::move(changes->order);
    library.sameOrder = changes->sameOrder;
    library.changed = std::move(changes->changed);
    library.entries = std::move(changes->entries);
    // Entries that outgrow the model's slots move to more, made and paged
    // in here rather than on the GUI thread.
    if (library.order.size() > capacity) {
      library.room.resize(library.order.size() + library.order.size() / 2);
      library.keyRoom.resize(library.room.size());
    }
    if (!library.sameOrder && kept.ids) {
      // Where each kept entry was: what the GUI thread would otherwise look
      // up entry by entry.
      const std::unordered_set<std::string_view> changed(library.changed.begin(), library.changed.end());
      std::unordered_map<std::string_view, std::size_t> before;
      before.reserve(kept.ids->size());
      for (std::size_t i = 0; i < kept.ids->size(); ++i) before.emplace((*kept.ids)[i], i);
      AppModel::Origins& origins = library.origins.emplace();
      origins.reserve(library.order.size());
      for (const std::string& id : library.order) {
        const auto at = changed.contains(id) ? before.end() : before.find(id);
        origins.push_back(at == before.end() ? std::nullopt : std::optional<std::size_t>(at->second));
      }
      library.originsOf = kept.version;
    }
    if (!library.sameOrder) {
      // Where each id stands after the read, for the derived views: the one
      // index they hold that costs a pass over every entry.
      auto ids = std::make_shared<const std::vector<std::string>>(std::move(library.order));
      library.order.clear();
      library.positions = LibraryViews::positionsOf(ids);
      library.ids = std::move(ids);
    }
  } else {
    library.mark = store.libraryMark();
    // With room ahead of the first entry, where new documents come.
    library.entries = store.compactEntries([&library](std::size_t read) {
      library.ahead = kRoomAhead + read / 8;
      return library.ahead;
    });
  }
  endIfStopping();
  const std::span<const LibraryEntry> entries = std::span<const LibraryEntry>(library.entries).subspan(library.ahead);
  // The ids, the views and the template offers of a whole read are made
  // beside the folding, each on a thread of its own when the read is large.
  auto idsAndOffers = [&library, entries] {
    auto ids = std::make_shared<std::vector<std::string>>();
    ids->reserve(entries.size());
    for (const LibraryEntry& e : entries) ids->push_back(e.id());
    library.ids = std::move(ids);
    library.offerVendors = AppModel::OfferVendors::of(entries);
  };
  auto derive = [&library, entries] { library.derived = LibraryViews::derive(entries); };
  std::vector<std::future<void>> beside;
  if (!library.changesOnly) {
    if (entries.size() < kFoldSlice) {
      idsAndOffers();
      derive();
    } else {
      beside.push_back(std::async(std::launch::async, idsAndOffers));
      beside.push_back(std::async(std::launch::async, derive));
    }
    library.derivedOver = entries.data();
  }
  // Folding the search texts costs about as much as decoding: a large read
  // folds on a few threads, each its own slice.
  library.searchKeys.resize(library.entries.size());
  auto fold = [&library, entries](std::size_t slice, std::size_t slices) {
    for (std::size_t i = slice; i < entries.size(); i += slices) {
      library.searchKeys[library.ahead + i] = LibraryViews::searchKey(entries[i]);
    }
  };
  const std::size_t slices = entries.size() < kFoldSlice ? 1 : kFoldThreads;
  std::vector<std::future<void>> helpers;
  for (std::size_t slice = 1; slice < slices; ++slice) {
    helpers.push_back(std::async(std::launch::async, fold, slice, slices));
  }
  fold(0, slices);
  for (auto& helper : helpers) helper.get();
  // Off the GUI thread too, where a large library's views cost most.
  for (auto& helper : beside) helper.get();
  endIfStopping();
  library.flows = store.flows();
  library.executions = store.executions(kExecutionLimit);
  library.templates = store.userTemplates();
  library.pendingJobs = store.pendingJobCount();
  library.queuedPaths = store.queuedPaths();
  library.leftOut = store.takeLeftOutRows();
  return library;
}

}  // namespace

AppModel::Library AppModel::read() { return readLibrary(*store_, libraryMark_, std::nullopt, entries_.capacity()); }

void AppModel::reload() {
  if (!store_) return;
  ++libraryGeneration_;
  try {
    apply(read());
  } catch (const std::exception& e) {
    setMessage(Messages::withDetail(Messages::kRefreshFailed, e.what()));
  }
}

void AppModel::apply(Library library) {
  std::optional<std::unordered_set<std::string>> changedIDs;
  std::optional<std::vector<std::size_t>> inPlace;
  std::optional<Origins> origins;
  std::optional<OfferVendors> offers;
  std::vector<LibraryViews::Left> left;
  if (library.changesOnly) {
    changedIDs.emplace();
    for (const LibraryEntry& e : library.entries) changedIDs->insert(e.id());
    if (!merge(library, inPlace, origins, left)) {
      // The changes do not fit what is kept: read everything.
      libraryMark_.reset();
      reload();
      return;
    }
  } else {
    Q_EMIT entriesAboutToChange();
    entries_ = FrontRoom<LibraryEntry>(std::move(library.entries), library.ahead);
    searchKeys_ = FrontRoom<std::u16string>(std::move(library.searchKeys), library.ahead);
    // Views made with the read hold only over the very entries they were
    // made over (a move of the vector keeps them, a copy does not).
    derived_.reset();
    if (entries_.data() == library.derivedOver) {
      derived_ = std::move(library.derived);
      offers = std::move(library.offerVendors);
    }
  }
  wholeRead_ = wholeRead_ || !library.firstPageOnly;
  libraryMark_ = library.mark;
  std::shared_ptr<const std::vector<std::string>> ids = std::move(library.ids);
  if (origins && !ids) ids = std::make_shared<const std::vector<std::string>>(std::move(library.order));
  entriesChanged(std::move(inPlace), std::move(changedIDs), std::move(origins), std::move(offers), left);
  if (ids) {
    background::release(std::exchange(ids_, std::move(ids)));
    idsVersion_ = entriesVersion_;
  }
  showPosted();
  assign(flows_, std::move(library.flows), Property::flows);
  assign(executions_, std::move(library.executions), Property::executions);
  assign(userTemplates_, std::move(library.templates), Property::userTemplates);
  // From the store, not only from engine events: a waiting document shows
  // as waiting even after the engine stopped.
  assign(pendingJobs_, library.pendingJobs, Property::pendingJobs);
  setQueuedPaths(std::move(library.queuedPaths));
  if (!library.leftOut.empty()) setStickyMessage(Messages::rowsLeftOut(library.leftOut));
  // A selection beyond the first page stands until the whole is read.
  if (selectedDocumentID_ && wholeRead_ && !changedEntryPositions_ &&
      std::none_of(entries_.begin(), entries_.end(), [&](const LibraryEntry& e) { return e.id() == *selectedDocumentID_; })) {
    setSelectedDocumentID(std::nullopt);
  }
  // What is left of the read (the buffer the entries left, ids, keys) goes
  // off the GUI thread.
  background::release(std::make_shared<Library>(std::move(library)));
}

bool AppModel::merge(Library& library, std::optional<std::vector<std::size_t>>& inPlace, std::optional<Origins>& origins,
                     std::vector<LibraryViews::Left>& left) {
  const std::vector<std::string>& order = library.ids ? *library.ids : library.order;
  // First where each entry comes from, then the moves: the lookups key on
  // ids inside the kept entries.
  std::unordered_set<std::string_view> changed(library.changed.begin(), library.changed.end());
  std::unordered_map<std::string_view, std::size_t> fresh;
  fresh.reserve(library.entries.size());
  for (std::size_t i = 0; i < library.entries.size(); ++i) fresh.emplace(library.entries[i].id(), i);
  if (searchKeys_.size() == entries_.size() &&
      (library.sameOrder ||
       (order.size() == entries_.size() &&
        std::equal(order.begin(), order.end(), entries_.begin(),
                   [](const std::string& id, const LibraryEntry& e) { return id == e.id(); })))) {
    // The same entries in the same order: the changed ones take their
    // places, and the rest and the views derived from them stay.
    for (const std::string& id : library.changed) {
      if (!fresh.contains(id)) return false;
    }
    std::unordered_map<std::string_view, std::size_t> built;
    const auto& position = derived_ ? derived_->position : built;
    if (!derived_) {
      built.reserve(entries_.size());
      for (std::size_t i = 0; i < entries_.size(); ++i) built.emplace(entries_[i].id(), i);
    }
    std::vector<std::pair<std::size_t, std::size_t>> places;  // kept position, fresh index
    places.reserve(library.entries.size());
    for (std::size_t i = 0; i < library.entries.size(); ++i) {
      const auto at = position.find(library.entries[i].id());
      if (at != position.end()) {
        places.emplace_back(at->second, i);
      } else if (library.sameOrder) {
        return false;
      }  // else removed since: not in the order
    }
    std::sort(places.begin(), places.end());
    std::vector<std::pair<std::size_t, LibraryEntry>> replaced;
    replaced.reserve(places.size());
    inPlace.emplace();
    for (const auto& [at, i] : places) {
      searchKeys_[at] = std::move(library.searchKeys[i]);
      replaced.emplace_back(at, std::move(library.entries[i]));
      inPlace->push_back(at);
    }
    replaceEntries(std::move(replaced));
    return true;
  }
  // Nothing tells the order of the kept entries any more: read everything.
  if (library.sameOrder) return false;
  struct Source {
    bool fresh;
    std::size_t index;
  };
  std::vector<Source> sources;
  sources.reserve(order.size());
  if (searchKeys_.size() != entries_.size()) return false;
  if (library.origins && library.originsOf == entriesVersion_ && library.origins->size() == order.size()) {
    // Where the kept entries were is known already.
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (const auto origin = (*library.origins)[i]) {
        if (*origin >= entries_.size()) return false;
        sources.push_back({false, *origin});
      } else if (auto f = fresh.find(order[i]); f != fresh.end()) {
        sources.push_back({true, f->second});
      } else {
        return false;
      }
    }
  } else {
    // Where each kept entry is: the derived views know when they are at hand.
    std::unordered_map<std::string_view, std::size_t> built;
    if (!derived_) {
      built.reserve(entries_.size());
      for (std::size_t i = 0; i < entries_.size(); ++i) built.emplace(entries_[i].id(), i);
    }
    const auto& kept = derived_ ? derived_->position : built;
    for (const std::string& id : order) {
      if (auto f = fresh.find(id); f != fresh.end()) {
        sources.push_back({true, f->second});
        continue;
      }
      auto k = kept.find(id);
      if (changed.contains(id) || k == kept.end()) return false;
      sources.push_back({false, k->second});
    }
  }
  // Where each entry comes from, and what leaves: the derived views and
  // the views keeping something per entry follow the moves rather than
  // make everything again.
  origins.emplace();
  origins->reserve(sources.size());
  std::vector<bool> keep(entries_.size());
  for (const Source& source : sources) {
    origins->push_back(source.fresh ? std::nullopt : std::optional<std::size_t>(source.index));
    if (!source.fresh) keep[source.index] = true;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!keep[i]) left.push_back({entries_[i].id(), entries_[i].result ? entries_[i].result->contentHash : std::nullopt});
  }
  Q_EMIT entriesAboutToChange();
  const bool keptInOrder = [&] {
    std::size_t next = 0;
    for (const Source& source : sources) {
      if (source.fresh) continue;
      if (source.index < next) return false;
      next = source.index + 1;
    }
    return true;
  }();
  if (keptInOrder) {
    // Entries only came or went (a burst of new documents at the front):
    // an entry that stays where it was, or is replaced by its own fresh
    // read, is not moved. From the end, each place that holds what it held
    // stays; only the places before the first that does not are made anew,
    // out of the room ahead of the first entry.
    const std::size_t before = entries_.size(), after = sources.size();
    const std::ptrdiff_t grown = static_cast<std::ptrdiff_t>(after) - static_cast<std::ptrdiff_t>(before);
    std::size_t made = after;  // places [0, made) are made anew
    std::size_t replaced = 0;  // the fresh entries of the places that stay
    for (; made > 0; --made) {
      const std::ptrdiff_t was = static_cast<std::ptrdiff_t>(made - 1) - grown;
      if (was < 0) break;
      const Source& source = sources[made - 1];
      const auto at = static_cast<std::size_t>(was);
      if (!source.fresh) {
        if (source.index != at) break;
      } else if (keep[at] || library.entries[source.index].id() != entries_[at].id()) {
        break;
      } else {
        ++replaced;
      }
    }
    // The entries before that came from these first places of the entries.
    const std::size_t from = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(made) - grown);
    bool moved = false;
    if (grown > static_cast<std::ptrdiff_t>(entries_.room())) {
      // Too little room: all entries move to more slots, made with the read
      // when it could tell.
      if (library.room.size() < after) library.room.resize(after + after / 2);
      library.keyRoom.resize(library.room.size());
      library.room = entries_.moveTo(std::move(library.room));
      library.keyRoom = searchKeys_.moveTo(std::move(library.keyRoom));
      moved = true;
    }
    std::vector<LibraryEntry>& slots = entries_.slots();
    std::vector<std::u16string>& keySlots = searchKeys_.slots();
    const std::size_t first = entries_.first();
    const std::size_t start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(first) - grown);
    const auto take = [&](std::size_t to, std::size_t at) {
      slots[to] = std::move(slots[at]);
      keySlots[to] = std::move(keySlots[at]);
      moved = true;
    };
    // The kept entries of those first places close up towards the front;
    // then, from the last new place back, each takes its entry: a kept
    // entry sits at or before its place, and what sat there has moved on.
    const std::size_t base = std::min(first, start);
    std::size_t held = 0;
    for (std::size_t at = 0; at < from; ++at) {
      if (!keep[at]) continue;
      if (base + held != first + at) take(base + held, first + at);
      ++held;
    }
    for (std::size_t place = made; place-- > 0;) {
      const Source& source = sources[place];
      if (source.fresh) {
        slots[start + place] = std::move(library.entries[source.index]);
        keySlots[start + place] = std::move(library.searchKeys[source.index]);
      } else {
        --held;
        if (base + held != start + place) take(start + place, base + held);
      }
    }
    for (std::size_t place = made; place < after; ++place) {
      const Source& source = sources[place];
      if (!source.fresh) continue;
      slots[start + place] = std::move(library.entries[source.index]);
      keySlots[start + place] = std::move(library.searchKeys[source.index]);
    }
    entries_.setFirst(start);
    searchKeys_.setFirst(start);
    // Every entry that left was replaced in its place by its fresh read.
    stayed_ = !moved && left.size() == replaced;
  } else {
    std::vector<LibraryEntry> entries;
    std::vector<std::u16string> keys;
    entries.reserve(sources.size());
    keys.reserve(sources.size());
    for (const Source& source : sources) {
      if (source.fresh) {
        entries.push_back(std::move(library.entries[source.index]));
        keys.push_back(std::move(library.searchKeys[source.index]));
      } else {
        entries.push_back(std::move(entries_[source.index]));
        keys.push_back(std::move(searchKeys_[source.index]));
      }
    }
    entries_ = FrontRoom<LibraryEntry>(std::move(entries));
    searchKeys_ = FrontRoom<std::u16string>(std::move(keys));
  }
  if (derived_) {
    // The index made with the read takes the old one's place; the old one,
    // an entry per document, goes off the GUI thread.
    if (library.positions) background::release(std::make_shared<decltype(derived_->position)>(std::move(derived_->position)));
    LibraryViews::rearrange(entries_, *derived_, *origins, left, std::move(library.positions));
  }
  return true;
}

void AppModel::replaceEntries(std::vector<std::pair<std::size_t, LibraryEntry>> fresh) {
  Q_EMIT entriesAboutToChange();
  // Many changes at once cost less derived whole again, when first asked.
  if (derived_ && fresh.size() > std::max<std::size_t>(kReplaceInPlace, entries_.size() / 8)) derived_.reset();
  if (derived_) {
    // Counts made since the last change follow it: an Accept costs what it
    // changed, not a count of every entry again. entriesChanged() follows.
    const bool recount = counts_ && countsVersion_ == entriesVersion_;
    LibraryViews::replace(entries_.held(), *derived_, std::move(fresh), recount ? &*counts_ : nullptr);
    if (recount) countsVersion_ = entriesVersion_ + 1;
  } else {
    for (auto& [at, entry] : fresh) entries_[at] = std::move(entry);
  }
}

void AppModel::entriesChanged(std::optional<std::vector<std::size_t>> inPlace,
                              std::optional<std::unordered_set<std::string>> changedIDs,
                              std::optional<Origins> origins, std::optional<OfferVendors> offers,
                              std::span<const LibraryViews::Left> left) {
  // The order stays with changes in place.
  const bool idsHold = ids_ && idsVersion_ == entriesVersion_ && inPlace;
  entriesStayed_ = inPlace || std::exchange(stayed_, false);
  ++entriesVersion_;
  if (idsHold) idsVersion_ = entriesVersion_;
  if (offers) {
    offerVendors_ = std::move(offers);
  } else if (offerVendors_ && inPlace) {
    for (std::size_t at : *inPlace) offerVendors_->set(entries_[at].id(), OfferVendors::keyOf(entries_[at]));
  } else if (offerVendors_ && origins && origins->size() == entries_.size()) {
    offerVendors_->follow(entries_, *origins, left);
  } else {
    offerVendors_.reset();
  }
  entryOrigins_ = std::move(origins);
  onlyChangedEntry_ = inPlace && inPlace->size() == 1 ? std::optional<std::size_t>(inPlace->front()) : std::nullopt;
  changedEntryIDs_ = std::move(changedIDs);
  changedEntryPositions_ = std::move(inPlace);
  Q_EMIT changed(Property::entries);
}

const std::optional<VelbroStore::LibraryCounts>& AppModel::counts() const {
  if (!wholeRead_) return firstCounts_;
  if (!counts_ || countsVersion_ != entriesVersion_) {
    counts_ = LibraryViews::counts(entries_, derived());
    countsVersion_ = entriesVersion_;
  }
  return counts_;
}

const LibraryViews::Derived& AppModel::derived() const {
  if (!derived_) derived_ = LibraryViews::derive(entries_);
  return *derived_;
}

void AppModel::refresh(const std::string& documentID) {
  if (!store_) return;
  ++libraryGeneration_;
  std::optional<LibraryEntry> fresh;
  try {
    fresh = store_->compactEntry(documentID);
  } catch (const std::exception& e) {
    setMessage(Messages::withDetail(Messages::kRefreshFailed, e.what()));
    return;
  }
  if (fresh) {
    withPosted(*fresh);
    // Shown as it stands already: nothing to tell.
    if (const auto at = positionOf(documentID)) {
      const LibraryEntry& held = entries_[*at];
      if (held.document == fresh->document && held.result == fresh->result && held.mode == fresh->mode &&
          held.corrections == fresh->corrections && held.correctionEvidence == fresh->correctionEvidence)
        return;
    }
  }
  if (!fresh || !showEntry(std::move(*fresh))) reload();
}

void AppModel::showPosted() {
  for (const auto& [id, posted] : posted_) {
    const auto at = positionOf(id);
    if (!at) continue;
    LibraryEntry shown = entries_[*at];
    withPosted(shown);
    if (shown.corrections != entries_[*at].corrections || shown.correctionEvidence != entries_[*at].correctionEvidence)
      showEntry(std::move(shown));
  }
}

std::optional<std::size_t> AppModel::positionOf(const std::string& documentID) const {
  // The views' index when at hand; making them for one lookup would cost more.
  if (derived_) {
    const auto at = derived_->position.find(documentID);
    return at == derived_->position.end() ? std::nullopt : std::optional<std::size_t>(at->second);
  }
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const LibraryEntry& e) { return e.id() == documentID; });
  return it == entries_.end() ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(it - entries_.begin()));
}

bool AppModel::showEntry(LibraryEntry fresh) {
  const std::string documentID = fresh.id();
  const std::optional<std::size_t> held = positionOf(documentID);
  if (!held) return false;
  const std::size_t position = *held;
  if (position < searchKeys_.size()) searchKeys_[position] = LibraryViews::searchKey(fresh);
  std::vector<std::pair<std::size_t, LibraryEntry>> replaced;
  replaced.emplace_back(position, std::move(fresh));
  replaceEntries(std::move(replaced));
  entriesChanged(std::vector<std::size_t>{position}, std::unordered_set<std::string>{documentID});
  return true;
}

void AppModel::handle(std::vector<EngineEvent> events) {
  std::set<std::string> processing = processing_;
  std::optional<std::int64_t> pending;
  std::optional<bool> diskFull;
  std::optional<std::string> duplicate;
  std::optional<std::string> refused;
  bool finished = false;
  for (const EngineEvent& event : events) {
    switch (event.kind) {
      case EngineEvent::Kind::jobStarted: processing.insert(event.path); break;
      case EngineEvent::Kind::jobFinished:
        // A run the library could not save runs again: it is told as not
        // saved, and counts among the processed only when it is.
        if (event.refused) {
          refused = Messages::notSaved(lastPathComponent(event.path), *event.refused);
        } else {
          Q_EMIT jobFinished(event.outcome);
        }
        processing.erase(event.path);
        // Of several at once, the last one's message is the one shown.
        if (event.outcome == FlowExecution::Outcome::duplicate) duplicate = Messages::duplicate(lastPathComponent(event.path));
        finished = true;
        break;
      case EngineEvent::Kind::queueChanged:
        pending = event.pending;
        diskFull = event.diskFull;
        break;
    }
  }
  setProcessing(std::move(processing));
  if (pending) assign(pendingJobs_, *pending, Property::pendingJobs);
  if (diskFull) assign(diskFull_, *diskFull, Property::diskFull);
  if (duplicate) setMessage(std::move(*duplicate));
  if (refused) setMessage(std::move(*refused));
  if (finished) scheduleReload();
}

void AppModel::scheduleReload() { reloadTimer_.start(); }

void AppModel::reloadInBackground() {
  if (!store_) return;
  ++backgroundReads_;
  const std::int64_t generation = libraryGeneration_;
  const std::optional<VelbroStore::LibraryMark> since = libraryMark_;
  const std::size_t capacity = entries_.capacity();
  const KeptOrder kept = ids_ && idsVersion_ == entriesVersion_ ? KeptOrder{ids_, entriesVersion_} : KeptOrder{};
  using Read = LibraryRead;
  std::shared_ptr<VelbroStore> store = store_;
  auto alive = alive_;
  auto gate = seams_.beforeBackgroundRead;
  background::run(
      this,
      [store, alive, gate, since, capacity, kept] {
        Read read;
        if (!alive->load()) return read;
        try {
          gate();
          read.library = readLibrary(*store, since, std::nullopt, capacity, kept);
        } catch (const std::exception& e) {
          read.error = e.what();
        }
        return read;
      },
      [this, generation](Read read) {
        // A direct read since this one began has overtaken it: read again.
        if (libraryGeneration_ != generation) {
          scheduleReload();
          return;
        }
        if (read.library) {
          apply(std::move(*read.library));
        } else {
          setMessage(Messages::withDetail(Messages::kRefreshFailed, read.error));
        }
      });
}

// ---- Views ----

std::vector<const LibraryEntry*> AppModel::visibleEntryPointers() const {
  return LibraryViews::visibleEntryPointers(entries_, derived(), searchKeys_.held(), sidebar_, statusFilter_, search_);
}

std::optional<std::size_t> AppModel::filteredCount(StatusFilter filter, bool recordsOnly) const {
  const auto& library = counts();
  if (!library) return std::nullopt;
  using Kind = VelbroStore::LibraryCounts::Kind;
  std::uint8_t kinds = recordsOnly ? Kind::record : 0;
  switch (filter) {
    case StatusFilter::all: break;
    case StatusFilter::verified: kinds |= Kind::verified; break;
    case StatusFilter::needsReview: kinds |= Kind::toReview; break;
    case StatusFilter::duplicates: kinds |= Kind::duplicate; break;
  }
  // The sidebar's list: the review queue, a flow's documents, or all.
  std::optional<std::string> source;
  if (sidebar_.kind == SidebarItem::Kind::needsReview) kinds |= Kind::toReview;
  if (sidebar_.kind == SidebarItem::Kind::flow) source = sidebar_.flowID;
  return static_cast<std::size_t>(library->count(source, kinds));
}

std::vector<const LibraryEntry*> AppModel::matchingEntries(std::string_view query, std::size_t limit) const {
  const LibraryViews::Search search(query);
  std::vector<const LibraryEntry*> out;
  for (std::size_t i = 0; i < entries_.size() && out.size() < limit; ++i) {
    const bool match = search.in(i < searchKeys_.size() ? searchKeys_[i] : LibraryViews::searchKey(entries_[i]));
    if (match) out.push_back(&entries_[i]);
  }
  return out;
}

std::vector<LibraryEntry> AppModel::visibleEntries() const {
  std::vector<LibraryEntry> out;
  for (const LibraryEntry* e : visibleEntryPointers()) out.push_back(*e);
  return out;
}

std::vector<const LibraryEntry*> AppModel::needsReviewEntryPointers() const {
  std::vector<const LibraryEntry*> out;
  out.reserve(derived().queue.size());
  for (std::size_t i : derived().queue) out.push_back(&entries_[i]);
  return out;
}

std::vector<LibraryEntry> AppModel::needsReviewEntries() const {
  std::vector<LibraryEntry> out;
  for (const LibraryEntry* e : needsReviewEntryPointers()) out.push_back(*e);
  return out;
}

std::optional<LibraryEntry> AppModel::selectedEntry() const {
  if (!selectedDocumentID_) return std::nullopt;
  const auto& position = derived().position;
  const auto found = position.find(*selectedDocumentID_);
  if (found == position.end()) return std::nullopt;
  return entries_[found->second];
}

bool AppModel::isProcessing(const LibraryEntry& entry) const {
  // inProgress() without its copy.
  return queuedPaths_->contains(entry.document.path) || LibraryViews::isProcessing(entry, processing_, pendingJobs_);
}

bool AppModel::reviewNext(const std::optional<std::string>& afterID) {
  const auto position = LibraryViews::nextReview(entries_, derived(), afterID);
  if (!position) return false;
  // Taken before the assignments, whose observers may reload.
  const std::optional<FieldKey> field = LibraryViews::openField(entries_[*position]);
  const std::string id = entries_[*position].id();
  using K = SidebarItem::Kind;
  if (sidebar_.kind == K::history || sidebar_.kind == K::dataTables || sidebar_.kind == K::templates) {
    setSidebar(SidebarItem{});
  }
  setViewMode(ViewMode::documents);
  setPendingFieldSelection(field);
  setSelectedDocumentID(id);
  setReviewingDocument(true);
  return true;
}

std::vector<LibraryEntry> AppModel::reviewsAfter(const std::string& afterID, std::size_t count) const {
  std::vector<LibraryEntry> after;
  std::string at = afterID;
  while (after.size() < count) {
    const auto position = LibraryViews::nextReview(entries_, derived(), at);
    // Round the queue once: back at the start, or at a document already taken.
    if (!position || entries_[*position].id() == afterID) break;
    if (std::any_of(after.begin(), after.end(), [&](const LibraryEntry& e) { return e.id() == entries_[*position].id(); })) break;
    after.push_back(entries_[*position]);
    at = after.back().id();
  }
  return after;
}

namespace {

// The same document with the same result: what was read for the one is
// the whole entry of the other.
bool sameRead(const LibraryEntry& a, const LibraryEntry& b) {
  return a.document == b.document && a.result == b.result && a.mode == b.mode;
}

}  // namespace

void AppModel::readAhead(const std::string& afterID) {
  // The next two: a user who skips one still finds the one after read.
  constexpr std::size_t kAhead = 2;
  if (!store_) return;
  const std::vector<LibraryEntry> wanted = reviewsAfter(afterID, kAhead);
  std::erase_if(readAhead_, [&](const auto& item) {
    return std::none_of(wanted.begin(), wanted.end(), [&](const LibraryEntry& e) { return e.id() == item.first; });
  });
  for (const LibraryEntry& entry : wanted) {
    if (const auto held = readAhead_.find(entry.id()); held != readAhead_.end() && sameRead(held->second.held, entry)) continue;
    readAhead_[entry.id()] = ReadAhead{entry, nullptr};
    std::shared_ptr<VelbroStore> store = store_;
    auto alive = alive_;
    const std::string id = entry.id();
    background::run(
        this,
        [store, alive, id]() -> std::shared_ptr<const FullLibraryEntry> {
          if (!alive->load()) return nullptr;
          try {
            if (auto full = store->entry(id)) return std::make_shared<const FullLibraryEntry>(std::move(*full));
          } catch (const std::exception&) {
            // fullEntry() reads it again when asked, and tells what fails.
          }
          return nullptr;
        },
        [this, entry](std::shared_ptr<const FullLibraryEntry> full) {
          // Kept only for the read it was asked for: the entry may have
          // changed or left the way on meanwhile.
          const auto held = readAhead_.find(entry.id());
          if (held == readAhead_.end() || !sameRead(held->second.held, entry) || held->second.full) return;
          if (!full || full->result.has_value() != entry.result.has_value()) {
            readAhead_.erase(held);
            return;
          }
          held->second.full = std::move(full);
        });
  }
}

std::optional<FullLibraryEntry> AppModel::aheadOf(const LibraryEntry& entry) const {
  const auto held = readAhead_.find(entry.id());
  if (held == readAhead_.end() || !held->second.full || !sameRead(held->second.held, entry)) return std::nullopt;
  return *held->second.full;
}

std::vector<AccountantPackage::Document> AppModel::packageDocuments() const {
  const LibraryViews::IDSet& later = laterCopyIDs();
  std::vector<AccountantPackage::LibraryEntry> held;
  held.reserve(entries_.size());
  for (const LibraryEntry& e : entries_) {
    held.push_back({e.document.path, e.result, e.corrections, later.contains(e.id())});
  }
  return AccountantPackage::documents(held);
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

void AppModel::await(std::future<void> future, std::function<void(const std::string&)> then) {
  auto shared = std::make_shared<std::future<void>>(std::move(future));
  background::run(
      this,
      [shared] {
        std::string error;
        try {
          shared->get();
        } catch (...) {
          error = describe(std::current_exception());
        }
        return error;
      },
      [then = std::move(then)](const std::string& error) { then(error); }, background::Thread::own);
}

void AppModel::chain(std::vector<std::pair<Step, StepDone>> steps, std::function<void()> finally) {
  if (steps.empty()) {
    finally();
    return;
  }
  auto [step, done] = std::move(steps.front());
  steps.erase(steps.begin());
  await(step(), [this, done, rest = std::move(steps), finally](const std::string& error) mutable {
    if (!done(error)) {
      finally();
      return;
    }
    chain(std::move(rest), std::move(finally));
  });
}

}  // namespace velbro
