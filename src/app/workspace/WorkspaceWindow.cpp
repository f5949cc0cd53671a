#include "app/workspace/WorkspaceWindow.h"

#include "app/model/AppModel.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/FocusRing.h"
#include "app/ui/ScrollPage.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"
#include "app/pages/AccountantPackageSheet.h"
#include "app/workspace/DataPane.h"
#include "app/workspace/DocumentList.h"
#include "app/review/DocumentInspector.h"
#include "app/pages/ActivityList.h"
#include "app/pages/CommandPalette.h"
#include "app/pages/FlowWorkspace.h"
#include "app/workspace/MessageBanner.h"
#include "app/workspace/ProcessingSummary.h"
#include "app/pages/OnboardingView.h"
#include "app/review/ReviewScreen.h"
#include "app/ui/ShortcutBar.h"
#include "app/workspace/Sidebar.h"
#include "app/pages/TemplateDetail.h"
#include "app/pages/TemplatesList.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace velbro {
namespace {

const QString kFailureTitle = QStringLiteral("The library could not be opened");
const QString kUpdatingTitle = QStringLiteral("Updating the library…");
const QString kFailureAdvice = QStringLiteral("Check available storage and access, then reopen Velbro.");

// The error's own text, a full stop unless it ends with one, then the advice.
QString failureDescription(const std::string& error) {
  QString text = QString::fromStdString(error);
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return text + QLatin1Char(' ') + kFailureAdvice;
}

QWidget* column(std::initializer_list<QWidget*> widgets, int stretchIndex) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  int i = 0;
  for (QWidget* child : widgets) v->addWidget(child, i++ == stretchIndex ? 1 : 0);
  return w;
}

// The drop target's frame: the accent colour, 3 wide, 4 in from the edges.
class DropOverlay : public QWidget {
 public:
  explicit DropOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ui::Colors::velbroBlue(), 3);
    painter.setPen(pen);
    // Stroked inside the shape: the path sits half a line width further in.
    painter.drawRoundedRect(QRectF(rect()).adjusted(5.5, 5.5, -5.5, -5.5), 10, 10);
  }
};

// The first control of `page` that Tab reaches.
QWidget* firstControl(QWidget* page) {
  for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
    if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) return w;
  }
  return nullptr;
}

// Takes every click over the window while the palette is open.
class ClickLayer : public QWidget {
 public:
  ClickLayer(QWidget* parent, std::function<void()> clicked) : QWidget(parent), clicked_(std::move(clicked)) {
    setObjectName(QStringLiteral("paletteLayer"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    clicked_();
  }

 private:
  std::function<void()> clicked_;
};

// The right pane of the templates and history layouts and of the review.
class DetailPane : public QStackedWidget {
 public:
  using MakeDetail = std::function<ReviewScreen*(const LibraryEntry&)>;
  DetailPane(AppModel& model, std::function<void()> addDocuments, MakeDetail makeDetail)
      : makeDetail_(std::move(makeDetail)),
        templateDetail_(new TemplateDetail(model)),
        empty_(new ui::ContentUnavailable(QStringLiteral("Select a document"), "doc.text.magnifyingglass",
                                          QStringLiteral("Or drop PDF, EML or e-invoice XML files anywhere in this window."))) {
    empty_->setAction(QStringLiteral("Add Documents…"), std::move(addDocuments));
    addWidget(templateDetail_);
    addWidget(empty_);
  }
  // A shown pane keeps one review screen per selected document; a hidden
  // one lets its screen go, so reopening a document starts afresh.
  // The screen begun now, if any.
  ReviewScreen* follow(const AppModel& model, bool shown) {
    if (model.sidebar().kind == SidebarItem::Kind::templates) {
      setCurrentWidget(templateDetail_);
      return nullptr;
    }
    const auto entry = shown ? model.selectedEntry() : std::nullopt;
    bool hadKeyboard = false;
    if (documentDetail_ && (!entry || documentDetail_->documentID() != entry->id())) {
      // Let go of the keyboard before hiding: Qt would hand it on to the
      // next control in the window (the sidebar), which a reader speaks on
      // the way to the screen that follows.
      if (QWidget* focus = QApplication::focusWidget(); focus && documentDetail_->isAncestorOf(focus)) {
        hadKeyboard = true;
        focus->clearFocus();
      }
      documentDetail_->hide();
      documentDetail_->deleteLater();  // its own button may be what changed the selection
      documentDetail_ = nullptr;
    }
    if (!entry) {
      setCurrentWidget(empty_);
      if (hadKeyboard) {
        if (QWidget* first = firstControl(empty_)) first->setFocus(Qt::OtherFocusReason);
      }
      return nullptr;
    }
    ReviewScreen* begun = nullptr;
    if (!documentDetail_) {
      documentDetail_ = begun = makeDetail_(*entry);
      addWidget(documentDetail_);
      setCurrentWidget(documentDetail_);
      documentDetail_->begin();
    }
    setCurrentWidget(documentDetail_);
    if (hadKeyboard && begun) begun->focusFields();
    return begun;
  }

 private:
  MakeDetail makeDetail_;
  TemplateDetail* templateDetail_;
  ReviewScreen* documentDetail_ = nullptr;
  ui::ContentUnavailable* empty_;
};

}  // namespace

struct WorkspaceWindow::Pages {
  QStackedWidget* root = nullptr;
  ui::ContentUnavailable* failure = nullptr;
  ui::ContentUnavailable* updating = nullptr;
  OnboardingView* onboarding = nullptr;
  ui::ScrollPage* onboardingPage = nullptr;  // scrolls where the window is shorter than the screen
  QSplitter* main = nullptr;
  QStackedWidget* detail = nullptr;
  QWidget* data = nullptr;
  QSplitter* listAndDetail = nullptr;
  QStackedWidget* list = nullptr;
  QWidget* templatesList = nullptr;
  QWidget* historyList = nullptr;
  DetailPane* sideDetail = nullptr;
  QWidget* review = nullptr;
  DetailPane* reviewDetail = nullptr;
  FlowWorkspace* flowPage = nullptr;
  QSplitter* documents = nullptr;
  QStackedWidget* inspector = nullptr;
  DocumentInspector* inspectorView = nullptr;
  ui::ContentUnavailable* noSelection = nullptr;
  QShortcut* escape = nullptr;
  DataPane* dataPane = nullptr;
  DocumentList* documentList = nullptr;
};

WorkspaceWindow::WorkspaceWindow(AppModel& model, Options options)
    : model_(model),
      platform_(std::move(options.platform)),
      settings_(options.settingsFile.isEmpty() ? AppSettings() : AppSettings(options.settingsFile)),
      settingsFile_(options.settingsFile),
      inspectorShown_(settings_.inspectorShown()),
      quickExtract_(std::move(options.quickExtract)),
      openSettings_(std::move(options.openSettings)),
      pages_(std::make_unique<Pages>()) {
  setObjectName(QStringLiteral("workspace"));
  setWindowTitle(QStringLiteral("Velbro"));
  setAcceptDrops(true);
  build();
  banner_ = new MessageBanner(model_, platform_.announcer, options.bannerDuration, this);
  banner_->setTransition(options.bannerTransition, ui::reduceMotion);
  connect(banner_, &MessageBanner::shownChanged, this, &WorkspaceWindow::placeOverlays);
  new ProcessingSummary(model_, [this] { return isVisible() && !isMinimized(); }, this);
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p == AppModel::Property::showingAccountantPackage) followSheet();
    if (p == AppModel::Property::showCommandPalette) followPalette();
    follow();
  });
  connect(&model_, &AppModel::started, this, &WorkspaceWindow::follow);
  // Scroll areas draw no focus of their own (the review's detail and its
  // source): a ring shows where the keyboard is. Lists and editable text
  // show it themselves.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!now || now->window() != this) return;
    auto* area = qobject_cast<QAbstractScrollArea*>(now);
    if (!area && now->parentWidget()) {
      area = qobject_cast<QAbstractScrollArea*>(now->parentWidget());
      if (area && area->viewport() != now) area = nullptr;
    }
    if (!area || qobject_cast<QAbstractItemView*>(area)) return;
    if (auto* text = qobject_cast<QTextEdit*>(area); text && !text->isReadOnly()) return;
    if (auto* text = qobject_cast<QPlainTextEdit*>(area); text && !text->isReadOnly()) return;
    ui::showFocusRing(*area);
  });
  followPalette();
  follow();
}

WorkspaceWindow::~WorkspaceWindow() {
  // Hiding the children on the way out clears the banner's message; the
  // window must not redraw from that change while it is taken apart.
  disconnect(&model_, nullptr, this, nullptr);
  disconnect(banner_, nullptr, this, nullptr);
}

void WorkspaceWindow::build() {
  Pages& p = *pages_;
  p.root = new QStackedWidget;

  libraryNotice_ = new QLabel;
  libraryNotice_->setObjectName(QStringLiteral("libraryNotice"));
  libraryNotice_->setWordWrap(true);
  libraryNotice_->setContentsMargins(14, 8, 14, 8);
  libraryNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  stickyRow_ = new QWidget;
  stickyRow_->setObjectName(QStringLiteral("stickyMessage"));
  auto* stickyLayout = new QHBoxLayout(stickyRow_);
  stickyLayout->setContentsMargins(14, 8, 14, 8);
  stickyNotice_ = new QLabel;
  stickyNotice_->setWordWrap(true);
  stickyNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  dismissButton_ = new QPushButton(QStringLiteral("Dismiss"));
  connect(dismissButton_, &QPushButton::clicked, this, [this] { model_.dismissStickyMessage(); });
  stickyLayout->addWidget(stickyNotice_, 1);
  stickyLayout->addWidget(dismissButton_, 0, Qt::AlignTop);
  libraryNotice_->hide();
  stickyRow_->hide();
  setCentralWidget(column({libraryNotice_, stickyRow_, p.root}, 2));

  p.failure = new ui::ContentUnavailable(kFailureTitle, "externaldrive.badge.exclamationmark", {});
  p.failure->setObjectName(QStringLiteral("startupFailure"));
  p.updating = new ui::ContentUnavailable(kUpdatingTitle, "hourglass", {});
  p.updating->setObjectName(QStringLiteral("libraryUpdate"));
  p.onboarding = new OnboardingView(model_, [this] { setImporting(true); }, [this] { setChoosingFolder(true); });

  sidebar_ = new Sidebar(model_, platform_.desktop, [this] { setChoosingFolder(true); });
  sidebar_->setMinimumWidth(190);
  sidebar_->setMaximumWidth(280);

  auto addDocuments = [this] { setImporting(true); };
  p.detail = new QStackedWidget;
  p.dataPane = new DataPane(model_, settings_,
                            {platform_.dialogs, RecordCell::kPreviewDelay});
  p.data = column({p.dataPane}, 0);
  p.data->setObjectName(QStringLiteral("dataView"));

  p.list = new QStackedWidget;
  p.templatesList = new TemplatesList(model_);
  p.historyList = new HistoryList(model_);
  p.list->addWidget(p.templatesList);
  p.list->addWidget(p.historyList);
  p.list->setMinimumWidth(250);
  p.list->setMaximumWidth(400);
  auto makeDetail = [this](const LibraryEntry& entry) {
    return new ReviewScreen(model_, entry, {{}, platform_.desktop, platform_.announcer, settingsFile_});
  };
  p.sideDetail = new DetailPane(model_, addDocuments, makeDetail);
  p.sideDetail->setMinimumWidth(380);
  p.listAndDetail = new QSplitter(Qt::Horizontal);
  p.listAndDetail->addWidget(p.list);
  p.listAndDetail->addWidget(p.sideDetail);
  p.listAndDetail->setChildrenCollapsible(false);
  p.listAndDetail->setSizes({300, 600});
  // Room the window gains or loses goes to the detail: the list keeps its
  // ideal width.
  p.listAndDetail->setStretchFactor(0, 0);
  p.listAndDetail->setStretchFactor(1, 1);

  auto* back = new QPushButton(QStringLiteral("Documents"));
  back->setFlat(true);
  ui::useSymbolInTextColour(*back, "chevron.left");
  connect(back, &QPushButton::clicked, this, &WorkspaceWindow::leaveReview);
  auto* bar = new QWidget;
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(10, 10, 10, 10);
  barRow->addWidget(back);
  barRow->addStretch(1);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);  // a hairline, not a black rule
  p.reviewDetail = new DetailPane(model_, addDocuments, makeDetail);
  p.review = column({bar, divider, p.reviewDetail}, 2);
  p.review->setObjectName(QStringLiteral("review"));
  // Escape leaves the review wherever focus is in the window. What is open
  // inside closes first: an editor takes its own Escape before the
  // shortcut, menus and popovers are windows of their own that take it,
  // and an open palette is closed here.
  p.escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WindowShortcut);
  p.escape->setEnabled(false);
  connect(p.escape, &QShortcut::activated, this, [this, back] {
    if (model_.showCommandPalette()) return model_.setShowCommandPalette(false);
    back->click();
  });

  p.flowPage = new FlowWorkspace(model_, platform_);

  auto* list = p.documentList = new DocumentList(model_, platform_.desktop);
  p.inspector = new QStackedWidget;
  p.inspector->setObjectName(QStringLiteral("inspector"));
  p.noSelection = new ui::ContentUnavailable(QStringLiteral("No Selection"), "sidebar.right",
                                             QStringLiteral("Select a document to see its extracted fields."));
  p.inspector->addWidget(p.noSelection);
  p.inspector->setMinimumWidth(260);
  p.inspector->setMaximumWidth(440);
  p.documents = new QSplitter(Qt::Horizontal);
  p.documents->setObjectName(QStringLiteral("documentList"));
  p.documents->addWidget(list);
  p.documents->addWidget(p.inspector);
  p.documents->setSizes({700, 320});
  p.documents->setStretchFactor(0, 1);  // the inspector keeps its ideal width
  p.documents->setStretchFactor(1, 0);
  // Collapsing the column by dragging the divider writes the stored toggle.
  connect(p.documents, &QSplitter::splitterMoved, this, [this] {
    if (pages_->documents->sizes().value(1) == 0) setInspectorShown(false);
  });

  for (QWidget* page : {p.data, static_cast<QWidget*>(p.listAndDetail), p.review,
                        static_cast<QWidget*>(p.flowPage), static_cast<QWidget*>(p.documents)}) {
    p.detail->addWidget(page);
  }
  shortcutBar_ = new ShortcutBar;
  auto* detailColumn = column({p.detail, shortcutBar_}, 0);

  p.main = new QSplitter(Qt::Horizontal);
  p.main->addWidget(sidebar_);
  p.main->addWidget(detailColumn);
  p.main->setChildrenCollapsible(false);
  p.main->setStretchFactor(1, 1);
  p.main->setSizes({220, 1140});

  p.root->addWidget(p.failure);
  p.root->addWidget(p.updating);
  // In a scroll page, so the first-run screen does not hold the window
  // taller than a small screen.
  p.onboardingPage = new ui::ScrollPage;
  p.onboardingPage->setContent(p.onboarding);
  p.onboardingPage->setFocusPolicy(Qt::NoFocus);  // the keyboard goes to the screen's own controls
  p.root->addWidget(p.onboardingPage);
  p.root->addWidget(p.main);

  toolbar_ = new QToolBar(QStringLiteral("Toolbar"));
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setIconSize(QSize(18, 18));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  // Ctrl+K and Ctrl+O belong to the menu commands, which send requests here;
  // these buttons work by click so that each key is bound once.
  searchAction_ = toolbar_->addAction(ui::icon("magnifyingglass"), QStringLiteral("Search or command"));
  searchAction_->setToolTip(QStringLiteral("Search or command (Ctrl+K)"));
  connect(searchAction_, &QAction::triggered, this,
          [this] { model_.setShowCommandPalette(!model_.showCommandPalette()); });
  auto* spacer = new QWidget;
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(spacer);
  addAction_ = toolbar_->addAction(ui::icon("plus"), QStringLiteral("Add Documents"));
  addAction_->setToolTip(QStringLiteral("Add PDF, EML or e-invoice XML documents (Ctrl+O)"));
  connect(addAction_, &QAction::triggered, this, [this] { setImporting(true); });
  inspectorAction_ = toolbar_->addAction(ui::icon("sidebar.right"), QStringLiteral("Inspector"));
  inspectorAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
  connect(inspectorAction_, &QAction::triggered, this, [this] { setInspectorShown(!inspectorShown_); });

  dropOverlay_ = new DropOverlay(this);
  dropOverlay_->hide();
  paletteLayer_ = new ClickLayer(this, [this] { model_.setShowCommandPalette(false); });
  paletteLayer_->setAccessibleName({});
  paletteLayer_->hide();
}

// Back to the document list, wherever the review was opened from, with the
// user's search and status filter as they left them.
void WorkspaceWindow::leaveReview() {
  // The row below takes the keyboard; see follow().
  if (QWidget* focus = QApplication::focusWidget(); focus && pages_->review->isAncestorOf(focus)) focus->clearFocus();
  model_.setReviewingDocument(false);
  if (!pages_->documentList->focusSelected()) pages_->documentList->view()->setFocus(Qt::OtherFocusReason);
}

QWidget* WorkspaceWindow::contentWidget() const {
  const Pages& p = *pages_;
  switch (content_) {
    case WorkspaceContent::startupFailure: return p.failure;
    case WorkspaceContent::updating: return p.updating;
    case WorkspaceContent::onboarding: return p.onboarding;
    case WorkspaceContent::data: return p.data;
    case WorkspaceContent::templates:
    case WorkspaceContent::history: return p.listAndDetail;
    case WorkspaceContent::review: return p.review;
    case WorkspaceContent::flowPage: return p.flowPage;
    case WorkspaceContent::documentList: return p.documents;
  }
  return nullptr;
}

QWidget* WorkspaceWindow::inspectorColumn() const { return pages_->inspector; }

void WorkspaceWindow::follow() {
  Pages& p = *pages_;
  const WorkspaceState state = WorkspaceState::of(model_);
  content_ = workspaceContent(state);
  setWindowTitle(QString::fromStdString(workspaceTitle(model_, content_)));

  if (content_ == WorkspaceContent::startupFailure) {
    p.failure->setDescription(failureDescription(*model_.startupError()));
  }
  if (const auto& update = model_.libraryUpdate()) {
    p.updating->setProgress(static_cast<int>(update->step), static_cast<int>(update->steps));
  }
  const auto& notice = model_.libraryNotice();
  libraryNotice_->setVisible(notice.has_value() && content_ != WorkspaceContent::startupFailure);
  libraryNotice_->setText(notice ? QString::fromStdString(*notice) : QString());
  const auto& sticky = model_.stickyMessage();
  const QString stickyText = sticky ? QString::fromStdString(*sticky) : QString();
  if (stickyText != stickyNotice_->text() && !stickyText.isEmpty())
    platform_.announcer->announce(stickyNotice_, stickyText);
  stickyNotice_->setText(stickyText);
  stickyRow_->setVisible(sticky.has_value());
  QWidget* shown = contentWidget();
  // A review to be shown takes the keyboard from the page it replaces (see
  // ReviewScreen::focusFields): handed on by Qt through the window meanwhile,
  // it would make a reader speak each stop.
  if (QWidget* focus = QApplication::focusWidget(); content_ == WorkspaceContent::review && focus &&
                                                    p.detail->currentWidget() != p.review && p.detail->isAncestorOf(focus)) {
    focus->clearFocus();
  }
  // Leaving the first-run screen, its control lets go of the keyboard
  // before the screen hides, for the same reason; the page shown takes it.
  const bool leavingOnboarding = p.root->currentWidget() == p.onboardingPage && shown != p.onboarding;
  bool fromOnboarding = false;
  if (QWidget* focus = QApplication::focusWidget(); leavingOnboarding && focus && p.onboardingPage->isAncestorOf(focus)) {
    fromOnboarding = true;
    focus->clearFocus();
  }
  // Between the document list and the Data view (Ctrl+1, Ctrl+2, the
  // palette) the keys go with the page to the view it names. Left to the
  // stack, they went to the control the page last had, else to its first
  // stop (the Data view's Columns button).
  const bool toData = content_ == WorkspaceContent::data && p.detail->currentWidget() != p.data;
  const bool toDocuments = content_ == WorkspaceContent::documentList && p.detail->currentWidget() == p.data;
  bool pageHadKeys = false;
  if (QWidget* focus = QApplication::focusWidget(); (toData || toDocuments) && focus && p.detail->isAncestorOf(focus)) {
    pageHadKeys = true;
    focus->clearFocus();
  }
  if (shown == p.failure || shown == p.updating || shown == p.onboarding) {
    p.root->setCurrentWidget(shown == p.onboarding ? static_cast<QWidget*>(p.onboardingPage) : shown);
  } else {
    // The page first: showing the main page must not show (and build) the page it held before.
    p.detail->setCurrentWidget(shown);
    p.root->setCurrentWidget(p.main);
  }
  p.escape->setEnabled(content_ == WorkspaceContent::review);
  p.list->setCurrentWidget(state.sidebar.kind == SidebarItem::Kind::templates ? p.templatesList : p.historyList);
  p.sideDetail->follow(model_, content_ == WorkspaceContent::history);
  // A review opened by keyboard (Return, Ctrl+R, Ctrl+]) takes the keyboard
  // where assistive technology is told it is: on the selected field.
  if (ReviewScreen* begun = p.reviewDetail->follow(model_, content_ == WorkspaceContent::review)) begun->focusFields();
  if (pageHadKeys && !QApplication::focusWidget()) {
    if (toDocuments) {
      if (!p.documentList->focusSelected()) p.documentList->view()->setFocus(Qt::OtherFocusReason);
    } else if (p.dataPane->table()->isVisible()) {
      p.dataPane->table()->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* first = firstControl(p.data)) {
      first->setFocus(Qt::OtherFocusReason);
    }
  }
  if (fromOnboarding && !QApplication::focusWidget()) {
    // The Data view is there for its records: the keys start in the table.
    QWidget* target = content_ == WorkspaceContent::data ? p.dataPane->table() : firstControl(shown);
    if (target) target->setFocus(Qt::OtherFocusReason);
  }
  if (content_ == WorkspaceContent::flowPage) {
    for (const Flow& f : model_.flows()) {
      if (f.id == state.sidebar.flowID) p.flowPage->setFlow(f);
    }
  }
  const auto selected = model_.selectedEntry();
  // One inspector per document: another document starts with no field selected.
  if (p.inspectorView && (!selected || p.inspectorView->documentID() != selected->id())) {
    p.inspectorView->hide();
    p.inspectorView->deleteLater();
    p.inspectorView = nullptr;
  }
  if (selected && !p.inspectorView) {
    p.inspectorView = new DocumentInspector(model_, *selected);
    p.inspector->addWidget(p.inspectorView);
  }
  p.inspector->setCurrentWidget(selected ? static_cast<QWidget*>(p.inspectorView) : p.noSelection);
  p.inspector->setVisible(inspectorShown_);

  toolbar_->setVisible(!state.onboarding);
  inspectorAction_->setVisible(browsingDocuments(state));
  inspectorAction_->setToolTip(inspectorShown_ ? QStringLiteral("Hide the extracted-data inspector (Ctrl+Alt+I)")
                                               : QStringLiteral("Show the extracted-data inspector (Ctrl+Alt+I)"));
  shortcutBar_->setItems(workspaceShortcuts(state));

  const bool palette = model_.showCommandPalette();
  if (palette != paletteLayer_->isVisible()) {
    paletteLayer_->setVisible(palette);
    placeOverlays();
  }
}

void WorkspaceWindow::placeOverlays() {
  dropOverlay_->setGeometry(rect());
  paletteLayer_->setGeometry(rect());
  if (palette_) palette_->move((paletteLayer_->width() - palette_->width()) / 2, 60);
  banner_->adjustSize();
  // 16 above the bottom of the area left to it: the window's, less the
  // shortcut bar along the bottom of the detail column, which the banner
  // would otherwise half cover.
  int bottom = height();
  if (shortcutBar_->isVisible()) bottom = shortcutBar_->mapTo(this, QPoint(0, 0)).y();
  banner_->setRestingPosition(QPoint((width() - banner_->width()) / 2, bottom - 16 - banner_->height()));
  // Drawn in this order, each above the one before.
  dropOverlay_->raise();
  paletteLayer_->raise();
  banner_->raise();
}

void WorkspaceWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  placeOverlays();
}

void WorkspaceWindow::followSheet() {
  if (model_.showingAccountantPackage() && !sheet_) {
    sheet_ = new AccountantPackageSheet(model_, settings_, {.platform = platform_}, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet_, &QDialog::finished, this, [this] {
      sheet_ = nullptr;
      model_.setShowingAccountantPackage(false);
    });
    sheet_->open();
  } else if (!model_.showingAccountantPackage() && sheet_) {
    sheet_->close();
  }
}

// A palette made anew at each opening starts with an empty query and the
// first row highlighted; closing drops it once its current action is done.
void WorkspaceWindow::followPalette() {
  if (model_.showCommandPalette() && !palette_) {
    focusBeforePalette_ = QApplication::focusWidget();
    CommandPalette::Actions actions{[this] { setImporting(true); }, [this] { setChoosingFolder(true); },
                                    quickExtract_, openSettings_, platform_.dialogs, this, platform_.announcer};
    palette_ = new CommandPalette(model_, std::move(actions), paletteLayer_);
    palette_->show();
  } else if (!model_.showCommandPalette() && palette_) {
    const bool hadFocus = palette_->isAncestorOf(QApplication::focusWidget());
    palette_->hide();
    palette_->deleteLater();
    palette_ = nullptr;
    // Focus goes back where it was, not to whatever follows the palette.
    if (hadFocus) {
      if (focusBeforePalette_ && focusBeforePalette_->isVisible() && isAncestorOf(focusBeforePalette_)) {
        focusBeforePalette_->setFocus(Qt::OtherFocusReason);
      } else if (QWidget* first = firstControl(contentWidget())) {
        first->setFocus(Qt::OtherFocusReason);
      }
    }
  }
}

void WorkspaceWindow::setImporting(bool value) {
  if (value == importing_) return;
  importing_ = value;
  if (value) chooseDocuments();
}

void WorkspaceWindow::setChoosingFolder(bool value) {
  if (value == choosingFolder_) return;
  choosingFolder_ = value;
  if (value) chooseFolder();
}

void WorkspaceWindow::setInspectorShown(bool value) {
  if (value == inspectorShown_) return;
  inspectorShown_ = value;
  settings_.setInspectorShown(value);
  if (value && pages_->documents->sizes().value(1) == 0) pages_->documents->setSizes({700, 320});
  follow();
}

void WorkspaceWindow::chooseDocuments() {
  const ui::OpenRequest request{QStringLiteral("Add Documents"),
                                {QStringLiteral("PDF, EML or e-invoice XML (*.pdf *.PDF *.eml *.EML *.xml *.XML)")},
                                true, false};
  QPointer<WorkspaceWindow> self(this);
  platform_.dialogs->open(this, request, [self](std::optional<std::vector<std::filesystem::path>> files) {
    if (!self) return;
    self->importing_ = false;
    if (files && !files->empty()) self->model_.add(*files);
  });
}

void WorkspaceWindow::chooseFolder() {
  const ui::OpenRequest request{QStringLiteral("Watch a Folder"), {}, false, true};
  QPointer<WorkspaceWindow> self(this);
  platform_.dialogs->open(this, request, [self](std::optional<std::vector<std::filesystem::path>> folders) {
    if (!self) return;
    self->choosingFolder_ = false;
    if (!folders || folders->empty()) return;
    self->model_.addFlow(folders->front());
    // The new flow's page comes up; the keyboard starts on it.
    if (self->content_ == WorkspaceContent::flowPage) {
      if (QWidget* first = firstControl(self->pages_->flowPage)) first->setFocus(Qt::OtherFocusReason);
    }
  });
}

void WorkspaceWindow::request(const QString& name) {
  if (name == QLatin1String(kShowPalette)) model_.setShowCommandPalette(true);
  if (name == QLatin1String(kOpen)) setImporting(true);
}

void WorkspaceWindow::setDropTargeted(bool value) {
  dropTargeted_ = value;
  // The first-run screen draws its own drop target.
  dropOverlay_->setVisible(value && !model_.showsOnboarding());
  pages_->onboarding->setTargeted(value);
  placeOverlays();
}

void WorkspaceWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return event->ignore();
  event->acceptProposedAction();
  setDropTargeted(true);
}

void WorkspaceWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void WorkspaceWindow::dragLeaveEvent(QDragLeaveEvent* event) {
  QMainWindow::dragLeaveEvent(event);
  setDropTargeted(false);
}

void WorkspaceWindow::dropEvent(QDropEvent* event) {
  setDropTargeted(false);
  if (!event->mimeData()->hasUrls()) return event->ignore();
  // Unfiltered: the model keeps what it can take and reports the rest.
  std::vector<std::filesystem::path> files;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
  }
  model_.add(files);
  event->acceptProposedAction();
}

}  // namespace velbro
