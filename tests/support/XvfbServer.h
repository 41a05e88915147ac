#pragma once

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zid {
namespace test {

inline int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// An Xvfb of its own for a test: it picks a free display number itself and reports it on its
// standard output (-displayfd 1), so tests never guess numbers or wait for sockets to appear.
// Started with -noreset (else it resets, and moves the pointer, whenever its last client leaves)
// and without TCP. Stopped by pid when the object goes.
class XvfbServer {
 public:
  ~XvfbServer() { stop(); }

  // Starts the server and waits up to 10 s for its display number.
  bool start(int width = 1280, int height = 800) {
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string number = server_.start({"Xvfb", "-displayfd", "1", "-screen", "0", screen,
                                              "-noreset", "-nolisten", "tcp"})
                                   ? server_.waitForLine(10000)
                                   : "";
    if (number.empty()) {
      stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }

  void stop() { server_.stop(); }

  // The atom of |name| on connection |c|.
  static xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }

  // Paints the desktop (the root window) in one colour, 0xRRGGBB.
  bool setBackground(uint32_t rgb) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    bool ok = !xcb_connection_has_error(c);
    if (ok) {
      xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
      xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &rgb);
      xcb_clear_area(c, 0, root, 0, 0, 0, 0);
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
    return ok;
  }

  // Starts a window manager (openbox) and waits until it manages windows. Its check window
  // comes up before it is ready for them; the startup command it runs once it is marks a
  // root property instead.
  bool startWindowManager(ChildProcess* wm) {
    return wm->start({"openbox", "--sm-disable", "--startup",
                      "xprop -root -f _ZID_TEST_WM_READY 32c -set _ZID_TEST_WM_READY 1"},
                     clientOptions()) &&
           waitUntil(
               [](xcb_connection_t* c, xcb_window_t root) {
                 xcb_get_property_reply_t* p = xcb_get_property_reply(
                     c,
                     xcb_get_property(c, 0, root, atom(c, "_ZID_TEST_WM_READY"), XCB_ATOM_CARDINAL,
                                      0, 1),
                     nullptr);
                 bool up = p && xcb_get_property_value_length(p) == 4;
                 std::free(p);
                 return up;
               },
               10000);
  }

  // Starts a compositor (xcompmgr) and waits until it owns the compositor selection.
  bool startCompositor(ChildProcess* compositor) {
    return compositor->start({"xcompmgr"}, clientOptions()) &&
           waitUntil(
               [](xcb_connection_t* c, xcb_window_t) {
                 xcb_get_selection_owner_reply_t* o = xcb_get_selection_owner_reply(
                     c, xcb_get_selection_owner(c, atom(c, "_NET_WM_CM_S0")), nullptr);
                 bool up = o && o->owner != XCB_NONE;
                 std::free(o);
                 return up;
               },
               10000, "_NET_WM_CM_S0");
  }

  // ":N"
  const std::string& display() const { return display_; }
  // The environment entry for programs that should use this server.
  std::string env() const { return "DISPLAY=" + display_; }

  // Waits up to |timeoutMs| until |ready| (asked with a connection of its own) holds,
  // looking again after every window creation or property change on the root window, and
  // every change of owner of the selection |watchSelection| when one is named: the way to
  // learn that a window manager or compositor started on this display has come up.
  bool waitUntil(const std::function<bool(xcb_connection_t*, xcb_window_t root)>& ready,
                 int timeoutMs, const std::string& watchSelection = "") {
    selection_ = watchSelection;
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return false;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    if (!selection_.empty()) {
      // Taking a selection shows on no window: XFixes reports it.
      std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
      xcb_xfixes_select_selection_input(c, root, atom(c, selection_),
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    }
    xcb_flush(c);
    int64_t deadline = monotonicMs() + timeoutMs;
    bool ok = ready(c, root);
    while (!ok && monotonicMs() < deadline) {
      pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, static_cast<int>(deadline - monotonicMs()));
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
      ok = ready(c, root);
    }
    xcb_disconnect(c);
    return ok;
  }

 private:
  // A program on this display, its standard output thrown away.
  ChildProcess::Options clientOptions() const {
    ChildProcess::Options options;
    options.env = {env()};
    options.out = ChildProcess::kNull;
    return options;
  }

  ChildProcess server_;
  std::string display_;
  std::string selection_;
};

}  // namespace test
}  // namespace zid
