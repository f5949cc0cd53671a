/*
 * Hosts the Quick Extract panel: a stacked start screen and result screen, an error line, a
 * shortcut bar, and a drop frame over them. Keys, shortcuts, clipboard, drops, dialog answers and
 * the screens' own calls each change state_ and then call refresh, which draws the current page.
 * The result screen is rebuilt only when runs_ has moved past resultRun_. runFile and runText set
 * working and hand the work to the shared QuickRunner; finishRun stores the result, picks the
 * first field and emits resultShown. Corrections stay in state_ until addToLibrary passes them to
 * the model with the source file or a capture of the pasted text.
 */
#include "app/quick/QuickExtractView.h"

#include "AutomationEngine/Exporter.h"
#include "AutomationEngine/FileOperations.h"
#include "AutomationEngine/IncomingFiles.h"
#include "Persistence/VelbroStore.h"
#include "app/model/AppModel.h"
#include "app/model/Corrections.h"
#include "app/model/Messages.h"
#include "app/quick/QuickResultScreen.h"
#include "app/quick/QuickRunner.h"
#include "app/quick/QuickStartScreen.h"
#include "app/quick/QuickStyle.h"
#include "app/review/ReviewLogic.h"
#include "app/ui/ExportPanel.h"
#include "app/ui/ShortcutBar.h"
#include "app/ui/Style.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <array>

namespace velbro {
namespace {

constexpr const char* kUnsupported = "Only PDF, EML and e-invoice XML files are supported.";
constexpr const char* kNoDownload = "No PDF, EML or e-invoice in your Downloads folder.";

// The blue frame shown while files are dragged over the panel.
class DropOverlay : public QWidget {
 public:
  // Transparent to mouse events, so it never takes clicks from the widgets under it. It starts
  // hidden and only a drag shows it.
  explicit DropOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

 protected:
  // The frame is inset by 5 pixels with 12-pixel corners, so the 2-pixel stroke isn't clipped at
  // the widget's edges.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui::Colors::velbroBlue(), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 12, 12);
  }
};

// Gives none when Qt reports no downloads location. runLatestDownload then shows kNoDownload.
std::optional<std::filesystem::path> systemDownloads() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) return std::nullopt;
  return std::filesystem::path(folder.toStdString());
}

// Captures are kept in a "Captures" folder next to the store's default file.
std::filesystem::path libraryCaptures() { return VelbroStore::defaultURL().parent_path() / "Captures"; }

}  // namespace

QuickExtractView::QuickExtractView(AppModel& model, ui::Platform platform, std::shared_ptr<QuickRunner> runner,
                                   Hooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), platform_(std::move(platform)), runner_(std::move(runner)), hooks_(std::move(hooks)) {
  // Hooks given by the caller take precedence. Only missing ones fall back to these defaults.
  if (!hooks_.downloadsFolder) hooks_.downloadsFolder = systemDownloads;
  if (!hooks_.captureFolder) hooks_.captureFolder = libraryCaptures;
  setObjectName("QuickExtractView");
  setAcceptDrops(true);
  resize(760, 480);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pages_ = new QStackedWidget(this);
  start_ = new QuickStartScreen(*this, model_, pages_);
  // Focus given to the panel passes on to the search field. refresh moves this proxy as the
  // screens change.
  setFocusProxy(start_->search());
  pages_->addWidget(start_);

  resultPage_ = new QWidget(pages_);
  resultLayout_ = new QVBoxLayout(resultPage_);
  resultLayout_->setContentsMargins(0, 0, 0, 0);
  resultLayout_->setSpacing(0);
  pages_->addWidget(resultPage_);
  layout->addWidget(pages_, 1);

  errorLine_ = new QLabel(this);
  errorLine_->setObjectName("quickError");
  errorLine_->setFont(ui::Fonts::callout());
  errorLine_->setContentsMargins(8, 8, 8, 8);
  ui::useTextColour(*errorLine_, ui::Colors::red());
  errorLine_->setWordWrap(true);
  errorLine_->hide();
  layout->addWidget(errorLine_);

  bar_ = new ShortcutBar({}, std::nullopt, this);
  layout->addWidget(bar_);

  overlay_ = new DropOverlay(this);

  // Keys without a visible control. Paste belongs to a focused text field
  // first, which takes it as typing.
  auto shortcut = [this](QKeySequence keys, std::function<void()> action) {
    // WidgetWithChildrenShortcut makes these keys fire only while focus is inside this panel. Qt's
    // CTRL maps to Command on macOS, matching the ⌘ labels shown in the rows and the bar.
    auto* s = new QShortcut(keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(s, &QShortcut::activated, this, std::move(action));
  };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_V), [this] { paste(); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_D), [this] {
    if (!onResultScreen()) runLatestDownload();
  });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
    if (!onResultScreen()) choose();
  });
  shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] {
    if (onResultScreen()) copy(false);
  });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
    if (onResultScreen()) addToLibrary(false);
  });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), [this] {
    if (onResultScreen()) toggleActions();
  });

  connect(&model_, &AppModel::changed, this, [this](AppModel::Property property) {
    // Only the start screen shows the library and the mode; the result
    // screen is left alone, so an open menu or editor survives a reload.
    const bool shown = property == AppModel::Property::entries || property == AppModel::Property::mode;
    if (shown && !onResultScreen()) refresh();
  });
  // Draws the start screen once, since no model change has arrived yet.
  refresh();
}

QuickExtractView::~QuickExtractView() = default;

std::vector<quick::Row> QuickExtractView::rows() const {
  // Recomputed from the current query and library on every call, so state_.selection indexes the
  // list the start screen shows now.
  return quick::rows(state_.query.toStdString(), model_.entries(), model_.localeName());
}

// ---- Runs ----

void QuickExtractView::reset() {
  // Clears only the per-result editing state. Callers clear the source, error and copied message
  // themselves.
  state_.corrections.clear();
  state_.editing = false;
  state_.editError.reset();
}

// Ignored while a run is in progress. An unsupported file shows the error without starting a run.
// Otherwise refresh shows the working state first, and the runner's callback ends in finishRun.
// The mode and user templates are read once, when the run starts.
void QuickExtractView::runFile(const std::filesystem::path& file) {
  if (state_.working) return;
  state_.pastedText.reset();
  state_.error.reset();
  state_.copied.reset();
  reset();
  if (!IncomingFiles::isCandidate(file)) {
    state_.error = kUnsupported;
    refresh();
    return;
  }
  state_.working = true;
  state_.sourceURL = file;
  refresh();
  runner_->startFile({model_.mode(), model_.userTemplates()}, file, this,
                     [this](DocumentResult result) { finishRun(std::move(result)); });
}

void QuickExtractView::runText(const QString& text) {
  if (state_.working) return;
  // Keeping the text while clearing sourceURL is what makes addToLibrary write a capture file for
  // this run.
  state_.pastedText = text;
  state_.error.reset();
  state_.copied.reset();
  reset();
  state_.working = true;
  state_.sourceURL.reset();
  refresh();
  runner_->startText({model_.mode(), model_.userTemplates()}, text.toStdU16String(), this,
                     [this](DocumentResult result) { finishRun(std::move(result)); });
}

void QuickExtractView::finishRun(DocumentResult result) {
  // Incrementing runs_ makes refresh build a fresh result screen instead of updating the old one.
  ++runs_;
  state_.field = quick::initialField(result);
  state_.result = std::move(result);
  state_.working = false;
  refresh();
  Q_EMIT resultShown();
}

void QuickExtractView::warmUp() { runner_->warmUp({model_.mode(), model_.userTemplates()}); }

// A local file URL wins over text, and only the first one runs. A clipboard without data or with
// empty text does nothing.
void QuickExtractView::paste() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) return runFile(url.toLocalFile().toStdString());
  }
  const QString text = data->text();
  if (!text.isEmpty()) runText(text);
}

void QuickExtractView::choose() {
  const ui::OpenRequest request{QStringLiteral("Choose File"),
                                {QStringLiteral("PDF, EML or e-invoice XML (*.pdf *.PDF *.eml *.EML *.xml *.XML)")},
                                false, false};
  // The QPointer drops the answer if the panel is gone by the time the dialog replies. Only the
  // first chosen file runs.
  QPointer<QuickExtractView> self(this);
  platform_.dialogs->open(this, request, [self](std::optional<std::vector<std::filesystem::path>> files) {
    if (self && files && !files->empty()) self->runFile(files->front());
  });
}

void QuickExtractView::runLatestDownload() {
  std::optional<std::filesystem::path> file;
  // Both a missing Downloads folder and a folder without candidates end in the same kNoDownload
  // message.
  if (const auto folder = hooks_.downloadsFolder()) file = quick::latestDownload(*folder);
  if (!file) {
    state_.error = kNoDownload;
    refresh();
    return;
  }
  runFile(*file);
}

// A query with a line break is taken as pasted text. The field is cleared with its signals
// blocked, so the clear doesn't call setQuery again, and the text runs. While a run is in
// progress, such a query simply stays as the query.
void QuickExtractView::setQuery(const QString& query) {
  state_.query = query;
  state_.selection = 0;
  QLineEdit* search = start_->search();
  if (quick::hasLineBreak(query.toStdU16String()) && !state_.working) {
    const QString kept = query;
    state_.query.clear();
    if (search->text() != state_.query) {
      const QSignalBlocker block(search);
      search->clear();
    }
    runText(kept);
    return;
  }
  // The text is set only when it differs and with signals blocked, so a call that came from the
  // field's own signal doesn't loop.
  if (search->text() != query) {
    const QSignalBlocker block(search);
    search->setText(query);
  }
  refresh();
}

void QuickExtractView::runSelectedRow() {
  const auto list = rows();
  // An out-of-range selection, for example after the rows shrank, runs nothing.
  if (state_.selection >= 0 && state_.selection < static_cast<int>(list.size())) runRow(list[state_.selection]);
}

void QuickExtractView::pressRow(int index, const quick::Row& row) {
  state_.selection = index;
  runRow(row);
}

void QuickExtractView::runRow(const quick::Row& row) {
  using A = quick::Row::Action;
  switch (row.action) {
    case A::paste: return paste();
    case A::download: return runLatestDownload();
    case A::choose: return choose();
    case A::text: return runText(QString::fromStdString(row.text));
    case A::document: return runFile(row.file);
  }
}

void QuickExtractView::focusSearch() {
  // Nothing happens while a result is shown, because the search field is hidden then.
  if (state_.result) return;
  // Out and back in on the next turn, so the caret lands even in a field
  // that had the focus already.
  start_->search()->clearFocus();
  QPointer<QLineEdit> field(start_->search());
  QMetaObject::invokeMethod(
      this,
      [field] {
        if (field) field->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

// ---- Result screen ----

void QuickExtractView::back() {
  // Clears everything the result screen used, then draws the start screen and returns the caret to
  // the search field.
  state_.result.reset();
  state_.sourceURL.reset();
  state_.pastedText.reset();
  state_.copied.reset();
  reset();
  refresh();
  focusSearch();
}

void QuickExtractView::toggleActions() {
  state_.showActions = !state_.showActions;
  refresh();
  // Focus moves into the actions only when they open and a result screen exists.
  if (state_.showActions && resultContent_) resultContent_->focusActions();
}

void QuickExtractView::pickAction(const std::function<void(QuickExtractView&)>& action) {
  // The actions panel is closed before the action runs, so the action sees it closed. The last
  // refresh draws whatever the action changed.
  state_.showActions = false;
  action(*this);
  refresh();
}

void QuickExtractView::selectField(FieldKey key) {
  if (key == state_.field) return;
  state_.field = key;
  // A pending edit is dropped, not saved.
  state_.editing = false;
  state_.editError.reset();
  refresh();
}

void QuickExtractView::copy(bool json) {
  // Calls only refreshBar and not refresh, so the result screen isn't touched. The bar shows the
  // message and the announcer reads it out.
  if (!state_.result) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(quick::copyText(*state_.result, state_.corrections, json)));
  state_.copied = json ? "Copied as JSON" : "Copied as a spreadsheet row";
  refreshBar();
  tell(*state_.copied);
}

void QuickExtractView::tell(const std::string& text) {
  if (platform_.announcer) platform_.announcer->announce(bar_, QString::fromStdString(text));
}

void QuickExtractView::tellSaved() {
  // Announces nothing when the current field has no correction.
  if (const auto c = state_.corrections.find(state_.field); c != state_.corrections.end()) {
    tell(ReviewLogic::savedAnnouncement(state_.field, c->second, model_.localeName()));
  }
}

void QuickExtractView::exportAs(const std::string& format) {
  if (!state_.result) return;
  const ui::SaveRequest request{QString::fromStdString("Extraction." + format), ExportPanel::nameFilter(format),
                                QStringLiteral("Exported fields retain their validation and review status.")};
  QPointer<QuickExtractView> self(this);
  // The result is copied into the lambda, so a later run doesn't change what is exported. The
  // corrections are read when the dialog answers. Success and failure both end in a refresh and an
  // announcement of the outcome.
  platform_.dialogs->save(this, request, [self, format, result = *state_.result](std::optional<std::filesystem::path> target) {
    if (!self || !target) return;
    State& state = self->state_;
    const std::array<ExportRecord, 1> records = {ExportRecord::fromResult(result, state.corrections)};
    try {
      Exporter::write(records, format, *target, self->model_.csvFormat());
      state.copied = "Exported to " + target->filename().string();
    } catch (const std::exception& e) {
      state.error = Messages::withDetail(Messages::kExportFailed, FileOperations::describe(e));
    }
    self->refresh();
    self->tell(state.error ? *state.error : *state.copied);
  });
}

// A file source is added as it is. Pasted text is first written to a new capture file, and if that
// fails the error is shown and nothing is added. With neither source nothing happens. toggle runs
// after every successful add.
void QuickExtractView::addToLibrary(bool open) {
  std::filesystem::path file;
  if (state_.sourceURL) {
    file = *state_.sourceURL;
  } else if (state_.pastedText) {
    try {
      file = quick::writeCapture(hooks_.captureFolder(), state_.pastedText->toStdString());
    } catch (const std::exception& e) {
      state_.error = Messages::withDetail("Could not save pasted content: ", e.what());
      refresh();
      return;
    }
  } else {
    return;
  }
  model_.add({file}, open, state_.corrections);
  hooks_.toggle();
  if (open) activateWorkspace();
}

void QuickExtractView::activateWorkspace() {
  // Only the first top-level widget whose objectName starts with "workspace" is considered. If it
  // is hidden it is left as is, and the search stops there.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->objectName().startsWith("workspace")) continue;
    if (window->isVisible()) {
      window->raise();
      window->activateWindow();
    }
    return;
  }
}

// ---- Field detail ----

void QuickExtractView::accept() {
  // Stores the extracted value unchanged as a correction, so it counts as confirmed. A field
  // without a value can't be accepted.
  if (!state_.result) return;
  const FieldResult field = (*state_.result)[state_.field];
  if (!field.value) return;
  state_.corrections[state_.field] = *field.value;
  refresh();
  tellSaved();
}

void QuickExtractView::chooseAlternative(const std::string& value) {
  // Stored as the engine wrote it, not normalised again.
  state_.corrections[state_.field] = value;
  refresh();
  tellSaved();
}

void QuickExtractView::beginEdit() {
  if (!state_.result) return;
  const FieldResult field = (*state_.result)[state_.field];
  // The draft starts from the field as ReviewLogic seeds it for the current locale. Any earlier
  // error is cleared.
  state_.draft = QString::fromStdString(ReviewLogic::seededDraft(field, model_.localeName()));
  state_.editError.reset();
  state_.editing = true;
  refresh();
}

void QuickExtractView::save() {
  if (!state_.editing) return;
  // An invalid draft keeps the editor open, and its message is shown and announced. A valid draft
  // is stored in normalised form and the editor closes.
  const auto normalized = normalizedCorrection(state_.draft.toStdString(), state_.field, model_.localeName());
  if (const auto* problem = std::get_if<CorrectionProblem>(&normalized)) {
    state_.editError = problem->message;
  } else {
    state_.corrections[state_.field] = std::get<std::string>(normalized);
    state_.editing = false;
    state_.editError.reset();
  }
  refresh();
  if (state_.editError) {
    tell(*state_.editError);
  } else {
    tellSaved();
  }
}

void QuickExtractView::cancelEdit() {
  state_.editing = false;
  state_.editError.reset();
  refresh();
}

void QuickExtractView::undo() {
  // Drops the current field's correction, so the extracted value and status apply again.
  state_.corrections.erase(state_.field);
  refresh();
}

// ---- Keys and drops ----

void QuickExtractView::keyPressEvent(QKeyEvent* event) {
  // The keypad modifier is masked out, so Enter on the number pad counts as plain.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  const int key = event->key();
  if (!onResultScreen()) {
    if (key == Qt::Key_Down) {
      state_.selection = quick::selectionDown(state_.selection, static_cast<int>(rows().size()));
      // Only the rows are rebuilt on arrow keys, not the whole screen.
      start_->rebuildRows(true);
      return event->accept();
    }
    if (key == Qt::Key_Up) {
      state_.selection = quick::selectionUp(state_.selection);
      start_->rebuildRows(true);
      return event->accept();
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
      runSelectedRow();
      return event->accept();
    }
    // Escape goes on to the panel, which hides.
    return QWidget::keyPressEvent(event);
  }
  // While a value is edited, Return saves and Escape cancels (the editor
  // takes both); the screen's commands stay off.
  if (key == Qt::Key_Escape && plain) {
    if (state_.editing) {
      cancelEdit();
    } else if (state_.showActions) {
      // The panel the keys are in closes; Back would drop the result.
      toggleActions();
    } else {
      back();
    }
    return event->accept();
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
    // On the result screen, plain Return copies as JSON, as the bar's "↵" promises. While editing
    // it is consumed without copying.
    if (!state_.editing) copy(true);
    return event->accept();
  }
  QWidget::keyPressEvent(event);
}

bool QuickExtractView::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses are handled. Everything else goes to the default filter.
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == start_->search() && key->matches(QKeySequence::Paste)) {
    // A copied file is extracted, as the row's key promises: its name or
    // address typed into the query would find nothing.
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
      for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        paste();
        return true;
      }
    }
    // Multi-line text is extracted at once, whatever the line edit would
    // make of its line breaks.
    const QString text = QGuiApplication::clipboard()->text();
    if (quick::hasLineBreak(text.toStdU16String())) {
      // While a run is in progress the multi-line paste is still consumed, so it never lands in
      // the field.
      if (!state_.working) runText(text);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void QuickExtractView::dragEnterEvent(QDragEnterEvent* event) {
  // Drags without URLs are not accepted, so they show no frame and can't be dropped.
  if (!event->mimeData()->hasUrls()) return;
  state_.targeted = true;
  overlay_->show();
  overlay_->raise();
  event->acceptProposedAction();
}

void QuickExtractView::dragLeaveEvent(QDragLeaveEvent*) {
  state_.targeted = false;
  overlay_->hide();
}

void QuickExtractView::dropEvent(QDropEvent* event) {
  state_.targeted = false;
  overlay_->hide();
  event->acceptProposedAction();
  const auto urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  // Only the first dropped URL runs.
  runFile(urls.front().toLocalFile().toStdString());
}

void QuickExtractView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The overlay isn't managed by the layout, so it is resized here to cover the whole panel.
  overlay_->setGeometry(rect());
}

void QuickExtractView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Rich texts carry their colours; a new appearance draws the screens anew.
  if (event->type() == QEvent::PaletteChange && bar_) {
    // Zeroing resultRun_ makes the next refresh rebuild the result screen instead of only updating
    // it.
    resultRun_ = 0;
    refresh();
  }
}

// ---- Drawing ----

void QuickExtractView::refresh() {
  const bool result = onResultScreen();
  // For the same run the existing screen just follows the new state. This keeps open editors and
  // focus in place.
  if (result && resultContent_ && resultRun_ == runs_) {
    resultContent_->follow();
    pages_->setCurrentWidget(resultPage_);
  } else if (result) {
    resultRun_ = runs_;
    QString focused;
    // The focused child's objectName is handed to the new screen, so focus can return to the
    // matching control.
    if (resultContent_) {
      if (QWidget* focus = QApplication::focusWidget(); focus && resultContent_->isAncestorOf(focus)) {
        focused = focus->objectName();
      }
      resultContent_->hide();
      // deleteLater defers destruction to the event loop, so a handler of the old screen that
      // called in here can still return into it.
      resultContent_->deleteLater();
    }
    resultContent_ = new QuickResultScreen(*this, model_, *state_.result, focused, resultPage_);
    resultLayout_->addWidget(resultContent_);
    resultContent_->show();
    pages_->setCurrentWidget(resultPage_);
  } else {
    start_->refresh();
    pages_->setCurrentIndex(0);
  }
  // The search field hides with its screen: focus given to the panel then
  // must not land in a field no one sees.
  setFocusProxy(result ? nullptr : start_->search());
  // The error line shows only on the result screen, and only when an error is set.
  errorLine_->setVisible(result && state_.error);
  if (state_.error) errorLine_->setText(QString::fromStdString(*state_.error));
  refreshBar();
}

// The leading text is chosen in priority order: "Extracting…" while working, then the last copied
// or exported message, then the panel's title.
void QuickExtractView::refreshBar() {
  ShortcutItems items;
  if (state_.result) {
    items = {{"Copy as JSON", "↵"}, {"Actions", "⌘K"}};
  } else {
    items = {{"Extract", "↵"}, {"Paste", "⌘V"}};
  }
  QString leading;
  if (state_.working) {
    leading = QStringLiteral("Extracting…");
  } else if (state_.copied) {
    leading = QString::fromStdString(*state_.copied);
  } else {
    leading = state_.result ? QStringLiteral("Quick Extract · preview") : QStringLiteral("Quick Extract");
  }
  bar_->setItems(std::move(items), leading);
}

}  // namespace velbro
