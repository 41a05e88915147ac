#include "platform/x11/X11Activation.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zid {
namespace {

constexpr char kPrefix[] = "x11 ";
// _NET_ACTIVE_WINDOW's source indication: a pager, i.e. the user asked for it.
constexpr uint32_t kSourcePager = 2;

struct Connection {
  explicit Connection(const std::string& display, int* screen)
      : c(xcb_connect(display.c_str(), screen)) {}
  ~Connection() { xcb_disconnect(c); }
  xcb_connection_t* c;
};

xcb_atom_t atomOf(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

// The value of a 32-bit property of |window|, as many items as it has (at most |count|).
std::string property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                       uint32_t count) {
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, count), nullptr);
  std::string value;
  if (r && r->format == 32) {
    value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                 static_cast<size_t>(xcb_get_property_value_length(r)));
  }
  std::free(r);
  return value;
}

// Whether a window manager runs that takes _NET_ACTIVE_WINDOW: its check window points to
// itself (a stale one from a manager that has gone does not) and it lists the message.
bool managerActivates(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t checkAtom = atomOf(c, "_NET_SUPPORTING_WM_CHECK");
  const std::string check = property32(c, root, checkAtom, XCB_ATOM_WINDOW, 1);
  if (check.size() != 4) return false;
  xcb_window_t wm;
  std::memcpy(&wm, check.data(), 4);
  if (property32(c, wm, checkAtom, XCB_ATOM_WINDOW, 1) != check) return false;
  const std::string supported =
      property32(c, root, atomOf(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
  const xcb_atom_t active = atomOf(c, "_NET_ACTIVE_WINDOW");
  for (size_t at = 0; at + 4 <= supported.size(); at += 4) {
    xcb_atom_t atom;
    std::memcpy(&atom, supported.data() + at, 4);
    if (atom == active) return true;
  }
  return false;
}

}  // namespace

std::string X11Activation::nameOf(xcb_window_t window, const std::string& display) {
  return kPrefix + std::to_string(window) + " " + display;
}

bool X11Activation::activate(const std::string& name) {
  if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
  const size_t space = name.find(' ', sizeof kPrefix - 1);
  if (space == std::string::npos || space + 1 >= name.size()) return false;
  char* end = nullptr;
  const unsigned long id = std::strtoul(name.c_str() + sizeof kPrefix - 1, &end, 10);
  if (end != name.c_str() + space || id == 0 || id > 0xFFFFFFFFul) return false;
  const xcb_window_t window = static_cast<xcb_window_t>(id);

  int screenNumber = 0;
  Connection conn(name.substr(space + 1), &screenNumber);
  xcb_connection_t* c = conn.c;
  if (xcb_connection_has_error(c)) return false;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return false;
  const xcb_window_t root = it.data->root;
  // The window must still be there (the holder of the lock may be on its way out).
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  if (!attributes) return false;
  std::free(attributes);

  if (managerActivates(c, root)) {
    // The manager restores a minimised window, moves it to the current desktop and raises it.
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = atomOf(c, "_NET_ACTIVE_WINDOW");
    e.data.data32[0] = kSourcePager;
    e.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
  } else {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_map_window(c, window);
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  }
  // A round trip: everything sent is handled before the connection goes.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return true;
}

}  // namespace zid
