#include "app/shell/QuickExtractController.h"

#include "app/model/AppModel.h"
#include "app/model/Messages.h"
#include "app/quick/QuickExtractView.h"
#include "app/quick/QuickRunner.h"
#include "app/shell/AppEvents.h"
#include "app/shell/MainWindow.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace velbro {

QuickExtractPanel::QuickExtractPanel(AppModel& model, ui::Platform platform, std::shared_ptr<QuickRunner> runner,
                                     std::function<void()> toggle, QWidget* parent)
    // A tool window with a title and a close button, never minimised or
    // maximised (where the window manager honours the hints).
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName("quickExtract");
  setWindowTitle("Quick Extract");
  ui::setWindowRole(*this, QAccessible::Dialog);
  setFixedSize(760, 480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QuickExtractView::Hooks hooks;
  hooks.toggle = std::move(toggle);
  view_ = new QuickExtractView(model, std::move(platform), std::move(runner), std::move(hooks), this);
  layout->addWidget(view_);
  setFocusProxy(view_);
  applyAppearance(*this, model.appearance());
  connect(&model, &AppModel::changed, this, [this, &model](AppModel::Property property) {
    if (property == AppModel::Property::appearance) applyAppearance(*this, model.appearance());
  });
  connect(&AppEvents::instance(), &AppEvents::quickFocusRequested, view_, &QuickExtractView::focusSearch);
}

void QuickExtractPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}

void QuickExtractPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (calledFrom_) ui::giveBackKeyboard(calledFrom_);
  calledFrom_ = nullptr;
}

QuickExtractController::QuickExtractController(AppModel* model, QObject* parent)
    : QuickExtractController(model, ui::Platform::system(), std::make_shared<QuickRunner>(), parent) {}

QuickExtractController::QuickExtractController(AppModel* model, ui::Platform platform,
                                               std::shared_ptr<QuickRunner> runner, QObject* parent)
    : QObject(parent), model_(model), platform_(std::move(platform)), runner_(std::move(runner)) {}

QuickExtractController::~QuickExtractController() { delete panel_; }

void QuickExtractController::installHotKey() {
  hotKey_.reset();  // the old grab goes before the new one is made
  const std::uint32_t mask =
      model_ ? modifierMask(model_->quickShortcut()) : modifierMask(QuickExtractShortcut::optionCommandE);
  QPointer<QuickExtractController> self(this);
  hotKey_ = std::make_unique<HotKey>(QuickExtractKeys::kKeyCodeE, mask, [self] {
    QMetaObject::invokeMethod(
        qApp, [self] { if (self) self->toggle(); }, Qt::QueuedConnection);
  });
  // Where no global-shortcut service exists there is nothing to choose
  // instead, so only a real refusal asks the user for another shortcut.
  if (hotKey_->refused() && model_) model_->setLastMessage(std::string(Messages::kShortcutUnavailable));
}

void QuickExtractController::show() {
  if (!model_) return;
  if (!panel_) {
    QPointer<QuickExtractController> self(this);
    panel_ = new QuickExtractPanel(*model_, platform_, runner_, [self] {
      if (self) self->toggle();
    });
    // The first document of the session should not wait for a worker to start.
    panel_->view().warmUp();
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    panel_->move(screen->availableGeometry().center() - panel_->rect().center());
  }
  if (QWidget* active = QApplication::activeWindow(); active && active != panel_) panel_->calledFrom(active);
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
  QMetaObject::invokeMethod(
      &AppEvents::instance(), [] { Q_EMIT AppEvents::instance().quickFocusRequested(); }, Qt::QueuedConnection);
}

void QuickExtractController::shutdown() {
  if (runner_) runner_->stop();
}

void QuickExtractController::toggle() {
  if (panel_ && panel_->isVisible()) {
    panel_->hide();
    return;
  }
  show();
}

}  // namespace velbro
