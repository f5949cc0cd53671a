#include "app/shell/QuickExtractController.h"

#include "app/AppModel.h"
#include "app/Messages.h"
#include "app/shell/AppEvents.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace velbro {

QuickExtractPanel::QuickExtractPanel(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("quickExtract");
  setWindowTitle("Quick Extract");
  resize(760, 480);
  auto* layout = new QVBoxLayout(this);
  auto* search = new QLineEdit(this);
  search->setObjectName("quickSearch");
  search->setPlaceholderText("Drop a document or search your library");
  layout->addWidget(search);
  layout->addStretch(1);
  connect(&AppEvents::instance(), &AppEvents::quickFocusRequested, search,
          [search] { search->setFocus(Qt::OtherFocusReason); });
}

void QuickExtractPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}

QuickExtractController::QuickExtractController(AppModel* model, QObject* parent) : QObject(parent), model_(model) {}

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
  if (!panel_) panel_ = new QuickExtractPanel();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    panel_->move(screen->availableGeometry().center() - panel_->rect().center());
  }
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
  QMetaObject::invokeMethod(
      &AppEvents::instance(), [] { Q_EMIT AppEvents::instance().quickFocusRequested(); }, Qt::QueuedConnection);
}

void QuickExtractController::toggle() {
  if (panel_ && panel_->isVisible()) {
    panel_->hide();
    return;
  }
  show();
}

}  // namespace velbro
