#include "app/quick/QuickExtractView.h"

#include "AutomationEngine/IncomingFiles.h"
#include "Persistence/VelbroStore.h"
#include "app/model/AppModel.h"
#include "app/quick/QuickRunner.h"
#include "app/quick/QuickStyle.h"
#include "app/ui/Style.h"
#include "app/ui/ShortcutBar.h"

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
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace velbro {
namespace {

constexpr const char* kUnsupported = "Only PDF, EML and e-invoice XML files are supported.";
constexpr const char* kNoDownload = "No PDF, EML or e-invoice in your Downloads folder.";

// The blue frame shown while files are dragged over the panel.
class DropOverlay : public QWidget {
 public:
  explicit DropOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui::Colors::velbroBlue(), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 12, 12);
  }
};

std::optional<std::filesystem::path> systemDownloads() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) return std::nullopt;
  return std::filesystem::path(folder.toStdString());
}

std::filesystem::path libraryCaptures() { return VelbroStore::defaultURL().parent_path() / "Captures"; }

}  // namespace

QuickExtractView::QuickExtractView(AppModel& model, ui::Platform platform, std::shared_ptr<QuickRunner> runner,
                                   Hooks hooks, QWidget* parent)
    : QWidget(parent), model_(model), platform_(std::move(platform)), runner_(std::move(runner)), hooks_(std::move(hooks)) {
  if (!hooks_.downloadsFolder) hooks_.downloadsFolder = systemDownloads;
  if (!hooks_.captureFolder) hooks_.captureFolder = libraryCaptures;
  setObjectName("QuickExtractView");
  setAcceptDrops(true);
  resize(760, 480);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pages_ = new QStackedWidget(this);
  auto* start = new QWidget(pages_);
  auto* startLayout = new QVBoxLayout(start);
  startLayout->setContentsMargins(0, 0, 0, 0);
  startLayout->setSpacing(0);
  startLayout->addWidget(buildStartHeader());
  auto* divider = new QFrame(start);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setStyleSheet("color: rgba(128,128,128,0.3);");
  startLayout->addWidget(divider);
  rowsScroll_ = new QScrollArea(start);
  rowsScroll_->setObjectName("quickRows");
  rowsScroll_->setWidgetResizable(true);
  rowsScroll_->setFrameShape(QFrame::NoFrame);
  rowsScroll_->setFocusPolicy(Qt::NoFocus);
  startLayout->addWidget(rowsScroll_, 1);
  pages_->addWidget(start);

  resultPage_ = new QWidget(pages_);
  resultLayout_ = new QVBoxLayout(resultPage_);
  resultLayout_->setContentsMargins(0, 0, 0, 0);
  resultLayout_->setSpacing(0);
  pages_->addWidget(resultPage_);
  layout->addWidget(pages_, 1);

  errorLine_ = new QLabel(this);
  errorLine_->setObjectName("quickError");
  errorLine_->setFont(ui::Fonts::callout());
  errorLine_->setStyleSheet(QStringLiteral("color: %1; padding: 8px;").arg(ui::Colors::red().name()));
  errorLine_->setWordWrap(true);
  errorLine_->hide();
  layout->addWidget(errorLine_);

  bar_ = new ShortcutBar({}, std::nullopt, this);
  layout->addWidget(bar_);

  overlay_ = new DropOverlay(this);

  // Keys without a visible control. Paste belongs to a focused text field
  // first, which takes it as typing.
  auto shortcut = [this](QKeySequence keys, std::function<void()> action) {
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
  refresh();
}

QuickExtractView::~QuickExtractView() = default;

std::vector<quick::Row> QuickExtractView::rows() const {
  return quick::rows(state_.query.toStdString(), model_.entries(), model_.localeName());
}

// ---- Runs ----

void QuickExtractView::reset() {
  state_.corrections.clear();
  state_.editing = false;
  state_.editError.reset();
}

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
  state_.field = quick::initialField(result);
  state_.result = std::move(result);
  state_.working = false;
  refresh();
  Q_EMIT resultShown();
}

void QuickExtractView::warmUp() { runner_->warmUp({model_.mode(), model_.userTemplates()}); }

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
  QPointer<QuickExtractView> self(this);
  platform_.dialogs->open(request, [self](std::optional<std::vector<std::filesystem::path>> files) {
    if (self && files && !files->empty()) self->runFile(files->front());
  });
}

void QuickExtractView::runLatestDownload() {
  std::optional<std::filesystem::path> file;
  if (const auto folder = hooks_.downloadsFolder()) file = quick::latestDownload(*folder);
  if (!file) {
    state_.error = kNoDownload;
    refresh();
    return;
  }
  runFile(*file);
}

void QuickExtractView::setQuery(const QString& query) {
  state_.query = query;
  state_.selection = 0;
  if (quick::hasLineBreak(query.toStdU16String()) && !state_.working) {
    const QString kept = query;
    state_.query.clear();
    if (search_->text() != state_.query) {
      const QSignalBlocker block(search_);
      search_->clear();
    }
    runText(kept);
    return;
  }
  if (search_->text() != query) {
    const QSignalBlocker block(search_);
    search_->setText(query);
  }
  refresh();
}

void QuickExtractView::runSelectedRow() {
  const auto list = rows();
  if (state_.selection >= 0 && state_.selection < static_cast<int>(list.size())) runRow(list[state_.selection]);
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
  if (state_.result) return;
  // Out and back in on the next turn, so the caret lands even in a field
  // that had the focus already.
  search_->clearFocus();
  QPointer<QLineEdit> field(search_);
  QMetaObject::invokeMethod(
      this,
      [field] {
        if (field) field->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

// ---- Keys and drops ----

void QuickExtractView::keyPressEvent(QKeyEvent* event) {
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  const int key = event->key();
  if (!onResultScreen()) {
    if (key == Qt::Key_Down) {
      state_.selection = quick::selectionDown(state_.selection, static_cast<int>(rows().size()));
      rebuildRows();
      return event->accept();
    }
    if (key == Qt::Key_Up) {
      state_.selection = quick::selectionUp(state_.selection);
      rebuildRows();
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
    } else {
      back();
    }
    return event->accept();
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain) {
    if (!state_.editing) copy(true);
    return event->accept();
  }
  QWidget::keyPressEvent(event);
}

bool QuickExtractView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == editor_ && editor_) {
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      save();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      cancelEdit();
      return true;
    }
  }
  if (watched == search_ && key->matches(QKeySequence::Paste)) {
    // Multi-line text is extracted at once, whatever the line edit would
    // make of its line breaks.
    const QString text = QGuiApplication::clipboard()->text();
    if (quick::hasLineBreak(text.toStdU16String())) {
      if (!state_.working) runText(text);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void QuickExtractView::dragEnterEvent(QDragEnterEvent* event) {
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
  runFile(urls.front().toLocalFile().toStdString());
}

void QuickExtractView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  overlay_->setGeometry(rect());
}

void QuickExtractView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Rich texts carry their colours; a new appearance redraws them.
  if (event->type() == QEvent::PaletteChange && bar_) refresh();
}

// ---- Drawing ----

void QuickExtractView::refresh() {
  const bool result = onResultScreen();
  if (result) {
    if (resultContent_) {
      resultContent_->hide();
      resultContent_->deleteLater();
    }
    editor_ = nullptr;
    resultContent_ = buildResult(*state_.result);
    resultLayout_->addWidget(resultContent_);
    resultContent_->show();
    pages_->setCurrentWidget(resultPage_);
  } else {
    badge_->setText(model_.mode() == ExtractionMode::rules ? "Rules" : "Rules + AI");
    // A style sheet takes no palette role, so the colour is set from the palette at each redraw.
    badge_->setStyleSheet(QStringLiteral("color: %1; border: 1px solid rgba(128,128,128,0.4); border-radius: 6px;"
                                         " padding: 3px 8px;")
                              .arg(quick::secondaryColor(*this).name(QColor::HexArgb)));
    if (search_->text() != state_.query) {
      const QSignalBlocker block(search_);
      search_->setText(state_.query);
    }
    rebuildRows();
    pages_->setCurrentIndex(0);
  }
  errorLine_->setVisible(result && state_.error);
  if (state_.error) errorLine_->setText(QString::fromStdString(*state_.error));
  refreshBar();
}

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
