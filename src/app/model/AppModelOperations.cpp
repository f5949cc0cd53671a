/*
 * Carries out the user's library operations: adding files through the engine, importing the legacy
 * JSON library, editing corrections, learning and offering templates, managing flows and
 * exporting. Most operations hand work to the engine or the store and finish on the model's side
 * in an await or chain callback that reloads the entries and emits taskFinished. Corrections are
 * queued to the store's writer and shown at once; correctionWritten later reconciles the held
 * entry by comparing appliedReads_ with the count taken when the write was queued. OfferVendors is
 * a lazily built index from vendor key to document IDs, so a template offer only looks at
 * documents of the same vendor.
 */
#include "app/model/AppModel.h"

#include "AutomationEngine/AutomationEngine.h"
#include "AutomationEngine/FileOperations.h"
#include "AutomationEngine/FlowFiling.h"
#include "ExtractionEngine/TemplateBuilder.h"
#include "ExtractionEngine/TemplateSuggestion.h"
#include "VelbroCore/Normalization.h"
#include "VelbroCore/Text.h"
#include "app/model/Display.h"
#include "app/model/ExportFile.h"
#include "app/model/Messages.h"
#include "AutomationEngine/IncomingFiles.h"

#include <QCoreApplication>
#include <QPointer>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

// The user's operations: adding files, the legacy import, corrections,
// templates, flows and export.

namespace velbro {
namespace {


// A typed future as a future of its end; the value is stored in `into` on
// the waiting thread, before the GUI thread reads it in the step's end.
template <class T>
std::future<void> ended(std::future<T> future, std::shared_ptr<std::optional<T>> into) {
  // Deferred, so the lambda runs only when the returned future is waited on; get() rethrows the
  // source future's exception, which then reaches the waiter and leaves `into` empty.
  return std::async(std::launch::deferred, [future = std::move(future), into]() mutable { *into = future.get(); });
}

// Why the store refused a file, as the end of "N files could not be added: ".
std::string reasonNotTaken(const std::exception_ptr& cause) {
  try {
    // Rethrown only so the catch clauses can sort the stored exception by type; the specific types
    // come before std::exception so they are matched first.
    std::rethrow_exception(cause);
  } catch (const SQLite::Exception& e) {
    // Extended result codes keep the primary code in their low eight bits, so the mask lets any
    // variant of SQLITE_FULL map to the disk-full text.
    if ((e.getErrorCode() & 0xff) == SQLITE_FULL) return "the disk is full";
    return e.what();
  } catch (const LibraryReadOnlyError&) {
    return "the library is read-only";
  } catch (const LibraryDamagedError&) {
    return "the library is damaged";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

// ---- Adding ----

void AppModel::reportNotAdded(const std::vector<std::filesystem::path>& files, std::string_view reason) {
  // Only the file names go into the sticky message, not the full paths.
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& file : files) names.push_back(file.filename().string());
  setStickyMessage(Messages::notAdded(reason, names));
}

// `added` receives the files that were not kept and the reason, or two empty values when nothing
// was refused; a caller that passes none gets the pending-list behaviour below.
void AppModel::add(const std::vector<std::filesystem::path>& given, bool openInReview,
                   std::map<FieldKey, std::string> corrections, Added added) {
  // Whoever waits to hear the files are kept is not told so of a list
  // kept in memory only.
  const bool waited = static_cast<bool>(added);
  // `waited` was read before this no-op replaces the callback, so later calls need no null check.
  if (!added) added = [](const std::vector<std::filesystem::path>&, const std::string&) {};
  if (given.empty()) return added({}, {});
  // Against this process's working folder, now: the engine and a later
  // start may run elsewhere.
  std::vector<std::filesystem::path> files;
  for (const auto& f : given) files.emplace_back(IncomingFiles::absolute(f));
  // A read-only library skips the readiness check below, so the user still hears that the files
  // were refused.
  const bool readOnly = store_ && store_->isReadOnly();
  if (!readOnly && (!engine_ || !libraryChecked_)) {
    if (waited) return added(files, "the library is not open yet");
    // Without a waiting caller, files given before the library is ready are kept in pendingURLs
    // rather than dropped.
    pendingURLs().insert(pendingURLs().end(), files.begin(), files.end());
    return;
  }
  std::vector<std::filesystem::path> candidates;
  for (const auto& f : files) {
    if (seams_.isCandidate(f)) candidates.push_back(f);
  }
  // Non-candidates are dropped with a single message however many there are.
  if (candidates.size() < files.size()) setMessage(std::string(Messages::kOnlyCandidates));
  if (candidates.empty()) return added({}, {});
  if (readOnly) {
    reportNotAdded(candidates, "the library is read-only");
    return added(candidates, "the library is read-only");
  }
  // The first candidate's absolute path is matched against the reloaded entries to find and select
  // the new document.
  const std::string firstPath = IncomingFiles::absolute(candidates.front());
  if (onboarding_ && entries_.empty()) assign(firstDocumentPath_, std::optional<std::string>(firstPath), Property::firstDocumentPath);

  // The files the engine could not take, and why, read where the model waits.
  struct NotTaken {
    std::vector<std::filesystem::path> files;
    std::string reason;
  };
  // Shared so the deferred lambda writes and the await callback reads the same record.
  auto notTaken = std::make_shared<NotTaken>();
  // submit is called now, inside the capture; only the wait is deferred. FilesNotTaken is recorded
  // and rethrown, so await still sees an error.
  auto submitted = std::async(std::launch::deferred, [future = engine_->submit(candidates, "manual"), notTaken]() mutable {
    try {
      future.get();
    } catch (const FilesNotTaken& e) {
      notTaken->files = e.files();
      notTaken->reason = reasonNotTaken(e.cause());
      throw;
    }
  });
  await(std::move(submitted), [this, firstPath, openInReview, corrections, notTaken, candidates,
                                added](const std::string& error) {
    // A refusal that names files wins over the plain error text; a plain error reports every
    // candidate as not added.
    if (!notTaken->files.empty()) {
      reportNotAdded(notTaken->files, notTaken->reason);
      added(notTaken->files, notTaken->reason);
    } else if (!error.empty()) {
      setMessage(error);
      added(candidates, error);
    } else {
      added({}, {});
    }
    // Reloaded first so the new document is in entries_ for the lookup.
    reload();
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const LibraryEntry& e) { return e.document.path == firstPath; });
    // If the first file is not among the entries nothing is selected, but the task still ends.
    if (it == entries_.end()) {
      Q_EMIT taskFinished();
      return;
    }
    const std::string id = it->id();
    // Corrections are written one by one; the first failure stops the loop and skips the refresh,
    // and any written before it stay in the store.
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
    // Clearing the sidebar, filter and search makes sure the selected document is listed in the
    // documents view being reviewed.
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


// Reads <dataFolder>/Velbro/library.json, an array of objects with a string "path" and an object
// "corrections" of string values; it is renamed to library.json.migrated only when every record
// and value was stored.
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
      // Validation is all or nothing: one malformed item returns before anything is added, and the
      // file stays for the next start.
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
  // Closed before the file is renamed below.
  in.close();

  // Only files still on disk go to the engine, but the store loop below goes over every record,
  // including those whose file is gone.
  std::vector<std::filesystem::path> existing;
  for (const auto& r : records) {
    std::error_code error;
    if (std::filesystem::exists(r.path, error)) existing.emplace_back(r.path);
  }
  // No callback, so if the engine is not ready yet these files join pendingURLs.
  add(existing, false, {});
  // A record or value the library refused now (a full disk) keeps the file
  // for the next start: once renamed, it would never be read again, and the
  // user's confirmed values would be lost.
  bool refused = false;
  if (store_) {
    for (const auto& r : records) {
      StoredDocument document;
      try {
        document = store_->addDocument(r.path, "manual");
      } catch (const std::exception&) {
        refused = true;
        continue;
      }
      for (const auto& [key, value] : r.corrections) {
        const auto field = fieldKeyFromRaw(key);
        // Keys that fieldKeyFromRaw does not recognise are skipped and do not count as refused.
        if (!field) continue;
        try {
          store_->setCorrection(document.id, *field, value, std::nullopt);
        } catch (const std::exception&) {
          refused = true;
        }
      }
    }
  }
  if (refused) return;
  try {
    // Never over an earlier import's file.
    FileOperations::moveWithoutReplacing(file, file.string() + ".migrated");
  } catch (const std::exception&) {
    // Imported again at the next start.
  }
}

// Prefers the store's full entry; falls back to widening the held snapshot when the store is
// absent, fails, or disagrees about whether a result exists.
FullLibraryEntry AppModel::fullEntry(const LibraryEntry& entry) const {
  if (store_) {
    try {
      auto full = store_->entry(entry.id());
      // A store entry whose result presence differs from the snapshot's describes another
      // processing state, so the snapshot is used instead.
      if (full && full->result.has_value() == entry.result.has_value()) {
        // The corrections as shown: a change still on its way to the disk
        // is already in the held entry.
        if (const auto at = positionOf(entry.id())) {
          full->corrections = entries_[*at].corrections;
          full->correctionEvidence = entries_[*at].correctionEvidence;
        }
        return std::move(*full);
      }
    } catch (const std::exception&) {
      // A library that cannot be read now still shows what the snapshot holds.
    }
  }
  return widened(entry);
}

// ---- Corrections ----

bool AppModel::correct(const LibraryEntry& entry, FieldKey key, const std::optional<std::string>& value,
                       const std::optional<Evidence>& evidence) {
  // Cleared first so an old error does not outlive a successful edit.
  setCorrectionError(std::nullopt);
  std::optional<std::string> canonical;
  if (value) {
    // normalizedCorrection yields either the canonical text or a CorrectionProblem; a nullopt
    // value removes the correction and skips normalization.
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
  // The write goes to the library's writer thread: the window shows the
  // change at once and never waits for the disk. Its end comes back here.
  std::optional<Flow> flow = flowOf(entry);
  // A flow that neither renames nor delivers needs no follow-up after the write.
  if (flow && !flow->exportPath && !flow->fileNamePattern) flow.reset();
  // The writer may finish after the model is gone; the QPointer turns into null and the late
  // callback then does nothing.
  QPointer<AppModel> self(this);
  // readsThen is the count of applied reads when the write is queued; correctionWritten compares
  // it to decide whether a read slipped in between.
  auto written = [self, id = entry.id(), flow, readsThen = appliedReads_](std::exception_ptr error) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Runs on the writer thread; the queued invokeMethod on the application object moves the work
    // to the GUI thread. Without an application instance the result is dropped.
    QMetaObject::invokeMethod(
        app,
        [self, id, flow, readsThen, error] {
          if (self) self->correctionWritten(id, flow, readsThen, error);
        },
        Qt::QueuedConnection);
  };
  try {
    // Throws right away when the write cannot be queued; nothing is shown then.
    store_->setCorrectionLater(entry.id(), key, canonical, evidence, std::move(written));
  } catch (const std::exception& e) {
    const std::string text = Messages::withDetail(Messages::kChangeNotSaved, e.what());
    setCorrectionError(text);
    setMessage(text);
    return false;
  }
  // The held entry as the write leaves it; the store reads the same back.
  if (const auto at = positionOf(entry.id())) {
    // A copy of the held entry changed the way the store will change it, shown before the write
    // ends.
    LibraryEntry fresh = entries_[*at];
    if (canonical) {
      fresh.corrections[key] = *canonical;
    } else {
      fresh.corrections.erase(key);
    }
    // Evidence is kept only with a value: clearing a field, or setting one without evidence,
    // removes any old evidence for it.
    if (canonical && evidence) {
      fresh.correctionEvidence[key] = *evidence;
    } else {
      fresh.correctionEvidence.erase(key);
    }
    showEntry(std::move(fresh));
  }
  return true;
}

void AppModel::correctionWritten(const std::string& documentID, std::optional<Flow> flow, std::int64_t readsThen,
                                 std::exception_ptr error) {
  // A failed write shows the error and refreshes the entry, replacing the optimistic change with
  // what the library holds.
  if (error) {
    std::string text;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      text = Messages::withDetail(Messages::kChangeNotSaved, e.what());
    } catch (...) {
      text = Messages::withDetail(Messages::kChangeNotSaved, "unknown error");
    }
    setCorrectionError(text);
    setMessage(text);
    // What the library holds, in place of the change shown.
    refresh(documentID);
    return;
  }
  // A read made before the write may have shown the entry without it: the
  // entry as written.
  if (appliedReads_ != readsThen || !positionOf(documentID)) refresh(documentID);
  // One under way may have read before the write and land later: the
  // changes are read again after it.
  if (readsUnderWay_ > 0) scheduleReload();
  // Renaming and delivery run only after a successful write, so they see the new value.
  if (flow) followUpCorrection(*flow, documentID);
}

std::optional<Flow> AppModel::flowOf(const LibraryEntry& entry) const {
  for (const auto& f : flows_) {
    // A document belongs to the flow whose id equals its source.
    if (f.id == entry.document.source) return f;
  }
  return std::nullopt;
}

void AppModel::followUpCorrection(const Flow& flow, const std::string& documentID) {
  if (!engine_) return;
  std::vector<std::pair<Step, StepDone>> steps;
  if (flow.fileNamePattern) {
    // The outer optional is set when the filing ends; an inner value means the engine reported a
    // path, and only then is the entry refreshed.
    auto moved = std::make_shared<std::optional<std::optional<std::string>>>();
    steps.emplace_back([this, documentID, moved] { return ended(engine_->fileDocument(documentID), moved); },
                       [this, documentID, moved](const std::string& error) {
                         if (!error.empty()) {
                           setMessage(Messages::withDetail(Messages::kRenamingFailed, error));
                         } else if (*moved && **moved) {
                           refresh(documentID);
                         }
                         // True lets the delivery step run even when renaming failed.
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

// Without an engine the reload is posted rather than run now, so taskFinished comes after the
// caller returns, as on the engine path.
void AppModel::reloadAfterEngine(std::future<void> (EngineLink::*operation)()) {
  if (!engine_) {
    postToModel([this] {
      reload();
      Q_EMIT taskFinished();
    });
    return;
  }
  await(((*engine_).*operation)(), [this](const std::string&) {
    reload();
    Q_EMIT taskFinished();
  });
}

void AppModel::reprocessAll() {
  // The null member pointer is never used, because that path returns before dereferencing it.
  if (!engine_) return reloadAfterEngine(nullptr);  // only the reload, without an engine
  // Filled with the paths of documents the engine could not re-extract.
  auto gone = std::make_shared<std::optional<std::vector<std::string>>>();
  await(ended(engine_->reprocessAll(), gone), [this, gone](const std::string& error) {
    // The documents are queued in one write: on an error none is.
    if (!error.empty()) setMessage(Messages::withDetail(Messages::kNotReextracted, error));
    if (*gone && !(*gone)->empty()) {
      std::vector<std::string> names;
      for (const auto& path : **gone) names.push_back(lastPathComponent(path));
      setStickyMessage(Messages::notReextracted(names));
    }
    reload();
    Q_EMIT taskFinished();
  });
}

// ---- Templates ----

std::string AppModel::createTemplate(const LibraryEntry& entry, const std::vector<TextSection>& sections) {
  // A quick check on the snapshot; the store's entry is checked again below.
  if (!entry.result) return std::string(Messages::kNotProcessed);
  // Without a library nothing could be kept: never report it learned.
  if (!store_) return std::string(Messages::kLibraryUnavailable);
  TemplateBuilder::Outcome outcome;
  try {
    const auto full = store_->entry(entry.id());
    if (!full || !full->result) return std::string(Messages::kNotProcessed);
    // Building and saving share one try, so both kinds of failure come back as the returned
    // message.
    outcome = TemplateBuilder::build(*full->result, sections, full->corrections);
    store_->saveTemplate(outcome.template_);
  } catch (const TemplateBuildError& e) {
    // noVendor maps to its own message; any other build error kind is reported as too few fields.
    return std::string(e.kind() == TemplateBuildError::Kind::noVendor ? Messages::kNoVendor : Messages::kTooFewFields);
  } catch (const std::exception& e) {
    return e.what();
  }
  reload();
  // Reprocessed so documents already in the library can match the new template.
  reprocessAll();
  std::string titles;
  // Learned fields are joined with ", ", for example "Date, Total".
  for (FieldKey k : outcome.learnedFields) {
    if (!titles.empty()) titles += ", ";
    titles += fieldTitle(k, localeName());
  }
  return Messages::templateLearned(outcome.template_.vendorName, titles);
}

namespace {

// A document counts as settled when it has a record and no field awaits review.
TemplateSuggestion::Document offerDocument(const LibraryEntry& e) {
  return TemplateSuggestion::Document{LibraryViews::effective(e, FieldKey::vendorName).value,
                                      e.result ? e.result->templateID : std::nullopt,
                                      LibraryViews::hasRecord(e) && LibraryViews::reviewCount(e) == 0};
}

}  // namespace

std::string AppModel::OfferVendors::keyOf(const LibraryEntry& entry) {
  const auto d = offerDocument(entry);
  // An empty key marks a document not eligible for an offer: unsettled, already matched to a
  // template, or without a vendor.
  return d.settled && !d.templateID && d.vendor ? TemplateSuggestion::vendorKey(*d.vendor) : std::string();
}

// Keeps two maps in step: keys maps id to key and documents maps key to its ids. An unchanged key
// returns early; a key set left empty is erased; an empty new key only removes the id.
void AppModel::OfferVendors::set(const std::string& id, std::string key) {
  const auto held = keys.find(id);
  if (held != keys.end()) {
    if (held->second == key) return;
    const auto same = documents.find(held->second);
    same->second.erase(id);
    if (same->second.empty()) documents.erase(same);
    keys.erase(held);
  }
  if (key.empty()) return;
  documents[key].insert(id);
  keys.emplace(id, std::move(key));
}

AppModel::OfferVendors AppModel::OfferVendors::of(std::span<const LibraryEntry> entries) {
  OfferVendors made;
  for (const LibraryEntry& e : entries) made.set(e.id(), keyOf(e));
  return made;
}

void AppModel::OfferVendors::follow(std::span<const LibraryEntry> entries, const Origins& origins,
                                    std::span<const LibraryViews::Left> left) {
  // Documents that left the library are removed first.
  for (const LibraryViews::Left& gone : left) set(gone.id, {});
  for (std::size_t at = 0; at < entries.size(); ++at) {
    // Only entries whose origins slot is false are keyed again; the rest keep their stored keys.
    if (!origins[at]) set(entries[at].id(), keyOf(entries[at]));
  }
}

std::optional<std::string> AppModel::templateSuggestion(const LibraryEntry& entry) const {
  const TemplateSuggestion::Document document = offerDocument(entry);
  if (!document.settled || document.templateID || !document.vendor) return std::nullopt;
  // Built on first use from the whole library and kept in the cache after that.
  if (!offerVendors_) offerVendors_ = OfferVendors::of(entries_);
  // Only documents of its vendor can count toward an offer.
  std::vector<TemplateSuggestion::Document> library;
  const auto& later = laterCopyIDs();
  if (const auto same = offerVendors_->documents.find(TemplateSuggestion::vendorKey(trimWhiteSpace(*document.vendor)));
      same != offerVendors_->documents.end()) {
    const auto& position = derived().position;
    for (const std::string& id : same->second) {
      const auto at = position.find(id);
      // position maps an id to its index in entries_; ids listed in laterCopyIDs are left out of
      // the count.
      if (at != position.end() && !later.contains(id)) library.push_back(offerDocument(entries_[at->second]));
    }
  }
  std::vector<std::string> vendors;
  // Vendors that already have a user template go to TemplateSuggestion with the declined ones.
  for (const auto& t : userTemplates_) vendors.push_back(t.vendorName);
  return TemplateSuggestion::vendor(document, library, vendors, declinedTemplateVendors_);
}

void AppModel::declineTemplateSuggestion(const std::string& vendor) {
  auto next = declinedTemplateVendors_;
  // Stored in comparable form, so a vendor declined once is matched by comparableText whatever its
  // spelling variant.
  next.insert(ValueNormalizer::comparableText(std::string_view(vendor)));
  setDeclinedTemplateVendors(std::move(next));
}

// ---- Flows ----

void AppModel::addFlow(const std::filesystem::path& folder) {
  // Without a store nothing is saved and nothing is reported.
  if (!store_) return;
  const std::string path = IncomingFiles::absolute(folder);
  // The flow is named after the folder's last path component and takes the current mode.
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
  // The new flow is saved and shown even without an engine; the engine watches it only after
  // reloadFlows.
  if (!engine_) return;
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
  // Only a flow that has a pattern can trigger filing; a flow not yet in flows_ counts as changed,
  // and removing a pattern leaves this false.
  if (flow.fileNamePattern) {
    auto old = std::find_if(flows_.begin(), flows_.end(), [&](const Flow& f) { return f.id == flow.id; });
    patternChanged = old == flows_.end() || old->fileNamePattern != flow.fileNamePattern;
  }
  try {
    // Two flows rewriting one file would drop each other's rows.
    if (auto other = FlowFiling::otherFlowDelivering(store_->flows(), flow)) {
      setMessage(Messages::deliveryFileTaken(other->name));
      return;
    }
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
  // True on success; on an error it shows the message and returns false. Every step here uses it.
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
                         // The count of filed documents is shown only when at least one was moved.
                         if (*moved && **moved > 0) setMessage(Messages::filed(**moved, name));
                         return true;
                       });
  }
  if (flow.exportPath) steps.emplace_back([this, flow] { return engine_->exportFlow(flow); }, failed);
  chain(std::move(steps), finish);
}

void AppModel::deleteFlow(const std::string& flowID) {
  if (store_) {
    try {
      // Without a store the flow is not deleted, but the sidebar and flows are still updated.
      store_->deleteFlow(flowID);
    } catch (const std::exception& e) {
      setMessage(Messages::withDetail(Messages::kFlowNotDeleted, e.what()));
      return;
    }
  }
  // A sidebar showing the deleted flow goes back to the default item.
  if (sidebar_ == SidebarItem::flow(flowID)) setSidebar(SidebarItem{});
  reloadAfterEngine(&EngineLink::reloadFlows);
}

// ---- Export ----

void AppModel::exportEntries(const std::vector<LibraryEntry>& entries, const std::string& format,
                             const std::filesystem::path& target) {
  std::vector<ExportRecord> records;
  for (const auto& e : entries) {
    // Entries without a result are skipped, so the count reported below covers only the records
    // written.
    if (e.result) records.push_back(ExportRecord::fromResult(*e.result, e.corrections));
  }
  try {
    writeExportFile(records, format, target, csvFormat());
  } catch (const std::exception& e) {
    setMessage(Messages::withDetail(Messages::kExportFailed, e.what()));
    return;
  }
  try {
    // The logged count is the number of records written, not the number of entries given.
    if (store_) store_->logExport(target.string(), format, static_cast<std::int64_t>(records.size()));
  } catch (const std::exception&) {
    // The file is written; a missing history row (a read-only library, a
    // full disk) must not report it as failed.
  }
  setMessage(Messages::exported(static_cast<std::int64_t>(records.size()), target.filename().string()));
}

}  // namespace velbro
