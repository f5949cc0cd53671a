// AppModel: the one application model. It owns the library store and the
// automation engine link, holds everything the windows show, keeps the
// user's settings, and carries out the user's operations.
//
// Threads: a QObject of the GUI thread; every member is called there. Work
// that waits (engine operations, the delayed background read) waits on the
// global thread pool and comes back through a queued call, dropped when the
// model is gone. A correction is shown at once and written on the store's
// writer thread; until the last write of its document has ended, every read
// of the library shows it laid over what the read found, and reads that
// feed a write wait for it. The model's end waits for what is still to be
// written. Setters compare and notify only on a change, except entries,
// which notifies on every assignment.
#pragma once

#include "Persistence/VelbroStore.h"
#include "VelbroCore/AIContract.h"
#include "app/model/AppSettings.h"
#include "app/model/Corrections.h"
#include "app/model/EngineLink.h"
#include "app/model/FrontRoom.h"
#include "app/model/LibraryViews.h"
#include "app/model/ViewState.h"

#include "AIEngine/LocalModelExtractor.h"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace velbro {

namespace AccountantPackage {
struct Document;  // ExportEngine/AccountantPackage.h, which moc cannot read
}

// The platform behind the model; tests replace parts of it.
struct AppModelSeams {
  // The local model server named by the environment, probed afresh (bounded).
  std::function<AIAvailability()> aiAvailability = [] {
    return AIAvailabilityProbe::localModel(LocalModelConfig::fromEnvironment());
  };
  // Opens the library. Empty: the user's own (VelbroStore::defaultURL()),
  // which, when an older version wrote it, is first brought up to date off
  // the GUI thread while the window says so (libraryUpdate()).
  std::function<std::unique_ptr<VelbroStore>()> openStore;
  // Runs on the worker thread before that update (tests hold it).
  std::function<void()> beforeUpdate = [] {};
  // Makes the engine link for an opened store with the launch settings.
  std::function<std::unique_ptr<EngineLink>(VelbroStore&, ExtractionMode, const CSVFormat&)> makeEngine;
  std::function<std::string()> localeName;  // the current locale's ICU name
  std::function<void()> installHotKey = [] {};
  // Which files the library takes at all (the engine's rule).
  std::function<bool(const std::filesystem::path&)> isCandidate;
  // The user's data folder of the legacy library file ($XDG_DATA_HOME).
  std::function<std::optional<std::filesystem::path>()> dataFolder;
  QString settingsFile{};  // empty: the user's settings file
  // Runs on the pool thread before each background read (tests hold it).
  std::function<void()> beforeBackgroundRead = [] {};
  // At start the library's first entries are read and shown before the
  // whole: this many, more than a screen holds.
  std::size_t firstPage = 200;
  // Runs on the pool thread before the whole library is read at start
  // (tests hold it, to see the first page alone).
  std::function<void()> beforeWholeRead = [] {};
  // Runs on the check's thread before the library's check at start (tests
  // hold it, to quit during the check).
  std::function<void()> beforeCheck = [] {};
};

class AppModel : public QObject {
  Q_OBJECT

 public:
  // Observed properties; changed() names the one that changed.
  enum class Property {
    entries, flows, executions, userTemplates, processing, pendingJobs, sidebar, showingFlowDocuments,
    reviewingDocument, selectedDocumentID, selectedTemplateID, viewMode, statusFilter, onboarding,
    firstDocumentPath, previewOnboarding, pendingFieldSelection, search, showCommandPalette,
    showingAccountantPackage, lastMessage, correctionError, appearance, csvRegional, quickShortcut, mode,
    declinedTemplateVendors, startupError, libraryNotice, stickyMessage, libraryUpdate, firstCounts, diskFull,
  };
  Q_ENUM(Property)

  // For each entry, when entries came, went or moved since the number
  // before: its position then, or none for an entry that came or changed.
  using Origins = std::vector<std::optional<std::size_t>>;

  // What a template offer counts, by id of the entries: the comparable
  // vendor of each settled document read without a template, and the
  // documents of each vendor. Kept up to date by changes, each costing what
  // changed, so an offer costs the documents of its vendor.
  struct OfferVendors {
    std::unordered_map<std::string, std::string> keys;
    std::unordered_map<std::string, std::unordered_set<std::string>> documents;
    static OfferVendors of(std::span<const LibraryEntry> entries);
    // An empty key: the document counts for no vendor.
    void set(const std::string& id, std::string key);
    // After entries came, went or moved: what left goes, the entries that
    // came or changed (no origin) get theirs.
    void follow(std::span<const LibraryEntry> entries, const Origins& origins,
                std::span<const LibraryViews::Left> left);
    static std::string keyOf(const LibraryEntry& entry);
    friend bool operator==(const OfferVendors&, const OfferVendors&) = default;
  };
  // Made as any change keeps it (tests compare).
  const std::optional<OfferVendors>& offerVendors() const { return offerVendors_; }
  // The library's counts: of the entries once the whole library was read,
  // until then as read ahead of them at start (none before). What every
  // count of the library shows.
  const std::optional<VelbroStore::LibraryCounts>& counts() const;

  // One read of the library: all of it, or what changed since the
  // snapshot's mark.
  struct Library {
    std::vector<LibraryEntry> entries;  // all, or only the changed ones still held
    std::vector<std::u16string> searchKeys;  // one per entry of `entries`
    // When all: how many of `entries` (and keys), at their start, are room
    // ahead of the first, default ones.
    std::size_t ahead = 0;
    std::optional<VelbroStore::LibraryMark> mark;
    // Only the first entries of a larger library.
    bool firstPageOnly = false;
    // The views of `entries` when they are all, made with the read over the
    // entries at `derivedOver`: good while the entries stay where they are
    // (a move of the vector keeps them, a copy does not).
    std::optional<LibraryViews::Derived> derived;
    std::optional<OfferVendors> offerVendors;  // the same
    const LibraryEntry* derivedOver = nullptr;
    // Only what changed: every id in library order, and the changed ids.
    bool changesOnly = false;
    std::vector<std::string> order;  // empty when sameOrder, or when in `ids`
    bool sameOrder = false;          // the order of the kept entries
    std::vector<std::string> changed;
    // Worked out off the GUI thread from the order the entries had at the
    // entries' number `originsOf`: where each id of `order` was then, none
    // for one that came or changed.
    std::optional<Origins> origins;
    std::uint64_t originsOf = 0;
    // The ids of all entries in their order after this read, when known,
    // and when entries came, went or moved their position index (made here,
    // off the GUI thread, for the derived views).
    std::shared_ptr<const std::vector<std::string>> ids;
    std::optional<LibraryViews::Ids> positions;
    // Default entries and keys, half as many again as `order`, when they
    // outgrow the slots the model holds its entries in: their new ones,
    // paged in already.
    std::vector<LibraryEntry> room;
    std::vector<std::u16string> keyRoom;
    std::vector<Flow> flows;
    std::vector<FlowExecution> executions;
    std::vector<TemplateDefinition> templates;
    // The store's queue: jobs waiting or running, and their paths.
    std::int64_t pendingJobs = 0;
    std::set<std::string> queuedPaths;
    // Rows the read left out because they do not decode, named.
    std::vector<std::string> leftOut;
  };

  using Seams = AppModelSeams;

  // Creates the model; start() follows in a queued call. Never throws.
  explicit AppModel(Seams seams = Seams(), QObject* parent = nullptr);
  // shutdown(), if it has not run.
  ~AppModel() override;

  // The application's end, ahead of the threads' (background::close()):
  // no read is scheduled any more, the engine stops (running jobs go back
  // to the queue) and joins its threads, and every change still on its
  // way to the library is written. The model's state stays as it was for
  // the windows still to go. False when a thread of the engine could not
  // be joined in time.
  bool shutdown();

  // Files that arrived before a model with an engine could take them.
  static std::vector<std::filesystem::path>& pendingURLs();
  static AppModel* shared();

  // ---- State ----
  VelbroStore* store() const { return store_.get(); }
  // The same, for reads off the GUI thread that may outlast the model.
  std::shared_ptr<VelbroStore> sharedStore() const { return store_; }
  bool hasEngine() const { return engine_ != nullptr; }
  // Set at creation, or later when the library turns out to be damaged:
  // then there is no store and no engine any more.
  const std::optional<std::string>& startupError() const { return startupError_; }
  // While an older version's library is brought up to date at start: the
  // step under way of how many. The store and the engine come after it.
  struct LibraryUpdate {
    std::size_t step = 0;
    std::size_t steps = 0;
    friend bool operator==(const LibraryUpdate&, const LibraryUpdate&) = default;
  };
  const std::optional<LibraryUpdate>& libraryUpdate() const { return libraryUpdate_; }
  // A notice about the library that stays for the whole run (read-only).
  const std::optional<std::string>& libraryNotice() const { return libraryNotice_; }
  // A message that stays until the user dismisses it (files not added).
  const std::optional<std::string>& stickyMessage() const { return stickyMessage_; }
  void setStickyMessage(std::optional<std::string> v) { assign(stickyMessage_, std::move(v), Property::stickyMessage); }
  void dismissStickyMessage() { setStickyMessage(std::nullopt); }
  const AIAvailability& aiAvailability() const { return aiAvailability_; }
  std::span<const LibraryEntry> entries() const { return entries_.held(); }
  // False until the whole library was read once (at start the entries may
  // be its first page only): counts of the library wait for the whole.
  bool libraryComplete() const { return wholeRead_; }
  // Until then, the library's counts as read ahead of its entries at start
  // (none before they are read, or where the library cannot tell them).
  const std::optional<VelbroStore::LibraryCounts>& firstCounts() const { return firstCounts_; }
  const std::vector<Flow>& flows() const { return flows_; }
  const std::vector<FlowExecution>& executions() const { return executions_; }
  const std::vector<TemplateDefinition>& userTemplates() const { return userTemplates_; }
  const std::set<std::string>& processing() const { return processing_; }
  // Paths whose job runs (engine events) or waits in the store's queue,
  // also after the engine stopped. Made again only when either changes, so
  // a view may keep it, without a copy, to tell what changed since.
  const std::set<std::string>& inProgress() const { return *inProgress_; }
  std::shared_ptr<const std::set<std::string>> sharedInProgress() const { return inProgress_; }
  std::int64_t pendingJobs() const { return pendingJobs_; }
  // The library's disk is full, as the engine last said.
  bool diskFull() const { return diskFull_; }
  const SidebarItem& sidebar() const { return sidebar_; }
  bool showingFlowDocuments() const { return showingFlowDocuments_; }
  bool reviewingDocument() const { return reviewingDocument_; }
  const std::optional<std::string>& selectedDocumentID() const { return selectedDocumentID_; }
  const std::optional<std::string>& selectedTemplateID() const { return selectedTemplateID_; }
  ViewMode viewMode() const { return viewMode_; }
  StatusFilter statusFilter() const { return statusFilter_; }
  bool onboarding() const { return onboarding_; }
  const std::optional<std::string>& firstDocumentPath() const { return firstDocumentPath_; }
  bool previewOnboarding() const { return previewOnboarding_; }
  std::optional<FieldKey> pendingFieldSelection() const { return pendingFieldSelection_; }
  const std::string& search() const { return search_; }
  bool showCommandPalette() const { return showCommandPalette_; }
  bool showingAccountantPackage() const { return showingAccountantPackage_; }
  const std::optional<std::string>& lastMessage() const { return lastMessage_; }
  const std::optional<std::string>& correctionError() const { return correctionError_; }
  Appearance appearance() const { return appearance_; }
  bool csvRegional() const { return csvRegional_; }
  QuickExtractShortcut quickShortcut() const { return quickShortcut_; }
  ExtractionMode mode() const { return mode_; }
  const std::set<std::string>& declinedTemplateVendors() const { return declinedTemplateVendors_; }

  void setSidebar(SidebarItem value) { assign(sidebar_, std::move(value), Property::sidebar); }
  void setShowingFlowDocuments(bool v) { assign(showingFlowDocuments_, v, Property::showingFlowDocuments); }
  void setReviewingDocument(bool v) { assign(reviewingDocument_, v, Property::reviewingDocument); }
  void setSelectedDocumentID(std::optional<std::string> v) { assign(selectedDocumentID_, std::move(v), Property::selectedDocumentID); }
  void setSelectedTemplateID(std::optional<std::string> v) { assign(selectedTemplateID_, std::move(v), Property::selectedTemplateID); }
  void setViewMode(ViewMode v) { assign(viewMode_, v, Property::viewMode); }
  void setStatusFilter(StatusFilter v) { assign(statusFilter_, v, Property::statusFilter); }
  void setPreviewOnboarding(bool v) { assign(previewOnboarding_, v, Property::previewOnboarding); }
  void setFirstDocumentPath(std::optional<std::string> v) { assign(firstDocumentPath_, std::move(v), Property::firstDocumentPath); }
  void setPendingFieldSelection(std::optional<FieldKey> v) { assign(pendingFieldSelection_, v, Property::pendingFieldSelection); }
  void setSearch(std::string v) { assign(search_, std::move(v), Property::search); }
  void setShowCommandPalette(bool v) { assign(showCommandPalette_, v, Property::showCommandPalette); }
  void setShowingAccountantPackage(bool v) { assign(showingAccountantPackage_, v, Property::showingAccountantPackage); }
  void setLastMessage(std::optional<std::string> v) { assign(lastMessage_, std::move(v), Property::lastMessage); }

  // Persisted settings: each assignment writes the setting and runs its
  // action, also for an equal value (then without notifying).
  void setAppearance(Appearance value);
  void setCSVRegional(bool value);
  void setQuickShortcut(QuickExtractShortcut value);
  void setMode(ExtractionMode value);
  void setDeclinedTemplateVendors(std::set<std::string> value);

  // ---- First run ----
  void finishOnboarding();
  bool showsOnboarding() const;
  std::optional<LibraryEntry> firstDocument() const;

  // ---- Library snapshot ----
  void reload();
  // Shows the document as the library holds it (with the corrections still
  // on their way); reads that began before it are dropped.
  void refresh(const std::string& documentID);

  // A new number at every change of the entries, and the one position that
  // changed since the number before, when only one did: a view keeping
  // something per entry makes again only what changed.
  std::uint64_t entriesVersion() const { return entriesVersion_; }
  std::optional<std::size_t> onlyChangedEntry() const { return onlyChangedEntry_; }
  // The ids whose entries changed or came since the number before; none
  // when any entry may have.
  const std::optional<std::unordered_set<std::string>>& changedEntryIDs() const { return changedEntryIDs_; }
  // The positions, ascending, whose entries changed in place since the
  // number before, when no entry came, went or moved: entries elsewhere
  // kept their places and addresses.
  const std::optional<std::vector<std::size_t>>& changedEntryPositions() const { return changedEntryPositions_; }
  // See Origins.
  const std::optional<Origins>& entryOrigins() const { return entryOrigins_; }
  // Every entry held at the number before and held still kept its address
  // since: entries only came (new documents, at the front), left, or
  // changed in place. A view holding pointers into the entries keeps them.
  bool entriesStayed() const { return entriesStayed_; }

  // ---- Views ----
  // Kept per snapshot; a reference is good until the entries change.
  const LibraryViews::IDSet& duplicateIDs() const { return derived().duplicates; }
  const LibraryViews::IDSet& laterCopyIDs() const { return derived().laterCopies; }
  std::vector<LibraryEntry> needsReviewEntries() const;
  // The length of the review queue, and its entries without copies.
  std::size_t needsReviewCount() const { return derived().queue.size(); }
  std::vector<const LibraryEntry*> needsReviewEntryPointers() const;
  // How many entries of the sidebar's list the status filter keeps, the
  // search aside: what picking the filter shows; with `recordsOnly`, only
  // those the Data view makes records of.
  // None until the library's counts are read (counts()).
  std::optional<std::size_t> filteredCount(StatusFilter filter, bool recordsOnly = false) const;
  std::vector<LibraryEntry> visibleEntries() const;
  // The visible entries without copies: pointers into entries(), good until
  // the entries change.
  std::vector<const LibraryEntry*> visibleEntryPointers() const;
  // The first `limit` entries, in library order, that match the query as
  // LibraryViews::matches does.
  std::vector<const LibraryEntry*> matchingEntries(std::string_view query, std::size_t limit) const;
  std::optional<LibraryEntry> selectedEntry() const;
  // The entry with its whole result, read from the library when a screen
  // shows it (entries() hold only what lists and counts read); the entry as
  // held, without evidence, when the library cannot give it.
  FullLibraryEntry fullEntry(const LibraryEntry& entry) const;
  // Reads, off the GUI thread, the whole entries of the documents Next
  // Document would go on to from `afterID`: fullEntry() then gives them
  // without reading the library while the user waits.
  void readAhead(const std::string& afterID);
  bool isProcessing(const LibraryEntry& entry) const;
  bool reviewNext(const std::optional<std::string>& afterID);
  // The documents Next Document would go on to from `afterID`, in turn, as
  // the queue stands: at most `count`.
  std::vector<LibraryEntry> reviewsAfter(const std::string& afterID, std::size_t count) const;
  // The library documents a month's accountant package can hold: read
  // without a processing error and not a later copy; library order.
  std::vector<AccountantPackage::Document> packageDocuments() const;

  // ---- Operations ----
  // Told once the files are in the library's queue: those that were not
  // added, and why (none when all were, or were no documents to add).
  using Added = std::function<void(const std::vector<std::filesystem::path>& notAdded, const std::string& reason)>;
  void add(const std::vector<std::filesystem::path>& files, bool openInReview = false,
           std::map<FieldKey, std::string> corrections = {}, Added added = {});
  // Names the files that could not be added, and why.
  void reportNotAdded(const std::vector<std::filesystem::path>& files, std::string_view reason);
  bool correct(const LibraryEntry& entry, FieldKey key, const std::optional<std::string>& value,
               const std::optional<Evidence>& evidence = std::nullopt);
  void reprocessAll();
  std::string createTemplate(const LibraryEntry& entry, const std::vector<TextSection>& sections);
  std::optional<std::string> templateSuggestion(const LibraryEntry& entry) const;
  void declineTemplateSuggestion(const std::string& vendor);
  void addFlow(const std::filesystem::path& folder);
  void updateFlow(const Flow& flow);
  void deleteFlow(const std::string& flowID);
  void exportEntries(const std::vector<LibraryEntry>& entries, const std::string& format,
                     const std::filesystem::path& target);

  std::string localeName() const;
  CSVFormat csvFormat() const;
  // Number of background library reads begun so far (diagnostics).
  int backgroundReads() const { return backgroundReads_; }

 Q_SIGNALS:
  void changed(velbro::AppModel::Property property);
  // start() has run to its end (also when it did nothing).
  void started();
  // The entries are about to change: work reading them elsewhere ends now.
  void entriesAboutToChange();
  // A follow-up task of an operation (add, flows, reprocessing) has ended.
  void taskFinished();
  // A document's job has ended (told before the processing set changes).
  void jobFinished(velbro::FlowExecution::Outcome outcome);

 private:
  template <class T>
  void assign(T& field, T value, Property property) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT changed(property);
  }
  void setMessage(std::string text) { setLastMessage(std::move(text)); }
  // Assign the running paths or the queue's, and on a change make
  // inProgress_ again before telling.
  void setProcessing(std::set<std::string> paths);
  void setQueuedPaths(std::set<std::string> paths);
  void remakeInProgress();
  void setCorrectionError(std::optional<std::string> v) { assign(correctionError_, std::move(v), Property::correctionError); }

  void start();
  // The user's library: opened, or its update begun (start() carries it out).
  void openLibrary();
  void updateLibrary();
  // The opened store (or none): its damage watch, the notice of a read-only
  // library, the engine.
  void adoptStore();
  // Once the whole library is read: the check, then the engine's start.
  void checkLibrary();
  void startEngine();
  void continueStart(const std::string& engineError);
  // Once the engine has started.
  void finishWholeRead();
  // Reads the library (what changed since `since`, or the whole) off the
  // GUI thread, applies it unless a later direct read came first, then
  // calls `then`.
  void readAtStart(std::optional<VelbroStore::LibraryMark> since, std::function<void()> then);
  // Reads the library's first page off the GUI thread and applies it,
  // unless a later read came first.
  void showFirstPage();
  // Reads the library's counts (on the calling thread) and shows them on
  // the GUI thread, unless the whole library came first.
  std::function<void(VelbroStore&)> countsReader();
  void finishStart();
  // The library is damaged: everything store-backed ends here, nothing more
  // is written, and the start-up error takes the window.
  void closeDamagedLibrary(const std::string& description);
  void migrateLegacyLibrary();
  // The engine's events of one turn of the event loop, in their order:
  // each finished job is told, the processing set and the queue's length
  // change once, and one delayed read follows.
  void handle(std::vector<EngineEvent> events);
  void scheduleReload();
  void reloadInBackground();
  // A read off the GUI thread: its snapshot, or the error that ended it.
  struct LibraryRead {
    std::optional<Library> library;
    std::string error;
  };
  void apply(Library library);
  // Installs a read of what changed into the kept entries; false when it
  // does not fit them (then nothing changed). `inPlace`: the positions
  // replaced, when no entry came, went or moved.
  // `origins`: where each entry was, when entries came, went or moved.
  // `left`: the entries that went or changed, when entries came, went or moved.
  bool merge(Library& library, std::optional<std::vector<std::size_t>>& inPlace, std::optional<Origins>& origins,
             std::vector<LibraryViews::Left>& left);
  // Puts fresh entries in place of the entries at their positions (the same
  // ids), keeping the derived views up to date.
  void replaceEntries(std::vector<std::pair<std::size_t, LibraryEntry>> fresh);
  // Shows `fresh` in place of the held entry of its id; false when none is
  // held.
  bool showEntry(LibraryEntry fresh);
  std::optional<std::size_t> positionOf(const std::string& documentID) const;
  // A correction's write has ended (`error`: what ended it, if anything).
  void correctionWritten(const std::string& documentID, FieldKey key, std::uint64_t number, std::optional<Flow> flow,
                         std::exception_ptr error);
  // Lays the corrections of the entry's document still on their way to the
  // library over it: a read may have been made before they were written.
  template <class Entry>
  void withPosted(Entry& entry) const {
    const auto posted = posted_.find(entry.id());
    if (posted == posted_.end()) return;
    for (const auto& [key, change] : posted->second.fields) {
      if (change.value) {
        entry.corrections[key] = *change.value;
      } else {
        entry.corrections.erase(key);
      }
      if (change.value && change.evidence) {
        entry.correctionEvidence[key] = *change.evidence;
      } else {
        entry.correctionEvidence.erase(key);
      }
    }
  }
  // After a read: the held entries of documents with corrections on their
  // way show them.
  void showPosted();
  Library read();
  const LibraryViews::Derived& derived() const;
  // `inPlace`: the positions changed in place, when no entry came, went or
  // moved; else any entry may have changed. `origins`: where each entry
  // was, when entries came, went or moved; `offers`: made over the entries
  // as they are now.
  void entriesChanged(std::optional<std::vector<std::size_t>> inPlace = std::nullopt,
                      std::optional<std::unordered_set<std::string>> changedIDs = std::nullopt,
                      std::optional<Origins> origins = std::nullopt,
                      std::optional<OfferVendors> offers = std::nullopt,
                      std::span<const LibraryViews::Left> left = {});
  // Waits for `future` on a thread of its own, then runs `then` on the GUI
  // thread with the error's text (empty on success) while the model lives.
  // Not on the pool: the engine's answers take seconds, and threads held
  // waiting for them would keep the review's reads of documents queued.
  void await(std::future<void> future, std::function<void(const std::string&)> then);
  // Reloads once the engine operation is done (at once without an engine), then reports the task finished.
  void reloadAfterEngine(std::future<void> (EngineLink::*operation)());
  // Runs the steps one after another, each awaited before the next starts.
  using Step = std::function<std::future<void>()>;
  using StepDone = std::function<bool(const std::string& error)>;  // false ends the chain
  void chain(std::vector<std::pair<Step, StepDone>> steps, std::function<void()> finally);
  std::optional<Flow> flowOf(const LibraryEntry& entry) const;
  void followUpCorrection(const Flow& flow, const std::string& documentID);
  void postToModel(std::function<void()> body);

  Seams seams_;
  AppSettings settings_;
  AIAvailability aiAvailability_;
  // Shared with a background read under way, which may end after the model.
  std::shared_ptr<VelbroStore> store_;
  std::unique_ptr<EngineLink> engine_;
  std::optional<std::string> startupError_;
  std::optional<std::string> libraryNotice_;
  std::optional<LibraryUpdate> libraryUpdate_;
  std::filesystem::path updating_;  // the library file being brought up to date
  std::optional<std::string> stickyMessage_;
  // Nothing is written before the library has passed its check.
  bool libraryChecked_ = false;

  // Newest first, with room ahead for what comes.
  FrontRoom<LibraryEntry> entries_;
  bool wholeRead_ = false;
  std::optional<VelbroStore::LibraryCounts> firstCounts_;
  // One per entry: what a search looks in, folded.
  FrontRoom<std::u16string> searchKeys_;
  // Where the store stood at the read entries_ came from.
  std::optional<VelbroStore::LibraryMark> libraryMark_;
  // The views derived from entries_, made when first asked after a change.
  mutable std::optional<LibraryViews::Derived> derived_;
  std::uint64_t entriesVersion_ = 0;
  std::optional<std::size_t> onlyChangedEntry_;
  std::optional<std::unordered_set<std::string>> changedEntryIDs_;
  std::optional<std::vector<std::size_t>> changedEntryPositions_;
  std::optional<Origins> entryOrigins_;
  bool entriesStayed_ = false;
  bool stayed_ = false;  // the last merge kept every entry in place
  // The ids of entries_ in their order, when known: a read of what changed
  // works out where the kept entries go before it reaches the GUI thread.
  std::shared_ptr<const std::vector<std::string>> ids_;
  std::uint64_t idsVersion_ = 0;  // the entries' number ids_ holds for
  // Made with the whole library's read, else when an offer is first asked
  // after entries came, went or moved without being followed.
  mutable std::optional<OfferVendors> offerVendors_;
  // The counts of entries_ once wholly read, made when first asked after a change.
  mutable std::optional<VelbroStore::LibraryCounts> counts_;
  mutable std::uint64_t countsVersion_ = 0;
  std::vector<Flow> flows_;
  std::vector<FlowExecution> executions_;
  std::vector<TemplateDefinition> userTemplates_;
  std::set<std::string> processing_;
  // Shared with inProgress_ while every running path is in it, as running
  // jobs are: a library queued again is not copied at every job.
  std::shared_ptr<const std::set<std::string>> queuedPaths_ = std::make_shared<const std::set<std::string>>();
  std::shared_ptr<const std::set<std::string>> inProgress_ = queuedPaths_;
  std::int64_t pendingJobs_ = 0;
  bool diskFull_ = false;
  SidebarItem sidebar_{};
  bool showingFlowDocuments_ = false;
  bool reviewingDocument_ = false;
  std::optional<std::string> selectedDocumentID_;
  std::optional<std::string> selectedTemplateID_;
  ViewMode viewMode_ = ViewMode::documents;
  StatusFilter statusFilter_ = StatusFilter::all;
  bool onboarding_ = true;
  std::optional<std::string> firstDocumentPath_;
  bool previewOnboarding_ = false;
  std::optional<FieldKey> pendingFieldSelection_;
  std::string search_;
  bool showCommandPalette_ = false;
  bool showingAccountantPackage_ = false;
  std::optional<std::string> lastMessage_;
  std::optional<std::string> correctionError_;
  Appearance appearance_ = Appearance::system;
  bool csvRegional_ = true;
  QuickExtractShortcut quickShortcut_ = QuickExtractShortcut::optionCommandE;
  ExtractionMode mode_ = ExtractionMode::rules;
  std::set<std::string> declinedTemplateVendors_;

  // The delayed reload: restarted by every finished job, so a burst of
  // events closer together than its interval costs one read.
  QTimer reloadTimer_;
  // Counts direct reads; a background read whose generation was overtaken
  // is dropped.
  std::int64_t libraryGeneration_ = 0;
  int backgroundReads_ = 0;
  // Corrections posted to the library's writer, by document, until the
  // last of the document's writes has ended.
  struct PostedChange {
    std::uint64_t number = 0;  // the write's, counted by postedWrites_
    std::optional<std::string> value;
    std::optional<Evidence> evidence;
  };
  struct Posted {
    int writes = 0;  // not ended yet
    std::map<FieldKey, PostedChange> fields;  // the last change of each field
    bool written = false;  // one of them committed
    std::optional<Flow> flow;  // whose files the written changes follow
  };
  std::unordered_map<std::string, Posted> posted_;
  std::uint64_t postedWrites_ = 0;
  // The engine's events not yet handled, filled on the engine's thread:
  // the first of a batch asks the GUI thread to take them all.
  struct EngineEvents {
    std::mutex mutex;
    std::vector<EngineEvent> waiting;
  };
  std::shared_ptr<EngineEvents> engineEvents_ = std::make_shared<EngineEvents>();
  // Shared with waiting pool threads; cleared when the model goes.
  std::shared_ptr<std::atomic<bool>> alive_;
  // Whole entries read ahead (readAhead()), each with the held entry it was
  // read for: good while the document and its result stay as they were.
  struct ReadAhead {
    LibraryEntry held;
    std::shared_ptr<const FullLibraryEntry> full;  // none while the read is under way
  };
  std::unordered_map<std::string, ReadAhead> readAhead_;
  // The entry read ahead for `entry` as held now, if any.
  std::optional<FullLibraryEntry> aheadOf(const LibraryEntry& entry) const;
};

}  // namespace velbro
