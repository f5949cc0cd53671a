#include "app/review/ReviewScreen.h"

#include "DocumentKit/DocumentError.h"
#include "ExtractionWorker/DocumentViewing.h"
#include "Persistence/VelbroStore.h"
#include "app/model/AppModel.h"
#include "app/model/AppSettings.h"
#include "app/model/Background.h"
#include "app/model/Display.h"
#include "app/model/LibraryViews.h"
#include "app/ui/Accessibility.h"
#include "app/ui/ButtonShortcut.h"
#include "app/ui/Focus.h"
#include "app/ui/Icons.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Style.h"
#include "app/review/FieldsPanel.h"
#include "app/review/ReviewLogic.h"
#include "app/review/SourcePane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace velbro {
namespace {

const std::string kCouldNotLoad = "The original could not be loaded. It may have moved or access may have changed. ";
const std::string kChanged =
    "The original has changed since extraction. Add it again to refresh the fields and source evidence.";

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A file as it stands: its size and last change. Another stamp, another file.
std::optional<std::pair<std::uintmax_t, std::filesystem::file_time_type>> stampOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  const auto changed = std::filesystem::last_write_time(file, error);
  if (error) return std::nullopt;
  return std::pair(size, changed);
}

// Documents whose pages had to be recognised, the most recent few: showing
// one again shows its text at once rather than recognising the pages
// again. Kept by document, while the stored content hash and the file stay
// as they were. GUI thread.
class Recognised {
 public:
  using Stamp = decltype(stampOf({}));
  static constexpr std::size_t kKept = 16;

  static std::shared_ptr<const LoadedDocument> find(const std::string& documentID, const std::string& contentHash,
                                                    const Stamp& stamp) {
    for (const Kept& k : kept()) {
      if (k.documentID == documentID && k.document->contentHash() == contentHash && stamp && k.stamp == stamp) {
        return k.document;
      }
    }
    return nullptr;
  }

  // Kept for the document as it is stored, whatever the file's stamp.
  static bool holds(const std::string& documentID, const std::string& contentHash) {
    return std::any_of(kept().begin(), kept().end(), [&](const Kept& k) {
      return k.documentID == documentID && k.document->contentHash() == contentHash;
    });
  }

  static void keep(const std::string& documentID, std::shared_ptr<const LoadedDocument> document, Stamp stamp) {
    if (!stamp || document->ocrPages().empty()) return;  // read without recognition: cheap to read again
    auto& all = kept();
    std::erase_if(all, [&](const Kept& k) { return k.documentID == documentID; });
    if (all.size() >= kKept) all.erase(all.begin());
    all.push_back({documentID, std::move(document), std::move(stamp)});
  }

 private:
  struct Kept {
    std::string documentID;
    std::shared_ptr<const LoadedDocument> document;
    Stamp stamp;
  };
  static std::vector<Kept>& kept() {
    static std::vector<Kept> all;
    return all;
  }
};

// The scans a little ahead in the review queue, recognised while the user
// reviews the documents before them, so that Next Document shows their text
// at once (kept as Recognised keeps a scan shown). One document at a time,
// the nearest first, on a thread of its own: recognition takes seconds. GUI
// thread.
class RecognisedAhead {
 public:
  struct Wanted {
    std::string documentID;
    std::filesystem::path file;
    std::string contentHash;
  };
  // How far ahead the queue is looked at, and how many scans at most are
  // held ahead of the user (more would push out of Recognised the ones
  // recognised for the documents just before them).
  static constexpr std::size_t kLooked = 20, kHeld = 4;

  static void want(std::vector<Wanted> wanted, ReviewScreen::Loader load, std::shared_ptr<VelbroStore> store) {
    State& s = state();
    s.window = std::move(wanted);
    s.load = std::move(load);
    s.store = std::move(store);
    next();
  }

  // While the document is being recognised ahead, `then` runs once that
  // ends, and true is answered.
  static bool whenDone(const std::string& documentID, const std::string& contentHash, std::function<void()> then) {
    State& s = state();
    if (!s.running || s.running->documentID != documentID || s.running->contentHash != contentHash) return false;
    s.waiting.push_back(std::move(then));
    return true;
  }

 private:
  struct State {
    std::vector<Wanted> window;  // as the queue stood at the last document shown
    std::optional<Wanted> running;
    std::vector<std::function<void()>> waiting;
    // Documents not read ahead again: the library says they need no
    // recognition, or their read gave nothing to keep. By document and
    // content hash.
    std::unordered_set<std::string> settled;
    ReviewScreen::Loader load;
    std::shared_ptr<VelbroStore> store;
  };
  static State& state() {
    static State s;
    return s;
  }
  static std::string keyOf(const Wanted& w) { return w.documentID + "|" + w.contentHash; }

  static void next() {
    State& s = state();
    if (s.running || !s.store || !s.load || !QCoreApplication::instance()) return;
    std::size_t held = 0;
    const Wanted* chosen = nullptr;
    for (const Wanted& w : s.window) {
      if (Recognised::holds(w.documentID, w.contentHash)) {
        ++held;
      } else if (!chosen && !s.settled.contains(keyOf(w))) {
        chosen = &w;
      }
    }
    if (!chosen || held >= kHeld) return;
    s.running = *chosen;
    struct Read {
      bool recognised = false;
      std::shared_ptr<const LoadedDocument> document;
      Recognised::Stamp stamp;
    };
    background::run(
        QCoreApplication::instance(),
        [wanted = *s.running, load = s.load, store = s.store] {
          Read read;
          try {
            const auto stored = store->entry(wanted.documentID);
            read.recognised = stored && stored->result && !stored->result->ocrPages.empty() &&
                              stored->result->contentHash == wanted.contentHash;
            if (read.recognised) {
              read.stamp = stampOf(wanted.file);
              read.document = load(wanted.file);
            }
          } catch (...) {
            read.document.reset();  // settled below: not tried again
          }
          return read;
        },
        [](Read read) {
          State& st = state();
          const Wanted wanted = *st.running;
          st.running.reset();
          if (read.document && read.document->contentHash() == wanted.contentHash) {
            Recognised::keep(wanted.documentID, read.document, read.stamp);
          }
          // Not kept (no scan after all, a file gone or changed, a failed
          // read): not tried again, or it would be read over and over.
          if (!Recognised::holds(wanted.documentID, wanted.contentHash)) {
            if (st.settled.size() >= 4096) st.settled.clear();
            st.settled.insert(keyOf(wanted));
          }
          std::vector<std::function<void()>> waiting;
          waiting.swap(st.waiting);
          for (auto& then : waiting) then();
          next();
        },
        background::Thread::own);
  }
};

QLabel* symbol(std::string_view name) {
  auto* l = new QLabel;
  l->setPixmap(ui::icon(name).pixmap(16, 16));
  return l;
}

// A row in the callout font with the banner's margins and a divider below.
QWidget* bannerRow(QHBoxLayout*& row) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  row = new QHBoxLayout;
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(10);
  v->addLayout(row);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  v->addWidget(divider);
  w->setFont(ui::Fonts::callout());
  return w;
}

// A screen that goes frees its source's text and page bitmaps in the heaps
// of the threads that made them, which keep the pages: they go back to the
// system at most once a second while the user moves on, off the GUI thread.
void giveMemoryBack() {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  static QPointer<QTimer> timer;
  if (!timer) {
    timer = new QTimer(application);
    timer->setSingleShot(true);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, [] { background::pool().start([] { malloc_trim(0); }); });
  }
  if (!timer->isActive()) timer->start();
}

}  // namespace

ReviewScreen::ReviewScreen(AppModel& model, LibraryEntry entry, Options options, QWidget* parent)
    : QWidget(parent),
      model_(model),
      options_(std::move(options)),
      entry_(std::move(entry)),
      full_(model_.fullEntry(entry_)),
      alive_(std::make_shared<bool>(true)) {
  setObjectName(QStringLiteral("DocumentDetail"));
  if (!options_.load) {
    // Read in a viewing worker: a file replaced since extraction must not
    // run the document libraries in this process.
    options_.load = [](const std::filesystem::path& file) { return ViewingWorkerPool::shared()->load(file, true); };
  }
  // The file is read while the screen is made.
  startLoading();
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  QHBoxLayout* row = nullptr;
  banner_ = bannerRow(row);
  banner_->setObjectName(QStringLiteral("finishedBanner"));
  banner_->setAutoFillBackground(true);
  QPalette tint = banner_->palette();
  QColor blue = ui::Colors::velbroBlue();
  blue.setAlphaF(0.08f);
  tint.setColor(QPalette::Window, blue);
  banner_->setPalette(tint);
  row->addWidget(symbol("checkmark.seal"));
  auto* done = new QLabel(QStringLiteral("All fields in this document are confirmed."));
  ui::useTextColour(*done, ui::Colors::velbroBlue());
  row->addWidget(done);
  bannerCount_ = new QLabel;
  ui::useSecondaryText(*bannerCount_);
  row->addWidget(bannerCount_);
  row->addStretch(1);
  next_ = new QPushButton;
  next_->setObjectName(QStringLiteral("nextDocument"));
  connect(next_, &QPushButton::clicked, this, [this] {
    const auto id = entry_.id();
    if (next_->text() == QStringLiteral("Back to Documents")) return model_.setReviewingDocument(false);
    model_.reviewNext(id);
  });
  row->addWidget(next_);
  v->addWidget(banner_);

  offer_ = bannerRow(row);
  offer_->setObjectName(QStringLiteral("templateOffer"));
  row->addWidget(symbol("wand.and.sparkles"));
  offerText_ = new QLabel;
  offerText_->setWordWrap(true);
  row->addWidget(offerText_, 1);
  auto* notNow = new QPushButton(QStringLiteral("Not Now"));
  connect(notNow, &QPushButton::clicked, this, [this] {
    if (const auto vendor = model_.templateSuggestion(entry_)) model_.declineTemplateSuggestion(*vendor);
  });
  row->addWidget(notNow);
  learn_ = new QPushButton(QStringLiteral("Learn Template"));
  connect(learn_, &QPushButton::clicked, this, [this] {
    const LibraryEntry current = entry_;
    model_.setLastMessage(model_.createTemplate(current, text_ ? text_->sections : std::vector<TextSection>{}));
  });
  row->addWidget(learn_);
  v->addWidget(offer_);

  main_ = new QStackedWidget;
  extracting_ = new QWidget;
  auto* extractingColumn = new QVBoxLayout(extracting_);
  extractingColumn->addStretch(1);
  auto* progress = new QProgressBar;
  progress->setRange(0, 0);
  progress->setMaximumWidth(220);
  extractingColumn->addWidget(progress, 0, Qt::AlignHCenter);
  extractingColumn->addWidget(new QLabel(QStringLiteral("Extracting…")), 0, Qt::AlignHCenter);
  extractingColumn->addStretch(1);
  main_->addWidget(extracting_);

  review_ = new QWidget;
  auto* reviewColumn = new QVBoxLayout(review_);
  reviewColumn->setContentsMargins(0, 0, 0, 0);
  reviewColumn->setSpacing(0);
  panesRow_ = new QWidget;
  auto* panesColumn = new QVBoxLayout(panesRow_);
  panesColumn->setContentsMargins(0, 0, 0, 0);
  panesColumn->setSpacing(0);
  panes_ = new ui::SegmentedControl;
  panes_->setSegments({QStringLiteral("Extracted Fields"), QStringLiteral("Original Source")});
  panes_->setAccessibleName(QStringLiteral("Review pane"));
  connect(panes_, &ui::SegmentedControl::chosen, this, [this](int index) { setShowingSource(index == 1); });
  auto* panesPad = new QHBoxLayout;
  panesPad->setContentsMargins(10, 10, 10, 10);
  panesPad->addWidget(panes_, 0, Qt::AlignHCenter);
  panesColumn->addLayout(panesPad);
  auto* panesDivider = new QFrame;
  panesDivider->setFrameShape(QFrame::HLine);
  panesColumn->addWidget(panesDivider);
  reviewColumn->addWidget(panesRow_);

  auto desktop = options_.desktop;
  source_ = new SourcePane([desktop](const std::filesystem::path& file) {
    if (desktop) desktop->reveal(file);
  });
  source_->setMinimumWidth(340);
  fields_ = new FieldsPanel(
      model_, [this](std::optional<FieldKey> key) { setSelectedField(key); },
      [this](FieldKey key) { return useSelection(key); });
  fields_->setMinimumWidth(320);
  fields_->setMaximumWidth(520);
  split_ = new QSplitter(Qt::Horizontal);
  split_->setObjectName(QStringLiteral("sourceStructure"));
  split_->addWidget(source_);
  split_->addWidget(fields_);
  split_->setChildrenCollapsible(false);
  split_->setStretchFactor(0, 1);
  split_->setSizes({700, 380});
  const AppSettings settings = options_.settingsFile.isEmpty() ? AppSettings() : AppSettings(options_.settingsFile);
  if (const QByteArray state = settings.splitState(AppSettings::kSourceStructure); !state.isEmpty()) {
    split_->restoreState(state);
  }
  connect(split_, &QSplitter::splitterMoved, this, [this] {
    AppSettings s = options_.settingsFile.isEmpty() ? AppSettings() : AppSettings(options_.settingsFile);
    s.setSplitState(AppSettings::kSourceStructure, split_->saveState());
  });
  reviewColumn->addWidget(split_, 1);
  main_->addWidget(review_);
  v->addWidget(main_, 1);
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    using P = AppModel::Property;
    if (const auto& changed = model_.changedEntryIDs(); p == P::entries && (!changed || changed->contains(entry_.id()))) {
      for (const LibraryEntry& e : model_.entries()) {
        if (e.id() == entry_.id()) return setEntry(e);
      }
    }
    if (p == P::entries || p == P::userTemplates || p == P::declinedTemplateVendors) refresh();
  });
  refresh();
}

ReviewScreen::~ReviewScreen() {
  *alive_ = false;
  giveMemoryBack();
}

void ReviewScreen::begin() {
  const auto pending = model_.pendingFieldSelection();
  selectedField_ = ReviewLogic::firstSelection(entry_, pending);
  hadOpenFields_ = LibraryViews::reviewCount(entry_) > 0;
  refresh();
  // Consumed once; the model's change reaches the workspace afterwards.
  if (pending) model_.setPendingFieldSelection(std::nullopt);
}

void ReviewScreen::focusFields() {
  if (main_->currentWidget() == review_ && fields_->isVisible()) fields_->list()->setFocus(Qt::OtherFocusReason);
}

void ReviewScreen::setEntry(LibraryEntry entry) {
  const bool correctionsChanged = entry.corrections != entry_.corrections;
  // A correction (an Accept) leaves the document and its result as read:
  // the whole result held stays, with the entry's corrections, and the
  // library is not read again on the GUI thread.
  const bool resultKept = entry.document == entry_.document && entry.result == entry_.result && entry.mode == entry_.mode;
  entry_ = std::move(entry);
  if (resultKept) {
    full_.corrections = entry_.corrections;
    full_.correctionEvidence = entry_.correctionEvidence;
  } else {
    full_ = model_.fullEntry(entry_);
  }
  if (correctionsChanged) {
    if (acting_) followPending_ = true;
    else follow();
  }
  if (loadKey() != key_) startLoading();
  refresh();
}

void ReviewScreen::follow() {
  if (const auto next = ReviewLogic::followSelection(entry_, selectedField_)) selectedField_ = next;
}

void ReviewScreen::setSelectedField(std::optional<FieldKey> key) {
  if (key == selectedField_) return;
  selectedField_ = key;
  refresh();
}

void ReviewScreen::setShowingSource(bool value) {
  showingSource_ = value;
  refresh();
}

bool ReviewScreen::bannerShown() const { return !banner_->isHidden(); }
bool ReviewScreen::offerShown() const { return !offer_->isHidden(); }

QString ReviewScreen::bannerText() const {
  return bannerCount_->isHidden() ? QString() : bannerCount_->text();
}

void ReviewScreen::refresh() {
  // Named by its document: a reader entering the review hears which one.
  const auto vendorName = LibraryViews::effective(entry_, FieldKey::vendorName).value;
  const auto number = LibraryViews::effective(entry_, FieldKey::documentNumber).value;
  ui::nameGroup(*this, qs(vendorName.value_or(entry_.document.fileName) + (number ? ", " + *number : std::string())));

  // Banner and template offer.
  const bool finished = hadOpenFields_ && LibraryViews::reviewCount(entry_) == 0;
  std::int64_t remaining = 0;
  if (finished) {
    // The model's entry is the one shown, with no open field: it is not in
    // the queue, whose length is what remains.
    remaining = static_cast<std::int64_t>(model_.needsReviewCount());
    bannerCount_->setText(qs(ReviewLogic::remainingText(remaining)));
    // The count waits for the whole library to be read (at start).
    bannerCount_->setVisible(remaining > 0 && model_.libraryComplete());
    next_->setText(remaining > 0 ? QStringLiteral("Next Document") : QStringLiteral("Back to Documents"));
    ui::setButtonShortcut(*next_, remaining > 0 ? QKeySequence(Qt::CTRL | Qt::Key_BracketRight) : QKeySequence());
    next_->setDefault(remaining > 0);  // the way on stands out; the way back does not
    banner_->setAccessibleName(qs(ReviewLogic::finishedAnnouncement(remaining)));
  }
  banner_->setVisible(finished);
  // From the banner once it shows, so that it speaks as a notification.
  if (finished && !announced_ && options_.announcer) options_.announcer->announce(banner_, banner_->accessibleName());
  announced_ = announced_ || finished;
  const auto vendor = finished ? model_.templateSuggestion(entry_) : std::nullopt;
  offer_->setVisible(vendor.has_value());
  if (vendor) {
    offerText_->setText(QStringLiteral("You have confirmed several ") + qs(*vendor) +
                        QStringLiteral(" documents. Read the next ones with a template, without review?"));
  }
  learn_->setEnabled(text_ && !text_->sections.empty());

  if (!entry_.result) {
    main_->setCurrentWidget(extracting_);
    return;
  }
  main_->setCurrentWidget(review_);
  fields_->update({entry_, *full_.result, text_ ? text_->sections : std::vector<TextSection>{}, selectedField_,
                   sourceSelection_});
  source_->update({full_, *full_.result, selectedField_, text_, sourceError_, picker()});
  panesRow_->setVisible(compact_);
  // Alone in the compact layout, the fields take the whole width.
  fields_->setMaximumWidth(compact_ ? QWIDGETSIZE_MAX : 520);
  panes_->setCurrent(showingSource_ ? 1 : 0);
  const bool sourceShown = !compact_ || showingSource_;
  const bool fieldsShown = !compact_ || !showingSource_;
  // A pane that goes keeps no focus: it moves to what the user now works in.
  if (!sourceShown) ui::moveFocusFrom(*source_, *fields_->list());
  if (!fieldsShown) ui::moveFocusFrom(*fields_, *panes_);
  source_->setVisible(sourceShown);
  fields_->setVisible(fieldsShown);
}

void ReviewScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool compact = width() < kSplitWidth;
  if (compact == compact_) return;
  compact_ = compact;
  refresh();
}

std::string ReviewScreen::loadKey() const {
  std::string key = entry_.document.path;
  if (entry_.result && entry_.result->contentHash) key += *entry_.result->contentHash;
  return key;
}

void ReviewScreen::startLoading() {
  key_ = loadKey();
  const std::uint64_t generation = ++generation_;
  if (entry_.result && entry_.result->processingError) return;
  const std::filesystem::path file = entry_.document.path;
  loadingStamp_ = stampOf(file);
  if (entry_.result && entry_.result->contentHash) {
    if (auto known = Recognised::find(entry_.id(), *entry_.result->contentHash, loadingStamp_)) {
      QMetaObject::invokeMethod(
          this, [this, generation, known] { finishLoading(generation, known, {}); }, Qt::QueuedConnection);
      return;
    }
    // Being recognised ahead: that answer is awaited rather than asked again.
    if (RecognisedAhead::whenDone(entry_.id(), *entry_.result->contentHash, [this, alive = alive_, generation] {
          if (*alive && generation == generation_) startLoading();
        })) {
      return;
    }
  }
  ++loadsStarted_;
  struct Loaded {
    std::shared_ptr<const LoadedDocument> document;
    std::string error;
  };
  background::run(
      this,
      [load = options_.load, file] {
        Loaded loaded;
        try {
          loaded.document = load(file);
          if (!loaded.document) loaded.error = "unreadable: document could not be read";
        } catch (const std::exception& e) {
          loaded.error = e.what();
        } catch (...) {
          loaded.error = "unreadable: document could not be read";
        }
        return loaded;
      },
      [this, generation](Loaded loaded) {
        finishLoading(generation, std::move(loaded.document), std::move(loaded.error));
      });
}

void ReviewScreen::finishLoading(std::uint64_t generation, std::shared_ptr<const LoadedDocument> loaded,
                                 std::string error) {
  if (generation != generation_) return;  // overtaken by a newer key
  if (!loaded) {
    // A worker that failed on the file, or a locked file, says so alone:
    // the file is there.
    const bool alone = error == UnsafeDocumentError::kMessage || error == DocumentError::encrypted().description();
    sourceError_ = alone ? error : kCouldNotLoad + error;
  } else if (entry_.result && entry_.result->contentHash && *entry_.result->contentHash != loaded->contentHash()) {
    sourceError_ = kChanged;
    text_.reset();
  } else {
    Recognised::keep(entry_.id(), loaded, loadingStamp_);
    // Shares the loaded document's text; nothing else of it is kept.
    text_ = std::shared_ptr<const DocumentText>(loaded, &loaded->text());
    sourceError_.reset();
  }
  refresh();
  recogniseAhead();
}

void ReviewScreen::recogniseAhead() {
  // Only a PDF can hold scanned pages; whether it does, the library says.
  std::vector<RecognisedAhead::Wanted> wanted;
  for (const LibraryEntry& e : model_.reviewsAfter(entry_.id(), RecognisedAhead::kLooked)) {
    if (e.result && e.result->format == DocumentFormat::pdf && e.result->contentHash && !e.result->processingError) {
      wanted.push_back({e.id(), e.document.path, *e.result->contentHash});
    }
  }
  RecognisedAhead::want(std::move(wanted), options_.load, model_.sharedStore());
}

SourcePickHandler ReviewScreen::picker() {
  SourcePickHandler h;
  const LibraryEntry entry = entry_;
  h.current = [entry](FieldKey key) { return LibraryViews::effective(entry, key).value; };
  auto alive = alive_;
  h.apply = [alive, this](FieldKey key, const std::string& value, const Evidence& evidence) {
    if (*alive) apply(key, value, evidence);
  };
  const DocumentResult result = full_.result.value_or(DocumentResult{.ai = AIRunInfo("unavailable")});
  h.associated = [result](const std::string& section, std::size_t location, std::size_t length) {
    return ReviewLogic::associated(result, section, location, length);
  };
  h.inspect = [alive, this](FieldKey key) {
    if (!*alive) return;
    selectedField_ = key;
    showingSource_ = false;
    refresh();
  };
  h.target = selectedField_;
  // Applied after the viewer's own event handling has finished.
  h.select = [alive, this](const std::optional<SourceSelection>& selection) {
    QTimer::singleShot(0, this, [alive, this, selection] {
      if (!*alive || selection == sourceSelection_) return;
      sourceSelection_ = selection;
      refresh();
    });
  };
  h.localeName = model_.localeName();
  return h;
}

void ReviewScreen::apply(FieldKey key, const std::string& value, const Evidence& evidence) {
  acting_ = true;
  const LibraryEntry entry = entry_;
  const bool saved = model_.correct(entry, key, value, evidence);
  acting_ = false;
  if (saved) {
    selectedField_ = key;
    if (followPending_) follow();
    followPending_ = false;
    refresh();
    model_.setLastMessage(fieldTitle(key, model_.localeName()) + " set to " + value + ".");
    return;
  }
  followPending_ = false;
  model_.setLastMessage(model_.correctionError().value_or("Value could not be saved."));
}

bool ReviewScreen::useSelection(FieldKey key) {
  if (!sourceSelection_) return false;
  const SourceSelection selection = *sourceSelection_;
  const std::string value = selection.value();
  const LibraryEntry entry = entry_;
  if (!model_.correct(entry, key, value, selection.evidence)) return false;
  sourceSelection_.reset();
  refresh();
  model_.setLastMessage(fieldTitle(key, model_.localeName()) + " set to " + value + " from the source.");
  return true;
}

}  // namespace velbro
