#pragma once

#include <xcb/xcb.h>

#include <string>

namespace zid {

// Bringing a window of another process to the front, as a second start of the program does
// with the first one's window: through the window manager (_NET_ACTIVE_WINDOW, sent as a
// pager would, which window managers honour without their focus-stealing rules), or, without
// one, by mapping and raising the window ourselves.
class X11Activation {
 public:
  // "x11 <window id> <display>": what X11Window::activationName gives.
  static std::string nameOf(xcb_window_t window, const std::string& display);
  // Activates the window |name| names on its display. False for a name of another form, a
  // display that cannot be opened or a window that no longer exists.
  static bool activate(const std::string& name);
};

}  // namespace zid
