/*
 * Connects to an X server through xcb, checks that it has a 32-bit ARGB visual, and then turns its
 * native events into calls on the X11Window objects. init() runs the setup steps in order:
 * connection, screen, visual, atoms, SHAPE, cursors, keyboard mapping and compositor watching.
 * watchCompositor() needs the compositor atom, so internAtoms() must come first. pumpEvents()
 * drains the queue through nextEvent(), and handle() sorts each event by type into a family
 * handler that finds the target window by id. Events that carry a timestamp keep lastTime_
 * current, and lookahead_ holds at most one event read ahead by the key-release check.
 */
#include "platform/x11/X11System.h"

#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x11/X11Window.h"

namespace zid {

namespace {

// Owns the reply structs that xcb allocates with malloc, so they are released with free rather
// than delete.
template <typename T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// The 0x7F mask drops the bit that marks an event sent with SendEvent. A press with the same
// keycode and the same server time as the release is the second half of an auto-repeat pair.
bool isRepeatPress(const xcb_generic_event_t* next, const xcb_key_release_event_t* release) {
  if (!next || (next->response_type & 0x7F) != XCB_KEY_PRESS) return false;
  auto* press = reinterpret_cast<const xcb_key_press_event_t*>(next);
  return press->detail == release->detail && press->time == release->time;
}

}  // namespace

// If init() fails, the unique_ptr destroys the half-set-up system, and its destructor disconnects.
// |error| is written only when the caller passed one.
std::unique_ptr<WindowSystem> X11System::open(const char* display, std::string* error) {
  std::unique_ptr<X11System> system(new X11System);
  std::string why;
  if (!system->init(display, &why)) {
    if (error) *error = why;
    return nullptr;
  }
  return system;
}

bool X11System::init(const char* display, std::string* error) {
  conn_ = xcb_connect(display, &screenNumber_);
  // Records the name that was actually used (the argument, else $DISPLAY), or an empty string when
  // neither is set.
  const char* opened = display ? display : getenv("DISPLAY");
  displayName_ = opened ? opened : "";
  // Checked before anything reads the setup, which a failed connection does not provide.
  if (xcb_connection_has_error(conn_)) {
    const char* name = display ? display : getenv("DISPLAY");
    *error = std::string("cannot open display \"") + (name ? name : "") + "\"";
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  // Steps the iterator to the chosen screen. If the setup lists fewer screens, the loop stops
  // early.
  for (int i = 0; i < screenNumber_ && it.rem; ++i) xcb_screen_next(&it);
  screen_ = it.data;
  if (!screen_ || !findArgbVisual()) {
    *error = "the display offers no 32-bit ARGB visual";
    return false;
  }
  internAtoms();
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(conn_, &xcb_shape_id);
  hasShape_ = shape && shape->present;
  // Without a cursor context, cursor() returns 0 for every kind.
  if (xcb_cursor_context_new(conn_, screen_, &cursorContext_) < 0) cursorContext_ = nullptr;
  loadKeyboard();
  // Must follow internAtoms(), because it selects on and asks for atoms_.compositorSelection.
  watchCompositor();
  // Property changes on the root carry the server time for requests made outside events.
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // Root PropertyNotify events reach handleServerNotice(), which takes their time into lastTime_.
  xcb_change_window_attributes(conn_, screen_->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(conn_);
  return true;
}

// Frees the read-ahead event, then the lazily loaded cursors and the context, all before the
// connection they belong to is closed.
X11System::~X11System() {
  std::free(lookahead_);
  if (conn_) {
    for (xcb_cursor_t c : cursors_) {
      if (c) xcb_free_cursor(conn_, c);
    }
    if (cursorContext_) xcb_cursor_context_free(cursorContext_);
    xcb_disconnect(conn_);
  }
}

// Walks RENDER's depth-32 visuals for this screen and keeps the first one whose format has the
// alpha layout and that the core setup also lists as TrueColor. visual_ is set only on success.
bool X11System::findArgbVisual() {
  // A TrueColor visual of depth 32 whose RENDER format is direct with an 8-bit alpha at
  // bit 24: what compositors read as premultiplied ARGB.
  Reply<xcb_render_query_pict_formats_reply_t> formats(
      xcb_render_query_pict_formats_reply(conn_, xcb_render_query_pict_formats(conn_), nullptr));
  if (!formats) return false;
  // Finds |id| in the format list and tests its layout. An id that is not listed counts as
  // unusable.
  auto alphaFormat = [&](xcb_render_pictformat_t id) {
    xcb_render_pictforminfo_iterator_t f =
        xcb_render_query_pict_formats_formats_iterator(formats.get());
    for (; f.rem; xcb_render_pictforminfo_next(&f)) {
      if (f.data->id == id) {
        return f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == 32 &&
               f.data->direct.alpha_mask == 0xFF && f.data->direct.alpha_shift == 24;
      }
    }
    return false;
  };
  xcb_render_pictscreen_iterator_t s =
      xcb_render_query_pict_formats_screens_iterator(formats.get());
  for (int i = 0; i < screenNumber_ && s.rem; ++i) xcb_render_pictscreen_next(&s);
  // RENDER reports fewer screens than screenNumber_, so there is no list to search.
  if (!s.rem) return false;
  for (xcb_render_pictdepth_iterator_t d = xcb_render_pictscreen_depths_iterator(s.data); d.rem;
       xcb_render_pictdepth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (xcb_render_pictvisual_iterator_t v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
         xcb_render_pictvisual_next(&v)) {
      if (!alphaFormat(v.data->format)) continue;
      for (xcb_depth_iterator_t sd = xcb_screen_allowed_depths_iterator(screen_); sd.rem;
           xcb_depth_next(&sd)) {
        for (xcb_visualtype_iterator_t vt = xcb_depth_visuals_iterator(sd.data); vt.rem;
             xcb_visualtype_next(&vt)) {
          if (vt.data->visual_id == v.data->visual &&
              vt.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
            visual_ = vt.data->visual_id;
            return true;
          }
        }
      }
    }
  }
  return false;
}

void X11System::internAtoms() {
  // The string must live until the requests are sent, because names[] keeps only its c_str()
  // pointer.
  std::string cm = "_NET_WM_CM_S" + std::to_string(screenNumber_);
  struct Name {
    xcb_atom_t* atom;
    const char* name;
  } names[] = {
      {&atoms_.wmProtocols, "WM_PROTOCOLS"},
      {&atoms_.wmDeleteWindow, "WM_DELETE_WINDOW"},
      {&atoms_.wmChangeState, "WM_CHANGE_STATE"},
      {&atoms_.utf8String, "UTF8_STRING"},
      {&atoms_.netWmName, "_NET_WM_NAME"},
      {&atoms_.netWmWindowType, "_NET_WM_WINDOW_TYPE"},
      {&atoms_.netWmWindowTypeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
      {&atoms_.netWmWindowTypeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
      {&atoms_.netWmPid, "_NET_WM_PID"},
      {&atoms_.netWmMoveResize, "_NET_WM_MOVERESIZE"},
      {&atoms_.netSupported, "_NET_SUPPORTED"},
      {&atoms_.netSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
      {&atoms_.netWorkArea, "_NET_WORKAREA"},
      {&atoms_.netCurrentDesktop, "_NET_CURRENT_DESKTOP"},
      {&atoms_.motifWmHints, "_MOTIF_WM_HINTS"},
      {&atoms_.compositorSelection, cm.c_str()},
  };
  // All requests first, then all replies: one round trip.
  std::vector<xcb_intern_atom_cookie_t> cookies;
  // Cookies are pushed in the order of names[], so cookies[i] pairs with names[i] in the reply
  // loop. only_if_exists = 0 creates any atom the server lacks.
  for (const Name& n : names) {
    cookies.push_back(
        xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(n.name)), n.name));
  }
  for (size_t i = 0; i < cookies.size(); ++i) {
    // A failed reply leaves that atom as XCB_ATOM_NONE, so later property requests with it fail on
    // the server rather than here.
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn_, cookies[i], nullptr));
    *names[i].atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  }
}

void X11System::loadKeyboard() {
  const xcb_setup_t* setup = xcb_get_setup(conn_);
  // The server's full keycode range, e.g. min 8 and max 255 give 248 keycodes.
  uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  Reply<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(
      conn_, xcb_get_keyboard_mapping(conn_, setup->min_keycode, count), nullptr));
  // On failure the previous mapping stays in use. This is also called again on every keyboard
  // MappingNotify.
  if (!r) return;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
  int n = xcb_get_keyboard_mapping_keysyms_length(r.get());
  keyboard_.setMapping(setup->min_keycode, r->keysyms_per_keycode,
                       std::vector<uint32_t>(syms, syms + n));
}

void X11System::watchCompositor() {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_xfixes_id);
  // Without XFixes, xfixesFirstEvent_ stays 0 and compositorRunning() falls back to polling.
  if (!ext || !ext->present) return;
  // XFixes answers nothing before the client has told its version.
  Reply<xcb_xfixes_query_version_reply_t> v(xcb_xfixes_query_version_reply(
      conn_, xcb_xfixes_query_version(conn_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
      nullptr));
  if (!v) return;
  xfixesFirstEvent_ = ext->first_event;
  xcb_xfixes_select_selection_input(conn_, screen_->root, atoms_.compositorSelection,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  // Asked after the selection input is selected, so an owner change after this reply still arrives
  // as an event.
  compositor_ = askCompositorOwner();
}

bool X11System::askCompositorOwner() {
  Reply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(
      conn_, xcb_get_selection_owner(conn_, atoms_.compositorSelection), nullptr));
  // A failed reply counts as no compositor.
  return r && r->owner != XCB_NONE;
}

bool X11System::compositorRunning() {
  // With XFixes the flag is kept current by selection events in handleServerNotice().
  if (xfixesFirstEvent_) return compositor_;
  uint64_t now = MessageQueue::nowMs();
  // A zero stamp forces the first query. After that, e.g. checked at 5000 ms, calls at 5400 reuse
  // the flag and a call at 6000 asks again.
  if (compositorCheckedAt_ == 0 || now - compositorCheckedAt_ >= 1000) {
    compositor_ = askCompositorOwner();
    compositorCheckedAt_ = now;
  }
  return compositor_;
}

bool X11System::windowManagerMoves() {
  // Reads one WINDOW value of _NET_SUPPORTING_WM_CHECK from |w|. It returns XCB_NONE when the
  // property is absent or shorter than one 32-bit value.
  auto windowProperty = [&](xcb_window_t w) -> xcb_window_t {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, atoms_.netSupportingWmCheck, XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!r || xcb_get_property_value_length(r.get()) < 4) return XCB_NONE;
    return *static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
  };
  // A stale check window from a window manager that has gone does not point to itself.
  xcb_window_t check = windowProperty(screen_->root);
  if (check == XCB_NONE || windowProperty(check) != check) return false;
  // Each call costs three round trips. The length of 1024 is in 32-bit units, so at most 1024
  // supported atoms are searched.
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      conn_, xcb_get_property(conn_, 0, screen_->root, atoms_.netSupported, XCB_ATOM_ATOM, 0, 1024),
      nullptr));
  if (!r) return false;
  const xcb_atom_t* supported = static_cast<xcb_atom_t*>(xcb_get_property_value(r.get()));
  int n = xcb_get_property_value_length(r.get()) / 4;
  for (int i = 0; i < n; ++i) {
    if (supported[i] == atoms_.netWmMoveResize) return true;
  }
  return false;
}

Rect X11System::workArea() {
  Rect screen{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
  // Reads up to |count| 32-bit CARDINALs of a root property. The vector is empty when the property
  // is absent or has another format.
  auto cardinals = [&](xcb_atom_t name, uint32_t count) {
    std::vector<uint32_t> values;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, screen_->root, name, XCB_ATOM_CARDINAL, 0, count),
        nullptr));
    if (r && r->format == 32) {
      const uint32_t* v = static_cast<uint32_t*>(xcb_get_property_value(r.get()));
      values.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
    }
    return values;
  };
  std::vector<uint32_t> desktop = cardinals(atoms_.netCurrentDesktop, 1);
  // With no _NET_CURRENT_DESKTOP the first desktop is used.
  size_t index = desktop.empty() ? 0 : desktop[0];
  std::vector<uint32_t> area = cardinals(atoms_.netWorkArea, 1024);
  // _NET_WORKAREA holds x, y, width and height per desktop. Desktop 1, for example, needs at least
  // 8 values and uses area[4..7]. A shorter list falls back to the whole screen.
  if (area.size() < index * 4 + 4) return screen;
  Rect r{static_cast<int>(area[index * 4]), static_cast<int>(area[index * 4 + 1]), 0, 0};
  r.right = r.left + static_cast<int>(area[index * 4 + 2]);
  r.bottom = r.top + static_cast<int>(area[index * 4 + 3]);
  // An empty work area also falls back to the whole screen.
  return r.empty() ? screen : r;
}

xcb_cursor_t X11System::cursor(CursorKind kind) {
  // Indexed by the CursorKind value, so this order must match the enum and the size of cursors_.
  static const char* const kNames[] = {"left_ptr", "hand2", "xterm", "watch"};
  int i = static_cast<int>(kind);
  // Loaded on first use and cached. A kind that failed to load is tried again on the next call.
  if (!cursors_[i] && cursorContext_) {
    cursors_[i] = xcb_cursor_load_cursor(cursorContext_, kNames[i]);
  }
  return cursors_[i];
}

std::unique_ptr<NativeWindow> X11System::createWindow(const WindowParams& params,
                                                      WindowHandler* handler) {
  std::unique_ptr<X11Window> window(new X11Window(*this, params, handler));
  // On failure the unique_ptr destroys the window, which has already cleaned up after itself.
  if (!window->create(params)) return nullptr;
  return window;
}

X11Window* X11System::windowFor(xcb_window_t id) const {
  // A linear search over the open windows. Ids that are not ours, such as the root, give null and
  // their events are dropped.
  for (NativeWindow* w : windows()) {
    auto* x = static_cast<X11Window*>(w);
    if (x->id() == id) return x;
  }
  return nullptr;
}

xcb_generic_event_t* X11System::nextEvent() {
  // An event read ahead by handleKey() is returned before any newer one, so nothing is lost or
  // reordered.
  if (lookahead_) {
    xcb_generic_event_t* e = lookahead_;
    lookahead_ = nullptr;
    return e;
  }
  return xcb_poll_for_event(conn_);
}

void X11System::pumpEvents() {
  // Sends any queued requests before reading, so replies and events that depend on them can come
  // back.
  xcb_flush(conn_);
  while (xcb_generic_event_t* e = nextEvent()) {
    handle(e);
    // Each event is freed after it is handled, including one that came from lookahead_.
    std::free(e);
  }
  // broken_ makes the message and the quit happen once. From then on connectionFd() returns -1.
  if (xcb_connection_has_error(conn_) && !broken_) {
    broken_ = true;
    std::fprintf(stderr, "window: the connection to the display broke\n");
    postQuit(1);
  }
}

void X11System::handleKey(X11Window* w, const xcb_key_press_event_t* e, bool press) {
  bool repeat = false;
  if (!press) {
    // The core protocol reports auto-repeat as a release and a press with one timestamp.
    lookahead_ = xcb_poll_for_event(conn_);
    if (isRepeatPress(lookahead_, e)) {
      std::free(lookahead_);
      lookahead_ = nullptr;
      // The release and its press become one repeated press, and the release is never reported.
      press = true;
      repeat = true;
    }
  }
  // The virtual key comes from the unmodified symbol, while the text comes from the symbol chosen
  // by the modifiers, and only on presses.
  uint32_t vk = X11Keyboard::virtualKey(keyboard_.baseKeysym(e->detail));
  std::u16string text;
  if (press) text = X11Keyboard::text(keyboard_.keysym(e->detail, e->state), e->state);
  // Updates the window's modifiers and root position before the key is delivered.
  w->onPointer(e->event_x, e->event_y, e->root_x, e->root_y, e->state);
  w->onKey(vk, press, repeat, text, e->time);
}

void X11System::handle(xcb_generic_event_t* event) {
  uint8_t type = event->response_type & 0x7F;
  switch (type) {
    // Response type 0 is an error packet, not an event.
    case 0:
      handleError(reinterpret_cast<xcb_generic_error_t*>(event));
      break;
    case XCB_EXPOSE:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
      handleWindowState(event);
      break;
    case XCB_MOTION_NOTIFY:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
      handlePointer(event);
      break;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
      handleCrossing(reinterpret_cast<xcb_enter_notify_event_t*>(event), type == XCB_ENTER_NOTIFY);
      break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
      // The time is recorded even when the key event is for a window that is not ours.
      lastTime_ = e->time;
      if (X11Window* w = windowFor(e->event)) handleKey(w, e, type == XCB_KEY_PRESS);
      break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT:
      handleFocus(reinterpret_cast<xcb_focus_in_event_t*>(event), type == XCB_FOCUS_IN);
      break;
    case XCB_CLIENT_MESSAGE:
      handleClientMessage(reinterpret_cast<xcb_client_message_event_t*>(event));
      break;
    default:
      handleServerNotice(event);
      break;
  }
}

void X11System::handleError(const xcb_generic_error_t* err) {
  // Only the first five errors are printed. The counter keeps running so later ones stay quiet.
  if (errorsReported_++ < 5) {
    std::fprintf(stderr, "window: X error %d (request %d.%d)\n", err->error_code, err->major_code,
                 err->minor_code);
  }
}

void X11System::handleWindowState(xcb_generic_event_t* event) {
  uint8_t type = event->response_type & 0x7F;
  // A set 0x80 bit marks a SendEvent event, such as a window manager's synthetic ConfigureNotify,
  // which gives root coordinates.
  bool synthetic = (event->response_type & 0x80) != 0;
  switch (type) {
    case XCB_EXPOSE: {
      auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
      if (X11Window* w = windowFor(e->window)) {
        // count == 0 marks the last rectangle of an expose series, which lets the window repaint
        // once.
        w->onExpose({e->x, e->y, e->x + e->width, e->y + e->height}, e->count == 0);
      }
      break;
    }
    case XCB_CONFIGURE_NOTIFY: {
      auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
      if (X11Window* w = windowFor(e->window)) {
        w->onConfigure({e->x, e->y, e->x + e->width, e->y + e->height}, synthetic);
      }
      break;
    }
    case XCB_REPARENT_NOTIFY: {
      auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
      // The window is reported as reparented when its new parent is not the root, that is, when a
      // window manager frame has taken it.
      if (X11Window* w = windowFor(e->window)) w->onReparent(e->parent == screen_->root);
      break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
      auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
      if (X11Window* w = windowFor(e->window)) w->onMapped(type == XCB_MAP_NOTIFY);
      break;
    }
    default:
      break;
  }
}

void X11System::handlePointer(xcb_generic_event_t* event) {
  uint8_t type = event->response_type & 0x7F;
  if (type == XCB_MOTION_NOTIFY) {
    auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
    lastTime_ = e->time;
    if (X11Window* w = windowFor(e->event)) {
      w->onPointer(e->event_x, e->event_y, e->root_x, e->root_y, e->state);
      w->onMotion(e->event_x, e->event_y, e->time);
    }
    return;
  }
  // Press and release share this layout, so one cast serves both.
  auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
  lastTime_ = e->time;
  if (X11Window* w = windowFor(e->event)) {
    w->onPointer(e->event_x, e->event_y, e->root_x, e->root_y, e->state);
    w->onButton(type == XCB_BUTTON_PRESS, e->detail, e->event_x, e->event_y, e->time);
  }
}

void X11System::handleCrossing(const xcb_enter_notify_event_t* e, bool enter) {
  lastTime_ = e->time;
  X11Window* w = windowFor(e->event);
  // INFERIOR crossings only move between this window and a child, so the pointer has not left or
  // entered the window.
  if (w && e->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
    w->onPointer(e->event_x, e->event_y, e->root_x, e->root_y, e->state);
    w->onCrossing(enter, e->mode, e->event_x, e->event_y, e->time);
  }
}

void X11System::handleFocus(const xcb_focus_in_event_t* e, bool in) {
  // Keyboard grabs (a window manager's window switcher) and pointer-root focus do not
  // move the focus between windows.
  bool grab = e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB;
  if (grab || e->detail == XCB_NOTIFY_DETAIL_POINTER || e->detail == XCB_NOTIFY_DETAIL_INFERIOR) {
    return;
  }
  if (X11Window* w = windowFor(e->event)) w->onFocus(in);
}

void X11System::handleClientMessage(const xcb_client_message_event_t* e) {
  // Only WM_DELETE_WINDOW under WM_PROTOCOLS becomes a close request. Other client messages are
  // ignored.
  X11Window* w = windowFor(e->window);
  if (w && e->type == atoms_.wmProtocols && e->format == 32 &&
      e->data.data32[0] == atoms_.wmDeleteWindow) {
    w->onCloseRequest();
  }
}

void X11System::handleServerNotice(xcb_generic_event_t* event) {
  uint8_t type = event->response_type & 0x7F;
  if (type == XCB_PROPERTY_NOTIFY) {
    // Property changes are used only for their timestamp, the server time that requests made
    // outside events need.
    lastTime_ = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
  } else if (type == XCB_MAPPING_NOTIFY) {
    if (reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD) {
      loadKeyboard();
    }
  } else if (xfixesFirstEvent_ && type == xfixesFirstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
    auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
    // A new non-None owner means a compositor is running. Window destruction or client close of
    // the owner means there is none.
    compositor_ =
        e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e->owner != XCB_NONE;
    // Each window reapplies its shapes at once for the new compositor state.
    for (NativeWindow* w : windows()) static_cast<X11Window*>(w)->compositorChanged();
  }
}

}  // namespace zid
