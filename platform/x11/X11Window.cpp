#include "platform/x11/X11Window.h"

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstring>

#include "platform/window/InputTranslator.h"
#include "platform/x11/X11Activation.h"
#include "platform/x11/X11Keyboard.h"
#include "platform/x11/X11System.h"

namespace zid {

namespace {

constexpr uint32_t kEventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS |
                                XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;

constexpr uint32_t kGrabMask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                               XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                               XCB_EVENT_MASK_LEAVE_WINDOW;

// _NET_WM_MOVERESIZE direction "move", and IconicState for WM_CHANGE_STATE.
constexpr uint32_t kMoveResizeMove = 8;
constexpr uint32_t kIconicState = 3;

uint32_t modifierKeys(uint16_t state) {
  uint32_t keys = 0;
  if (state & X11Keyboard::kShiftMask) keys |= MK_SHIFT;
  if (state & X11Keyboard::kControlMask) keys |= MK_CONTROL;
  if (state & X11Keyboard::kMod1Mask) keys |= MK_ALT_KEY;
  return keys;
}

}  // namespace

X11Window::X11Window(X11System& system, const WindowParams& params, WindowHandler* handler)
    : NativeWindow(system, params, handler), x11_(system) {}

X11Window::~X11Window() { destroy(); }

bool X11Window::create(const WindowParams& params) {
  const Rect b = bounds();
  if (!makeWindow(b)) {
    setHandler(nullptr);
    destroy();
    return false;
  }
  describeToWindowManager(params);
  applyBounds(b);
  applyTitle(title());
  // Nothing is shown and nothing is clickable until the first present.
  applyShapes(true, true);
  xcb_flush(x11_.connection());
  return true;
}

bool X11Window::makeWindow(const Rect& b) {
  xcb_connection_t* c = x11_.connection();
  xcb_window_t root = x11_.screen()->root;
  colormap_ = xcb_generate_id(c);
  xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap_, root, x11_.visual());
  window_ = xcb_generate_id(c);
  // A depth-32 window needs its own colormap and a border pixel, else BadMatch.
  const uint32_t values[] = {0, 0, kEventMask, colormap_};
  xcb_void_cookie_t made = xcb_create_window_checked(
      c, 32, window_, root, static_cast<int16_t>(b.left), static_cast<int16_t>(b.top),
      static_cast<uint16_t>(b.width()), static_cast<uint16_t>(b.height()), 0,
      XCB_WINDOW_CLASS_INPUT_OUTPUT, x11_.visual(),
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
  if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
    std::free(error);
    xcb_free_colormap(c, colormap_);
    window_ = 0;
    return false;
  }
  gc_ = xcb_generate_id(c);
  xcb_create_gc(c, gc_, window_, 0, nullptr);
  return true;
}

void X11Window::describeToWindowManager(const WindowParams& params) {
  xcb_connection_t* c = x11_.connection();
  const X11System::Atoms& a = x11_.atoms();
  static const char kClass[] = "zid\0Zid";
  xcb_icccm_set_wm_class(c, window_, sizeof kClass, kClass);
  xcb_atom_t protocols[] = {a.wmDeleteWindow};
  xcb_icccm_set_wm_protocols(c, window_, a.wmProtocols, 1, protocols);
  // No decorations, and of the functions only move, minimise and close: the window is drawn
  // for one size (flags = MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS, functions = MWM_FUNC_MOVE
  // | MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE, decorations = 0).
  const uint32_t motif[5] = {3, 4 | 8 | 32, 0, 0, 0};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, a.motifWmHints, a.motifWmHints, 32, 5,
                      motif);
  xcb_atom_t type = params.dialog ? a.netWmWindowTypeDialog : a.netWmWindowTypeNormal;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, a.netWmWindowType, XCB_ATOM_ATOM, 32, 1,
                      &type);
  uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, a.netWmPid, XCB_ATOM_CARDINAL, 32, 1,
                      &pid);
  xcb_icccm_wm_hints_t hints{};
  xcb_icccm_wm_hints_set_input(&hints, 1);
  xcb_icccm_wm_hints_set_normal(&hints);
  xcb_icccm_set_wm_hints(c, window_, &hints);
  if (auto* owner = dynamic_cast<X11Window*>(params.owner)) {
    xcb_icccm_set_wm_transient_for(c, window_, owner->id());
  }
}

std::string X11Window::activationName() const {
  return window_ ? X11Activation::nameOf(window_, x11_.displayName()) : std::string();
}

void X11Window::applyDestroy() {
  xcb_connection_t* c = x11_.connection();
  if (window_) {
    xcb_free_gc(c, gc_);
    xcb_destroy_window(c, window_);
    xcb_free_colormap(c, colormap_);
    xcb_flush(c);
  }
  window_ = 0;
}

void X11Window::applyBounds(const Rect& b) {
  xcb_connection_t* c = x11_.connection();
  boundingShape_.resize(b.width(), b.height());
  inputShape_.resize(b.width(), b.height());
  // Window managers place a window where it asks only when the position is the user's.
  xcb_size_hints_t size{};
  xcb_icccm_size_hints_set_position(&size, 1, b.left, b.top);
  xcb_icccm_size_hints_set_size(&size, 1, b.width(), b.height());
  // The pictures have one size: minimum = maximum keeps window managers from offering to
  // resize or maximise.
  xcb_icccm_size_hints_set_min_size(&size, b.width(), b.height());
  xcb_icccm_size_hints_set_max_size(&size, b.width(), b.height());
  xcb_icccm_set_wm_normal_hints(c, window_, &size);
  const uint32_t values[] = {static_cast<uint32_t>(b.left), static_cast<uint32_t>(b.top),
                             static_cast<uint32_t>(b.width()), static_cast<uint32_t>(b.height())};
  xcb_configure_window(c, window_,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_flush(c);
}

void X11Window::applyTitle(const std::string& utf8) {
  xcb_connection_t* c = x11_.connection();
  const X11System::Atoms& a = x11_.atoms();
  uint32_t n = static_cast<uint32_t>(utf8.size());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, a.netWmName, a.utf8String, 8, n,
                      utf8.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, a.utf8String, 8, n,
                      utf8.data());
  xcb_flush(c);
}

void X11Window::applyVisible(bool visible) {
  xcb_connection_t* c = x11_.connection();
  if (visible) {
    // The window may have no visible area yet (its shape is empty until the first
    // present), and then no expose would ever ask for that first present.
    invalidate();
    xcb_map_window(c, window_);
  } else {
    xcb_unmap_window(c, window_);
  }
  xcb_flush(c);
}

void X11Window::compositorChanged() {
  applyShapes(false, false);
  xcb_flush(x11_.connection());
}

void X11Window::onMapped(bool mapped) {
  mapped_ = mapped;
  // A compositor may have come or gone while the window was hidden.
  if (!mapped) return;
  compositorChanged();
  if (focusWhenMapped_) {
    focusWhenMapped_ = false;
    applyFocus();
  }
}

void X11Window::applyPresent(const PixelBuffer& frame, const Rect& area) {
  // Shape first: drawing is clipped to the shape, so pixels put outside the old shape
  // would be lost.
  bool inputChanged = inputShape_.update(frame, area.top, area.bottom);
  bool boundingChanged = boundingShape_.update(frame, area.top, area.bottom);
  applyShapes(inputChanged, boundingChanged);
  putImage(frame, area);
  xcb_flush(x11_.connection());
}

void X11Window::putImage(const PixelBuffer& frame, const Rect& area) {
  xcb_connection_t* c = x11_.connection();
  const bool swap = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  const size_t rowBytes = static_cast<size_t>(area.width()) * 4;
  // A request over the server's limit closes the connection: send bands of rows.
  const size_t maxBytes = static_cast<size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
  const int bandRows = static_cast<int>(std::max<size_t>(1, maxBytes / rowBytes));
  // Whole rows of a tightly packed little-endian buffer go out as they are.
  const bool direct = !swap && area.left == 0 && static_cast<size_t>(frame.stride) == rowBytes;
  for (int top = area.top; top < area.bottom; top += bandRows) {
    int rows = std::min(bandRows, area.bottom - top);
    const uint8_t* data = frame.data + static_cast<size_t>(top) * frame.stride + area.left * 4;
    if (!direct) {
      band_.resize(rowBytes * rows);
      for (int y = 0; y < rows; ++y) {
        std::memcpy(&band_[y * rowBytes], data + static_cast<size_t>(y) * frame.stride, rowBytes);
      }
      if (swap) {
        for (size_t i = 0; i < band_.size(); i += 4) {
          std::swap(band_[i], band_[i + 3]);
          std::swap(band_[i + 1], band_[i + 2]);
        }
      }
      data = band_.data();
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(area.width()),
                  static_cast<uint16_t>(rows), static_cast<int16_t>(area.left),
                  static_cast<int16_t>(top), 0, 32, static_cast<uint32_t>(rowBytes * rows), data);
  }
}

void X11Window::applyShapes(bool inputChanged, bool boundingChanged) {
  if (!x11_.hasShape()) return;
  if (inputChanged) setShape(XCB_SHAPE_SK_INPUT, inputShape_.rectangles());
  // With a compositor the alpha shows as it is; without one, transparent pixels would be
  // black, so the window is cut to its mostly opaque part.
  bool cut = !x11_.compositorRunning();
  if (cut && (boundingChanged || !boundingCut_)) {
    setShape(XCB_SHAPE_SK_BOUNDING, boundingShape_.rectangles());
  } else if (!cut && boundingCut_) {
    xcb_shape_mask(x11_.connection(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window_, 0, 0,
                   XCB_NONE);
  }
  boundingCut_ = cut;
}

void X11Window::setShape(uint8_t kind, const std::vector<Rect>& rects) {
  std::vector<xcb_rectangle_t> xr;
  xr.reserve(rects.size());
  for (const Rect& r : rects) {
    xr.push_back({static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                  static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())});
  }
  xcb_shape_rectangles(x11_.connection(), XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_YX_BANDED,
                       window_, 0, 0, static_cast<uint32_t>(xr.size()), xr.data());
}

void X11Window::applyCapture(bool captured) {
  xcb_connection_t* c = x11_.connection();
  if (captured) {
    // Owner events off: every pointer event comes here, with coordinates relative to this
    // window, as a captured window gets them.
    xcb_discard_reply(c, xcb_grab_pointer(c, 0, window_, kGrabMask, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME)
                             .sequence);
  } else {
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  }
  xcb_flush(c);
}

void X11Window::applyCursor(CursorKind kind) {
  xcb_cursor_t cursor = x11_.cursor(kind);
  xcb_change_window_attributes(x11_.connection(), window_, XCB_CW_CURSOR, &cursor);
  xcb_flush(x11_.connection());
}

void X11Window::applyFocus() {
  // Only a viewable window can take the focus (BadMatch otherwise): a window on its way to
  // the screen takes it once it is there.
  if (!mapped_) {
    focusWhenMapped_ = isVisible();
    return;
  }
  xcb_set_input_focus(x11_.connection(), XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
  xcb_flush(x11_.connection());
}

void X11Window::sendToRoot(xcb_atom_t type, const uint32_t (&data)[5]) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window_;
  e.type = type;
  std::memcpy(e.data.data32, data, sizeof data);
  xcb_send_event(x11_.connection(), 0, x11_.screen()->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(x11_.connection());
}

void X11Window::applyMoveDrag() {
  if (x11_.windowManagerMoves()) {
    // The window manager needs the pointer, and from here on it keeps the release for
    // itself: the button counts as up for us.
    if (hasCapture()) releaseCapture();
    xcb_ungrab_pointer(x11_.connection(), XCB_CURRENT_TIME);
    sendToRoot(x11_.atoms().netWmMoveResize,
               {static_cast<uint32_t>(rootX_), static_cast<uint32_t>(rootY_), kMoveResizeMove,
                XCB_BUTTON_INDEX_1, 1});
    input().forgetButtons();
    return;
  }
  // Without a window manager the message would go nowhere: follow the pointer ourselves
  // while the button is held (the press's implicit grab keeps the events coming).
  selfDrag_ = true;
  dragRootX_ = rootX_;
  dragRootY_ = rootY_;
  dragStart_ = bounds();
}

void X11Window::applyMinimize() {
  if (x11_.windowManagerMoves()) sendToRoot(x11_.atoms().wmChangeState, {kIconicState, 0, 0, 0, 0});
}

void X11Window::onExpose(const Rect& area, bool last) {
  exposed_ = exposed_.united(area);
  if (!last) return;
  invalidate(&exposed_);
  exposed_ = Rect{};
}

void X11Window::onPointer(int, int, int rootX, int rootY, uint16_t state) {
  rootX_ = rootX;
  rootY_ = rootY;
  input().setModifiers(modifierKeys(state));
}

void X11Window::onMotion(int x, int y, uint32_t time) {
  if (selfDrag_) {
    // Root coordinates: the event's own coordinates shift as the window moves.
    move(dragStart_.left + rootX_ - dragRootX_, dragStart_.top + rootY_ - dragRootY_);
    return;
  }
  input().pointerMoved(x, y, time);
}

void X11Window::onButton(bool press, uint8_t button, int x, int y, uint32_t time) {
  if (selfDrag_) {
    if (!press && button == XCB_BUTTON_INDEX_1) {
      onMotion(x, y, time);
      selfDrag_ = false;
      input().forgetButtons();
    }
    return;
  }
  if (button == XCB_BUTTON_INDEX_4 || button == XCB_BUTTON_INDEX_5) {
    if (press) input().wheel(button == XCB_BUTTON_INDEX_4 ? 1 : -1, x, y, time);
    return;
  }
  MouseButton which;
  switch (button) {
    case XCB_BUTTON_INDEX_1:
      which = MouseButton::kLeft;
      break;
    case XCB_BUTTON_INDEX_2:
      which = MouseButton::kMiddle;
      break;
    case XCB_BUTTON_INDEX_3:
      which = MouseButton::kRight;
      break;
    default:
      return;
  }
  if (press) {
    input().buttonPressed(which, x, y, time);
  } else {
    input().buttonReleased(which, x, y, time);
  }
}

void X11Window::onCrossing(bool enter, uint8_t mode, int x, int y, uint32_t time) {
  if (enter) {
    // An enter caused by someone's grab is no movement of the pointer.
    if (mode != XCB_NOTIFY_MODE_GRAB) input().pointerEntered(x, y, time);
  } else {
    input().pointerLeft(time);
  }
}

void X11Window::onConfigure(const Rect& b, bool rootCoordinates) {
  Rect now = bounds();
  // A reparented window's real events count from the frame; the window manager's
  // synthetic ones give the place on the screen.
  if (reparented_ && !rootCoordinates) {
    now.right = now.left + b.width();
    now.bottom = now.top + b.height();
  } else {
    now = b;
  }
  boundingShape_.resize(now.width(), now.height());
  inputShape_.resize(now.width(), now.height());
  boundsChanged(now);
}

void X11Window::onKey(uint32_t vk, bool press, bool repeat, const std::u16string& text,
                      uint32_t time) {
  if (vk) input().key(vk, press, repeat, time);
  if (press) input().text(text, time);
}

}  // namespace zid
