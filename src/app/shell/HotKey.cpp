/*
 * Makes the global hot key on X11 through xcb. The Impl constructor needs an X11 connection and
 * the E key code. It looks up the keyboard's key code for E and grabs it on the root window for
 * the mapped modifiers and each CapsLock and NumLock variant. Any failed grab undoes all of them
 * and marks the key as refused. Only when every grab succeeds does it install a native event
 * filter, which runs the action on a matching press and skips auto-repeat. Destruction removes the
 * filter and ungrabs. HotKey only reports the Impl's flags.
 */
#include "app/shell/HotKey.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace velbro {
namespace {

// X core modifier bits.
constexpr std::uint16_t kShiftMask = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t kLockMask = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t kControlMask = XCB_MOD_MASK_CONTROL;
constexpr std::uint16_t kAltMask = XCB_MOD_MASK_1;
constexpr std::uint16_t kNumLockMask = XCB_MOD_MASK_2;
constexpr std::uint16_t kSuperMask = XCB_MOD_MASK_4;
// CapsLock and NumLock are left out, so a press with Control and CapsLock on (Control|Lock)
// compares as Control alone.
constexpr std::uint16_t kMeaningful = kShiftMask | kControlMask | kAltMask | kSuperMask;

// A grab matches the exact modifier state, so CapsLock and NumLock each
// need a grab of their own or the combination dies while they are on.
constexpr std::array<std::uint16_t, 4> kLockVariants = {0, kLockMask, kNumLockMask, kLockMask | kNumLockMask};

constexpr std::uint32_t kKeyCodeE = 14;
constexpr xcb_keysym_t kKeysymE = 0x65;  // XK_e
constexpr std::uint8_t kBadAccess = 10;

// Mask bits other than these four are dropped; for example 0x100|0x200 maps to Control|Shift.
std::uint16_t xModifiers(std::uint32_t mask) {
  std::uint16_t mods = 0;
  if (mask & 0x100) mods |= kControlMask;  // command
  if (mask & 0x200) mods |= kShiftMask;
  if (mask & 0x800) mods |= kAltMask;  // option
  if (mask & 0x1000) mods |= kSuperMask;  // control
  return mods;
}

// Off the xcb platform, or without its native interface, this returns null and the constructor
// registers nothing.
xcb_connection_t* x11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

class HotKey::Impl : public QAbstractNativeEventFilter {
 public:
  Impl(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action)
      : action_(std::move(action)), mods_(xModifiers(modifiers)) {
    connection_ = x11Connection();
    // Any other keyCode registers nothing, and refused stays false.
    if (!connection_ || keyCode != kKeyCodeE) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // The key code comes from the current keyboard mapping for the keysym, not from the keyCode
    // argument; 0 means no key produces it.
    keycode_ = keycodeOf(kKeysymE);
    if (keycode_ == 0) return;

    std::vector<xcb_void_cookie_t> cookies;
    for (auto variant : kLockVariants) {
      // All four checked requests are sent before any is checked. Owner events are on, so key
      // events for this client's own windows still reach them.
      cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, static_cast<std::uint16_t>(mods_ | variant), keycode_,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool ok = true;
    for (auto cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        if (error->error_code == kBadAccess) refused_ = true;
        ok = false;
        std::free(error);
      }
    }
    if (!ok) {
      // Our variants that did succeed are dropped, so nothing half-works.
      ungrab();
      refused_ = true;
      return;
    }
    registered_ = true;
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  ~Impl() override {
    if (!registered_) return;
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
    ungrab();
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client; masking it lets those count as key
    // events too.
    const auto type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (key->detail != keycode_) return false;
    // Releases are never consumed; their time stamp is kept for the repeat check below.
    if (type == XCB_KEY_RELEASE) {
      down_ = false;
      lastRelease_ = key->time;
      return false;
    }
    // A press with different modifiers is passed on to the focused application unhandled.
    if ((key->state & kMeaningful) != mods_) return false;
    // Auto-repeat sends more presses while the key is held, either alone
    // (detectable repeat) or after a release with the same time stamp.
    const bool repeat = down_ || key->time == lastRelease_;
    down_ = true;
    if (!repeat && action_) action_();
    // A matching press is consumed even when it is a repeat, so held keys never leak through.
    return true;
  }

  bool registered_ = false;
  bool refused_ = false;

 private:
  // Returns the first key code for the keysym, or 0 when there is none or the symbol table cannot
  // be allocated.
  xcb_keycode_t keycodeOf(xcb_keysym_t keysym) const {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    if (!symbols) return 0;
    xcb_keycode_t result = 0;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
      result = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
      std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    return result;
  }

  // All four variants are released whichever ones succeeded. The flush sends the requests at once,
  // since no reply is awaited.
  void ungrab() {
    for (auto variant : kLockVariants) {
      xcb_ungrab_key(connection_, keycode_, root_, static_cast<std::uint16_t>(mods_ | variant));
    }
    xcb_flush(connection_);
  }

  std::function<void()> action_;
  std::uint16_t mods_ = 0;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_keycode_t keycode_ = 0;
  bool down_ = false;
  xcb_timestamp_t lastRelease_ = 0;
};

HotKey::HotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action)
    : impl_(std::make_unique<Impl>(keyCode, modifiers, std::move(action))) {}

HotKey::~HotKey() = default;

bool HotKey::registered() const { return impl_->registered_; }
bool HotKey::refused() const { return impl_->refused_; }

}  // namespace velbro
