// The virtual X server the X11 tests run on: Xvfb, started by this
// binary's main(), with openbox on it when openbox is installed.
#pragma once

#include <xcb/xcb.h>

namespace velbro::x11 {

// Xvfb and xdotool are installed and the server runs ($DISPLAY names it).
bool haveServer();
// openbox runs on the server.
bool haveWindowManager();

xcb_atom_t atomNamed(xcb_connection_t* c, const char* text);

}  // namespace velbro::x11
