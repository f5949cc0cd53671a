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
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velbro {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return found;
}

xcb_connection_t* x11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

// The panel on every desktop of an X11 desktop, as the hot key can be
// pressed on any: left open on another one, it would take the press there
// and hide, unseen. Asked before each mapping, where a window manager reads
// it (it drops what it held of a window that was hidden; Qt keeps a state
// it does not set itself) ...
void stickBeforeMapping(QWidget& panel) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return;
  const auto window = static_cast<xcb_window_t>(panel.winId());
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 64), nullptr);
  bool present = false;
  if (reply) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
    present = std::find(atoms, atoms + count, sticky) != atoms + count;
    std::free(reply);
  }
  if (!present) xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1, &sticky);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_DESKTOP"),
                      XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
  xcb_flush(connection);
}

// ... and again once mapped, for a manager that was still letting go of the
// panel's last showing when the state was written.
void stickAfterMapping(QWidget& panel) {
  xcb_connection_t* connection = x11Connection();
  if (!connection) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(panel.winId());
  event.type = atom(connection, "_NET_WM_DESKTOP");
  event.data.data32[0] = kAllDesktops;
  event.data.data32[1] = 1;  // from an application
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
}

}  // namespace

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
  // A panel the window manager minimised (its title bar may offer that)
  // comes back: it has no other way back, no entry in a task bar.
  if (panel_->isMinimized()) panel_->setWindowState(panel_->windowState() & ~Qt::WindowMinimized);
  const bool mapping = !panel_->isVisible();
  if (mapping) stickBeforeMapping(*panel_);
  panel_->show();
  if (mapping) stickAfterMapping(*panel_);
  panel_->raise();
  panel_->activateWindow();
  QMetaObject::invokeMethod(
      &AppEvents::instance(), [] { Q_EMIT AppEvents::instance().quickFocusRequested(); }, Qt::QueuedConnection);
}

void QuickExtractController::toggle() {
  if (panel_ && panel_->isVisible() && !panel_->isMinimized()) {
    panel_->hide();
    return;
  }
  show();
}

}  // namespace velbro
