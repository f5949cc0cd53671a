/*
 * Builds the workspace window's menus and keeps their commands in step with the model. The
 * constructor sizes the window to its screen and builds the menus. It then sets enablement, the
 * Quick Extract shortcut and the palette once, and redoes each when the model reports a change of
 * entries, quick shortcut or appearance. Menu commands either change the model directly or emit
 * application events. The window also turns the open-documents and show-palette events into
 * workspace requests by command name.
 */
#include "app/shell/MainWindow.h"

#include "app/model/AppModel.h"
#include "app/shell/AppEvents.h"
#include "app/shell/QuickExtractController.h"
#include "app/ui/Style.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMenuBar>
#include <QPalette>
#include <QStyle>

namespace velbro {
QKeySequence quickExtractKeys(QuickExtractShortcut shortcut) {
  switch (shortcut) {
    case QuickExtractShortcut::optionCommandE:
      return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E);
    case QuickExtractShortcut::controlOptionE:
      return QKeySequence(Qt::META | Qt::ALT | Qt::Key_E);
    case QuickExtractShortcut::commandShiftE:
      return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
  }
  // A value outside the three cases falls through to an empty sequence, which leaves the action
  // with no shortcut.
  return {};
}

void applyAppearance(QWidget& window, Appearance appearance) {
  // Any appearance other than light or dark keeps the application's palette, made readable; light
  // and dark replace it whole.
  QPalette palette = ui::readablePalette(QApplication::palette());
  if (appearance == Appearance::light) palette = ui::lightPalette();
  if (appearance == Appearance::dark) palette = ui::darkPalette();
  ui::setWindowPalette(window, palette);
}

// Both the window's own Quick Extract callback and the menu action hold the controller by
// reference, so it must outlive the window.
MainWindow::MainWindow(AppModel& model, QuickExtractController& quick, QWidget* parent)
    : WorkspaceWindow(model, Options{.quickExtract = [&quick] { quick.show(); },
                                     .openSettings = [] { Q_EMIT AppEvents::instance().openSettingsRequested(); }}),
      appModel_(model),
      quick_(quick) {
  // Passing the current flags keeps the window a top-level window; setParent with a parent alone
  // would reset them.
  if (parent) setParent(parent, windowFlags());
  setObjectName("workspace");
  fitToScreen();

  // buildMenus must come before updateEnablement and updateQuickShortcut, which use the action
  // pointers it sets.
  buildMenus();
  updateEnablement();
  applyAppearance(*this, appModel_.appearance());

  // Only entries, quickShortcut and appearance changes touch this window; every other property is
  // ignored.
  connect(&appModel_, &AppModel::changed, this, [this](AppModel::Property property) {
    switch (property) {
      case AppModel::Property::entries:
        updateEnablement();
        break;
      case AppModel::Property::quickShortcut:
        updateQuickShortcut();
        break;
      case AppModel::Property::appearance:
        applyAppearance(*this, appModel_.appearance());
        break;
      default:
        break;
    }
  });
  connect(&AppEvents::instance(), &AppEvents::openDocumentsRequested, this,
          [this] { request(QString::fromLatin1(kOpen)); });
  connect(&AppEvents::instance(), &AppEvents::showPaletteRequested, this,
          [this] { request(QString::fromLatin1(kShowPalette)); });
}

void MainWindow::fitToScreen() {
  // The ideal size where the screen has room, else the screen's available
  // area less room for the frame; the least size fits a 1366x768 screen
  // shown at a scale of 1.5 (910x512, less its panel and the title bar).
  const QSize ideal(1360, 840);
  const QSize least(720, 440);
  QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!where) {
    setMinimumSize(least);
    resize(ideal);
    return;
  }
  const QRect area = where->availableGeometry();
  // Example: a 1366x768 screen with 1366x728 available gives room 1342x680, so the window opens at
  // 1342x680 with minimum 720x440; expandedTo keeps room at least 1x1 on a tiny area.
  const QSize room = (area.size() - QSize(24, 48)).expandedTo(QSize(1, 1));
  setMinimumSize(least.boundedTo(room));
  resize(ideal.boundedTo(room));
  // Centring runs after resize so that rect() already has the new size.
  move(area.center() - rect().center());
}

void MainWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  addDocuments_ = file->addAction("Add Documents…", QKeySequence(Qt::CTRL | Qt::Key_O), this,
                                  [] { Q_EMIT AppEvents::instance().openDocumentsRequested(); });
  quickExtract_ = file->addAction("Quick Extract", this, [this] { quick_.show(); });
  updateQuickShortcut();
  file->addSeparator();
  sendToAccountant_ = file->addAction("Send to Accountant…", this, [this] { appModel_.setShowingAccountantPackage(true); });
  file->addSeparator();
  // Where Linux desktop applications keep their preferences.
  settings_ = file->addAction("Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma), this,
                              [] { Q_EMIT AppEvents::instance().openSettingsRequested(); });
  settings_->setMenuRole(QAction::PreferencesRole);
  file->addSeparator();
  // The workspace's own way out, needed where no tray holds the application.
  quit_ = file->addAction("Quit Velbro", QKeySequence(Qt::CTRL | Qt::Key_Q), qApp, &QApplication::quit);
  quit_->setMenuRole(QAction::QuitRole);

  QMenu* view = menuBar()->addMenu("&View");
  palette_ = view->addAction("Search or Command…", QKeySequence(Qt::CTRL | Qt::Key_K), this,
                             [] { Q_EMIT AppEvents::instance().showPaletteRequested(); });
  view->addSeparator();
  // Switching to documents also clears a data-tables sidebar selection back to a default
  // SidebarItem; other selections stay.
  documents_ = view->addAction("Documents", QKeySequence(Qt::CTRL | Qt::Key_1), this, [this] {
    appModel_.setViewMode(ViewMode::documents);
    appModel_.setReviewingDocument(false);
    if (appModel_.sidebar().kind == SidebarItem::Kind::dataTables) appModel_.setSidebar(SidebarItem{});
  });
  data_ = view->addAction("Data", QKeySequence(Qt::CTRL | Qt::Key_2), this, [this] {
    appModel_.setSidebar(SidebarItem{SidebarItem::Kind::dataTables});
    appModel_.setViewMode(ViewMode::data);
  });
  review_ = view->addAction("Review Uncertain Fields", QKeySequence(Qt::CTRL | Qt::Key_R), this,
                            [this] { appModel_.reviewNext(std::nullopt); });
}

void MainWindow::updateEnablement() {
  // Runs at construction and on each entries change; review is enabled only while at least one
  // field needs review.
  sendToAccountant_->setEnabled(!appModel_.entries().empty());
  review_->setEnabled(appModel_.needsReviewCount() > 0);
}

// Runs from buildMenus and on each quickShortcut change, so the menu shows the model's current
// choice.
void MainWindow::updateQuickShortcut() { quickExtract_->setShortcut(quickExtractKeys(appModel_.quickShortcut())); }

}  // namespace velbro
