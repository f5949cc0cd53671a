// HotKey: one system-wide key combination that runs an action on every
// press, in any application, until the HotKey is destroyed.
//
// On X11 it grabs the key on the root window for the modifier mask and its
// CapsLock and NumLock variants and watches the key presses through a
// native event filter; a key held down runs the action once. Elsewhere
// (offscreen, Wayland) there is no global-shortcut service: nothing is
// registered and refused() stays false.
//
// Threads: GUI thread only (construction, destruction and the action).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace velbro {

class HotKey {
 public:
  // keyCode is the E key's code (14) of the modifier mask's keyboard; the
  // mask uses the bits command 0x100, shift 0x200, option 0x800 and
  // control 0x1000, mapped to Ctrl, Shift, Alt and Super.
  HotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action);
  ~HotKey();
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  // True exactly when the grab is in place.
  bool registered() const;
  // True when a global-shortcut service exists and refused the grab
  // (another client holds the combination).
  bool refused() const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace velbro
