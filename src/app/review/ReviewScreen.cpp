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
#include "app/ui/Labels.h"
#include "app/ui/SegmentedControl.h"
#include "app/ui/Style.h"
#include "app/review/FieldsPanel.h"
#include "app/review/ReviewLogic.h"
#include "app/review/SourcePane.h"
#include "app/source/SourceViewer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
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
// again; and the few read ahead of the user without recognition. Kept by
// document, while the stored content hash and the file stay as they were.
// GUI thread.
class Recognised {
 public:
  using Stamp = decltype(stampOf({}));
  static constexpr std::size_t kKept = 16;

  // Documents read without recognition, kept only when read ahead: the
  // next ones in the queue and the one shown.
  static constexpr std::size_t kTextKept = 3;

  static std::shared_ptr<const LoadedDocument> find(const std::string& documentID, const std::string& contentHash,
                                                    const Stamp& stamp) {
    for (const auto* all : {&kept(), &text()}) {
      for (const Kept& k : *all) {
        if (k.documentID == documentID && k.document->contentHash() == contentHash && stamp && k.stamp == stamp) {
          return k.document;
        }
      }
    }
    return nullptr;
  }

  // Kept for the document as it is stored, whatever the file's stamp.
  static bool holds(const std::string& documentID, const std::string& contentHash) {
    return scanHeld(documentID, contentHash) || std::any_of(text().begin(), text().end(), [&](const Kept& k) {
             return k.documentID == documentID && k.document->contentHash() == contentHash;
           });
  }
  static bool scanHeld(const std::string& documentID, const std::string& contentHash) {
    return std::any_of(kept().begin(), kept().end(), [&](const Kept& k) {
      return k.documentID == documentID && k.document->contentHash() == contentHash;
    });
  }

  // A document read without recognition is cheap to read again: kept only
  // when read ahead, so that Next Document does not wait for a worker.
  static void keep(const std::string& documentID, std::shared_ptr<const LoadedDocument> document, Stamp stamp,
                   bool readAhead = false) {
    const bool scan = !document->ocrPages().empty();
    if (!stamp || (!scan && !readAhead)) return;
    auto& all = scan ? kept() : text();
    std::erase_if(all, [&](const Kept& k) { return k.documentID == documentID; });
    if (all.size() >= (scan ? kKept : kTextKept)) all.erase(all.begin());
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
  static std::vector<Kept>& text() {
    static std::vector<Kept> all;
    return all;
  }
};

// The documents a little ahead in the review queue, read while the user
// reviews the documents before them, so that Next Document shows their text
// at once: the next ones whatever they are, and the scans further on
// (kept as Recognised keeps a scan shown). One document at a time, the
// nearest first, on a thread of its own: recognition takes seconds. GUI
// thread.
class RecognisedAhead {
 public:
  struct Wanted {
    std::string documentID;
    std::filesystem::path file;
    std::string contentHash;
    bool pdf = false;  // only a PDF can hold scanned pages
  };
  // How far ahead the queue is looked at, and how many scans at most are
  // held ahead of the user (more would push out of Recognised the ones
  // recognised for the documents just before them).
  // The first kNear are read whether or not they are scans.
  static constexpr std::size_t kLooked = 20, kHeld = 4, kNear = 2;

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
    // Not held here: a library closed (damaged, or the model gone) is let
    // go at once, not kept open by the next read ahead.
    std::weak_ptr<VelbroStore> store;
  };
  static State& state() {
    static State s;
    return s;
  }
  static std::string keyOf(const Wanted& w) { return w.documentID + "|" + w.contentHash; }

  static void next() {
    State& s = state();
    std::shared_ptr<VelbroStore> store = s.store.lock();
    if (s.running || !store || !s.load || !QCoreApplication::instance()) return;
    std::size_t held = 0;
    const Wanted* chosen = nullptr;
    bool near = false;
    for (std::size_t i = 0; i < s.window.size(); ++i) {
      const Wanted& w = s.window[i];
      if (Recognised::scanHeld(w.documentID, w.contentHash)) {
        ++held;
      } else if (!chosen && !s.settled.contains(keyOf(w)) && !Recognised::holds(w.documentID, w.contentHash) &&
                 (w.pdf || i < kNear)) {
        chosen = &w;
        near = i < kNear;
      }
    }
    if (!chosen || (held >= kHeld && !near)) return;
    s.running = *chosen;
    struct Read {
      std::shared_ptr<const LoadedDocument> document;
      Recognised::Stamp stamp;
    };
    background::run(
        QCoreApplication::instance(),
        [wanted = *s.running, near, load = s.load, store = std::move(store)] {
          Read read;
          try {
            // Further on, only a scan is worth reading ahead.
            bool wantedRead = near;
            if (!wantedRead) {
              const auto stored = store->entry(wanted.documentID);
              wantedRead = stored && stored->result && !stored->result->ocrPages.empty() &&
                           stored->result->contentHash == wanted.contentHash;
            }
            if (wantedRead) {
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
            Recognised::keep(wanted.documentID, read.document, read.stamp, true);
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
  // The next documents' entries, so that Next Document does not wait for the library.
  model_.readAhead(entry_.id());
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
  auto* done = ui::oneLineLabel(QStringLiteral("All fields in this document are confirmed."), banner_->font(),
                                Qt::ElideRight);
  ui::useTextColour(*done, ui::Colors::velbroBlue());
  bannerCount_ = ui::oneLineLabel({}, banner_->font(), Qt::ElideRight);
  ui::useSecondaryText(*bannerCount_);
  // Whole where there is room; in a narrow window each gives way to an
  // ellipsis rather than running into the next.
  for (QLabel* text : {done, bannerCount_}) {
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    text->setToolTip(text->text());
    row->addWidget(text);
  }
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

  reason_ = bannerRow(row);
  reason_->setObjectName(QStringLiteral("noValuesReason"));
  row->addWidget(symbol("exclamationmark.triangle"));
  reasonText_ = new QLabel;
  reasonText_->setWordWrap(true);
  reasonText_->setTextFormat(Qt::PlainText);
  row->addWidget(reasonText_, 1);
  reason_->hide();
  v->addWidget(reason_);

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
  useNothing_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_U), this);
  connect(useNothing_, &QShortcut::activated, this, [this] {
    model_.setLastMessage(sourceSelection_
                              ? "Choose the field to set from the selected text first."
                              : "Nothing is selected in the source. Select the value's text there, then press Ctrl+U.");
  });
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
  // Filed under another name, the document keeps its result too.
  StoredDocument filed = entry_.document;
  filed.path = entry.document.path;
  filed.fileName = entry.document.fileName;
  const bool resultKept = entry.document == filed && entry.result == entry_.result && entry.mode == entry_.mode;
  entry_ = std::move(entry);
  if (resultKept) {
    full_.document = entry_.document;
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
  dropSourceSelection();
  refresh();
}

void ReviewScreen::dropSourceSelection() {
  sourceSelection_.reset();
  if (SourceViewer* viewer = source_->viewer()) viewer->dropSelection();
}

void ReviewScreen::setShowingSource(bool value) {
  showingSource_ = value;
  refresh();
}

bool ReviewScreen::bannerShown() const { return !banner_->isHidden(); }
bool ReviewScreen::offerShown() const { return !offer_->isHidden(); }

QString ReviewScreen::noValuesReason() const { return reason_->isHidden() ? QString() : reasonText_->text(); }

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
    bannerCount_->setToolTip(bannerCount_->text());
    // The count waits for the whole library to be read (at start).
    bannerCount_->setVisible(remaining > 0 && model_.libraryComplete());
    next_->setText(remaining > 0 ? QStringLiteral("Next Document") : QStringLiteral("Back to Documents"));
    ui::setButtonShortcut(*next_, remaining > 0 ? QKeySequence(Qt::CTRL | Qt::Key_BracketRight) : QKeySequence());
    next_->setDefault(remaining > 0);  // the way on stands out; the way back does not
    banner_->setAccessibleName(qs(ReviewLogic::finishedAnnouncement(remaining)));
  }
  banner_->setVisible(finished);
  // From the banner once it shows, so that it speaks as a notification;
  // again when the document is finished again after an Undo.
  if (finished && !announced_ && options_.announcer) options_.announcer->announce(banner_, banner_->accessibleName());
  announced_ = finished;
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
  // The field's detail has Use Selected Value, with the key, when both are there.
  useNothing_->setEnabled(!(sourceSelection_ && selectedField_));
  const auto reason = ReviewLogic::noValuesReason(*full_.result);
  reasonText_->setText(qs(reason.value_or(std::string())));
  reason_->setVisible(reason.has_value());
  setAccessibleDescription(reasonText_->text());  // heard on entering the review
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
  // A document its flow filed under another name is the same content: what
  // was read of it stays shown, not read and drawn again.
  if (entry_.result && entry_.result->contentHash) return entry_.id() + '\n' + *entry_.result->contentHash;
  return entry_.document.path;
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
    if (e.result && e.result->contentHash && !e.result->processingError) {
      wanted.push_back({e.id(), e.document.path, *e.result->contentHash, e.result->format == DocumentFormat::pdf});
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
    if (key != selectedField_) dropSourceSelection();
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
  // Used, it is selected no more, in the view as here.
  dropSourceSelection();
  refresh();
  model_.setLastMessage(fieldTitle(key, model_.localeName()) + " set to " + value + " from the source.");
  return true;
}

}  // namespace velbro
