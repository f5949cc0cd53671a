#include "app/shell/SettingsWindow.h"

#include "app/model/AppModel.h"
#include "app/shell/GeneralSettings.h"
#include "app/shell/MainWindow.h"
#include "app/shell/PrivacySettings.h"
#include "app/ui/Accessibility.h"
#include "app/ui/FocusRing.h"
#include "app/ui/Icons.h"
#include "app/ui/ScrollPage.h"
#include "app/pages/FlowSettings.h"

#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velbro {
namespace {

struct Tab {
  const char* tag;
  const char* label;
  const char* symbol;
};
// Do not change the tags: they are stored under "settingsTab".
constexpr Tab kTabs[] = {
    {"general", "General", "gearshape"},
    {"flows", "Flows", "folder.badge.gearshape"},
    {"privacy", "Privacy", "lock"},
};

constexpr int kWidth = 580;
constexpr int kHeight = 460;

// A tab's content, scrolled when it is taller than the fixed window.
QWidget* scrolled(QWidget* content) {
  auto* page = new ui::ScrollPage;
  page->setContent(content);
  // The form's controls take the keys; the page would be a tab stop without
  // a name or a look of its own.
  page->setFocusPolicy(Qt::NoFocus);
  return page;
}

}  // namespace

SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent) : SettingsWindow(model, Options{}, parent) {}

SettingsWindow::SettingsWindow(AppModel& model, Options options, QWidget* parent)
    : QWidget(parent, Qt::Window),
      model_(model),
      platform_(std::move(options.platform)),
      settings_(options.settingsFile.isEmpty() ? AppSettings() : AppSettings(options.settingsFile)) {
  setObjectName(QStringLiteral("Settings"));
  setWindowTitle(QStringLiteral("Settings"));
  // Announced as a new window, not a bare pane.
  ui::setWindowRole(*this, QAccessible::Dialog);
  // As Linux preference windows close.
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
  }
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);
  ui::showFocusRing(*tabs_->tabBar());

  general_ = new GeneralSettings(model_, platform_.loginItem);
  flows_ = new FlowSettings(model_, platform_);  // scrolls by itself
  flows_->setFocusPolicy(Qt::NoFocus);
  privacy_ = new PrivacySettings(model_, platform_.desktop);
  QWidget* pages[] = {scrolled(general_), flows_, scrolled(privacy_)};
  for (std::size_t i = 0; i < std::size(kTabs); ++i) {
    tabs_->addTab(pages[i], ui::icon(kTabs[i].symbol), QString::fromLatin1(kTabs[i].label));
  }

  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (isVisible()) fitTab();
    if (showingStored_ || index < 0 || index >= static_cast<int>(std::size(kTabs))) return;
    settings_.setSettingsTab(kTabs[index].tag);
  });
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property property) {
    if (property == AppModel::Property::appearance) applyAppearance(*this, model_.appearance());
  });
  applyAppearance(*this, model_.appearance());
  showStoredTab();
}

QString SettingsWindow::currentTab() const {
  const int index = tabs_->currentIndex();
  if (index < 0 || index >= static_cast<int>(std::size(kTabs))) return {};
  return QString::fromLatin1(kTabs[index].tag);
}

void SettingsWindow::showStoredTab() {
  const std::string stored = settings_.settingsTab();
  int index = 0;
  for (std::size_t i = 0; i < std::size(kTabs); ++i) {
    if (stored == kTabs[i].tag) index = static_cast<int>(i);
  }
  showingStored_ = true;
  tabs_->setCurrentIndex(index);
  showingStored_ = false;
}

void SettingsWindow::open(const QWidget* over) {
  showStoredTab();
  show();
  fitTab();
  place(over);
  raise();
  activateWindow();
}

// The window is as high as the shown tab needs: every General and Privacy
// section shows without scrolling, growing the window by what the sections
// need at its width as far as the screen allows, and a tab that needs less
// (Flows scrolls its list) has the usual height, not the last tab's.
void SettingsWindow::fitTab() {
  setFixedHeight(kHeight);
  layout()->activate();
  const QWidget* page = tabs_->currentWidget();
  QWidget* form = page == tabs_->widget(0) ? static_cast<QWidget*>(general_)
                  : page == tabs_->widget(2) ? static_cast<QWidget*>(privacy_)
                                             : nullptr;
  QLayout* content = form ? form->layout() : nullptr;
  if (!page || !content) return;
  int needed = content->totalMinimumSize().height();
  if (content->hasHeightForWidth()) needed = std::max(needed, content->totalHeightForWidth(page->width()));
  const int room = page->height();
  const QScreen* where = screen();
  const int most = where ? where->availableGeometry().height() - 40 : kHeight;
  if (needed > room) setFixedHeight(std::max(kHeight, std::min(kHeight + needed - room, most)));
}

void SettingsWindow::place(const QWidget* over) {
  const QScreen* where = over && over->isVisible() ? over->screen() : screen();
  if (!where) return;
  const QRect screenArea = where->availableGeometry();
  const QRect centre = over && over->isVisible() ? over->frameGeometry() : screenArea;
  QRect frame = frameGeometry();
  frame.moveCenter(centre.center());
  // Wholly on the screen, its top left first when it cannot fit at all.
  frame.moveRight(std::min(frame.right(), screenArea.right()));
  frame.moveBottom(std::min(frame.bottom(), screenArea.bottom()));
  frame.moveLeft(std::max(frame.left(), screenArea.left()));
  frame.moveTop(std::max(frame.top(), screenArea.top()));
  move(frame.topLeft());
}

}  // namespace velbro
