/*
 * Builds the workspace window: a hidden banner above a splitter holding a fixed sidebar list and a
 * central label, plus File and View menus whose actions write to the model or emit AppEvents
 * signals. The constructor builds the menus before anything reads the action pointers, then
 * listens to the model's changed signal and refreshes only what the changed property affects.
 * Requests to open documents or the palette go through the AppEvents singleton, so the Ctrl+O
 * action and any other sender reach the same chooseDocuments or palette handler.
 */
#include "app/shell/WorkspaceWindow.h"

#include "app/AppModel.h"
#include "app/shell/AppEvents.h"
#include "app/shell/QuickExtractController.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPalette>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace velbro {
namespace {

// How long the banner shows the model's message before clearing it.
constexpr int kBannerMs = 4000;

}  // namespace

// On macOS Qt reads CTRL as Command and META as Control, so each case matches its enumerator's
// name there; on other desktops CTRL is the Control key.
QKeySequence quickExtractKeys(QuickExtractShortcut shortcut) {
  switch (shortcut) {
    case QuickExtractShortcut::optionCommandE:
      return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E);
    case QuickExtractShortcut::controlOptionE:
      return QKeySequence(Qt::META | Qt::ALT | Qt::Key_E);
    case QuickExtractShortcut::commandShiftE:
      return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
  }
  // A value outside the enumerators falls out of the switch and gets an empty sequence, which
  // leaves the action with no shortcut.
  return {};
}

// Starts from the application palette, which the system appearance keeps; light swaps in the
// style's standard palette, and dark builds one from a button and a window colour with white text.
void applyAppearance(QWidget& window, Appearance appearance) {
  QPalette palette = QApplication::palette();
  if (appearance == Appearance::light) palette = QApplication::style()->standardPalette();
  if (appearance == Appearance::dark) {
    palette = QPalette(QColor(0x2b, 0x2b, 0x2e), QColor(0x1e, 0x1e, 0x20));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
  }
  window.setPalette(palette);
}

WorkspaceWindow::WorkspaceWindow(AppModel& model, QuickExtractController& quick, QWidget* parent)
    : QMainWindow(parent), model_(model), quick_(quick) {
  setObjectName("workspace");
  setWindowTitle("Velbro");
  setMinimumSize(860, 600);
  resize(1360, 840);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  banner_ = new QLabel(central);
  banner_->setObjectName("messageBanner");
  banner_->setWordWrap(true);
  banner_->hide();
  layout->addWidget(banner_);
  auto* split = new QSplitter(Qt::Horizontal, central);
  auto* sidebar = new QListWidget(split);
  sidebar->addItems({"All Documents", "Needs Review", "History", "Data Tables", "Templates"});
  content_ = new QLabel(split);
  content_->setAlignment(Qt::AlignCenter);
  content_->setWordWrap(true);
  split->addWidget(sidebar);
  split->addWidget(content_);
  split->setSizes({220, 1140});
  layout->addWidget(split, 1);
  setCentralWidget(central);

  // The action pointers start null, so the menus must exist before updateEnablement and
  // updateQuickShortcut read them.
  buildMenus();
  updateEnablement();
  updateContent();
  applyAppearance(*this, model_.appearance());

  connect(&model_, &AppModel::changed, this, [this](AppModel::Property property) {
    switch (property) {
      case AppModel::Property::entries:
        updateEnablement();
        updateContent();
        break;
      case AppModel::Property::quickShortcut:
        updateQuickShortcut();
        break;
      case AppModel::Property::appearance:
        applyAppearance(*this, model_.appearance());
        break;
      case AppModel::Property::lastMessage:
        banner_->setVisible(model_.lastMessage().has_value());
        banner_->setText(QString::fromStdString(model_.lastMessage().value_or("")));
        // The banner alone clears the message, a while after it appeared.
        if (model_.lastMessage()) {
          // The timer clears only the message it was started for: if message A appears at 0 s and
          // B at 3 s, A's timer at 4 s finds B and leaves it, and B's timer clears it at 7 s.
          QTimer::singleShot(kBannerMs, this, [this, shown = model_.lastMessage()] {
            if (model_.lastMessage() == shown) model_.setLastMessage(std::nullopt);
          });
        }
        break;
      default:
        break;
    }
  });
  // Reruns updateContent once the model has started, so a start-up error replaces the library
  // count.
  connect(&model_, &AppModel::started, this, &WorkspaceWindow::updateContent);
  connect(&AppEvents::instance(), &AppEvents::openDocumentsRequested, this, &WorkspaceWindow::chooseDocuments);
  connect(&AppEvents::instance(), &AppEvents::showPaletteRequested, this,
          [this] { model_.setShowCommandPalette(true); });
}

void WorkspaceWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  // Emits instead of calling chooseDocuments directly, so this shortcut and other senders all
  // reach the dialog through the one connection made in the constructor.
  addDocuments_ = file->addAction("Add Documents…", QKeySequence(Qt::CTRL | Qt::Key_O), this,
                                  [] { Q_EMIT AppEvents::instance().openDocumentsRequested(); });
  quickExtract_ = file->addAction("Quick Extract", this, [this] { quick_.show(); });
  updateQuickShortcut();
  file->addSeparator();
  sendToAccountant_ = file->addAction("Send to Accountant…", this, [this] { model_.setShowingAccountantPackage(true); });

  QMenu* view = menuBar()->addMenu("&View");
  palette_ = view->addAction("Search or Command…", QKeySequence(Qt::CTRL | Qt::Key_K), this,
                             [] { Q_EMIT AppEvents::instance().showPaletteRequested(); });
  view->addSeparator();
  // Leaves review and, if the sidebar shows data tables, resets it to a default SidebarItem so the
  // documents view has a documents sidebar.
  documents_ = view->addAction("Documents", QKeySequence(Qt::CTRL | Qt::Key_1), this, [this] {
    model_.setViewMode(ViewMode::documents);
    model_.setReviewingDocument(false);
    if (model_.sidebar().kind == SidebarItem::Kind::dataTables) model_.setSidebar(SidebarItem{});
  });
  data_ = view->addAction("Data", QKeySequence(Qt::CTRL | Qt::Key_2), this, [this] {
    model_.setSidebar(SidebarItem{SidebarItem::Kind::dataTables});
    model_.setViewMode(ViewMode::data);
  });
  review_ = view->addAction("Review Uncertain Fields", QKeySequence(Qt::CTRL | Qt::Key_R), this,
                            [this] { model_.reviewNext(std::nullopt); });
}

// Reruns on every entries change: sending needs at least one entry, and review needs at least one
// entry waiting for review.
void WorkspaceWindow::updateEnablement() {
  sendToAccountant_->setEnabled(!model_.entries().empty());
  review_->setEnabled(!model_.needsReviewEntries().empty());
}

void WorkspaceWindow::updateQuickShortcut() { quickExtract_->setShortcut(quickExtractKeys(model_.quickShortcut())); }

// A start-up error takes priority, and the count is not shown beside it.
void WorkspaceWindow::updateContent() {
  if (model_.startupError()) {
    content_->setText(QString::fromStdString(*model_.startupError()));
    return;
  }
  const auto count = model_.entries().size();
  content_->setText(count == 0 ? QString("Add documents to start your library.")
                               : QString("%1 documents in your library.").arg(count));
}

void WorkspaceWindow::chooseDocuments() {
  // A cancelled dialog returns an empty list, and the model is then not called at all.
  const QStringList chosen = QFileDialog::getOpenFileNames(this, "Add Documents");
  std::vector<std::filesystem::path> files;
  for (const auto& name : chosen) files.emplace_back(name.toStdString());
  if (!files.empty()) model_.add(files);
}

}  // namespace velbro
