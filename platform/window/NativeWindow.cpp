/*
 * Holds the state of a top-level window that every backend builds on. Public setters check alive_,
 * skip values that would change nothing, update the fields, and only then call the backend's
 * apply* hook, so hooks see the new state. Capture and focus are single pointers on the
 * WindowSystem, so at most one window holds each. Messages leave through WindowSystem's send and
 * post.
 */
#include "platform/window/NativeWindow.h"

#include "platform/window/InputTranslator.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"

namespace zid {

namespace {
// Forces a size of at least 1 x 1: {10, 10, 10, 5} becomes {10, 10, 11, 11}.
Rect normalised(const Rect& r) {
  Rect n = r;
  if (n.right <= n.left) n.right = n.left + 1;
  if (n.bottom <= n.top) n.bottom = n.top + 1;
  return n;
}
}  // namespace

NativeWindow::NativeWindow(WindowSystem& system, const WindowParams& params, WindowHandler* handler)
    : system_(system),
      handler_(handler),
      input_(new InputTranslator(*this, params.doubleClicks)),
      title_(params.title),
      bounds_(normalised(params.bounds)) {
  system_.addWindow(this);
}

NativeWindow::~NativeWindow() {
  // A backend destructor has already called destroy(); this only covers its absence.
  if (alive_) system_.removeWindow(this);
}

void NativeWindow::destroy() {
  if (!alive_) return;
  // WM_DESTROY is sent while alive_ is still true, before removeWindow drops the window's queued
  // messages and timers; the native window is released last.
  send(WM_DESTROY);
  if (hasCapture()) releaseCapture();
  alive_ = false;
  system_.removeWindow(this);
  applyDestroy();
}

void NativeWindow::setTitle(const std::string& utf8) {
  if (!alive_ || utf8 == title_) return;
  title_ = utf8;
  applyTitle(utf8);
}

void NativeWindow::setBounds(const Rect& screen) {
  // Normalised before the comparison, so asking again for an empty rectangle matches the stored 1
  // x 1 one and does nothing.
  Rect r = normalised(screen);
  if (!alive_ || r == bounds_) return;
  storeBounds(r);
  applyBounds(r);
}

void NativeWindow::boundsChanged(const Rect& screen) {
  if (screen != bounds_) storeBounds(screen);
}

void NativeWindow::storeBounds(const Rect& screen) {
  bool moved = screen.left != bounds_.left || screen.top != bounds_.top;
  bounds_ = screen;
  // Only a change of the top-left corner posts WM_MOVE, with the screen position in lParam; a pure
  // resize posts nothing.
  if (moved) post(WM_MOVE, 0, makeLParam(screen.left, screen.top));
}

void NativeWindow::move(int x, int y) {
  // Keeps the size: bounds (10, 20, 110, 70) moved to (0, 0) become (0, 0, 100, 50).
  setBounds(bounds_.translated(x - bounds_.left, y - bounds_.top));
}

void NativeWindow::show(bool visible) {
  if (!alive_ || visible == visible_) return;
  visible_ = visible;
  applyVisible(visible);
}

void NativeWindow::enable(bool enabled) {
  if (!alive_ || enabled == enabled_) return;
  enabled_ = enabled;
  // A disabled window cannot keep the mouse.
  if (!enabled && hasCapture()) releaseCapture();
}

void NativeWindow::present(const PixelBuffer& frame, const Rect* dirty) {
  if (!alive_ || !frame.data || frame.width <= 0 || frame.height <= 0) return;
  // Clipped to both the client area and the frame, then to dirty, so the hook never gets an empty
  // area or one outside either.
  Rect area = clientRect().intersected({0, 0, frame.width, frame.height});
  if (dirty) area = area.intersected(*dirty);
  if (area.empty()) return;
  applyPresent(frame, area);
}

void NativeWindow::invalidate(const Rect* area) {
  if (!alive_) return;
  Rect add = area ? area->intersected(clientRect()) : clientRect();
  update_ = update_.united(add);
}

bool NativeWindow::hasCapture() const { return system_.capture_ == this; }

void NativeWindow::setCapture() {
  if (!alive_ || hasCapture()) return;
  // The previous holder is released through its own releaseCapture, so its backend hook runs
  // before this window takes over.
  if (system_.capture_) system_.capture_->releaseCapture();
  system_.capture_ = this;
  applyCapture(true);
}

void NativeWindow::releaseCapture() {
  if (!hasCapture()) return;
  system_.capture_ = nullptr;
  applyCapture(false);
}

void NativeWindow::setCursor(CursorKind kind) {
  // cursorApplied_ lets the first request reach the backend even when it equals the initial
  // kArrow.
  if (!alive_ || (cursorApplied_ && kind == cursor_)) return;
  cursor_ = kind;
  cursorApplied_ = true;
  applyCursor(kind);
}

void NativeWindow::setFocus() {
  if (!alive_ || focused_) return;
  // Only asks the backend; focused_ changes when the backend reports back through focusChanged.
  applyFocus();
}

void NativeWindow::focusChanged(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  if (focused) {
    system_.focus_ = this;
  } else if (system_.focus_ == this) {
    system_.focus_ = nullptr;
  }
  post(focused ? WM_SETFOCUS : WM_KILLFOCUS);
}

void NativeWindow::trackMouse(uint32_t flags, uint32_t hoverMs) {
  if (alive_) input_->track(flags, hoverMs);
}

bool NativeWindow::setTimer(uintptr_t id, uint32_t periodMs) {
  return alive_ && system_.queue().setTimer(this, id, periodMs);
}

bool NativeWindow::killTimer(uintptr_t id) { return system_.queue().killTimer(this, id); }

intptr_t NativeWindow::send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return system_.send(this, message, wParam, lParam);
}

bool NativeWindow::post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return system_.post(this, message, wParam, lParam);
}

intptr_t NativeWindow::defaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_CLOSE:
      destroy();
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the system command are masked off before each comparison.
      if ((wParam & 0xFFF0) == SC_CLOSE) send(WM_CLOSE);
      if ((wParam & 0xFFF0) == SC_MINIMIZE) minimize();
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) beginMoveDrag();
      return 0;
    case WM_SETCURSOR:
      setCursor(CursorKind::kArrow);
      return 1;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      // While painting_ is set, the pending area is left as it is.
      if (!painting_) update_ = Rect{};
      return 0;
    default:
      (void)lParam;
      return 0;
  }
}

void NativeWindow::beginMoveDrag() {
  // The input state decides: if the press has already been released, this does nothing.
  if (alive_ && input_->buttonHeld(MouseButton::kLeft)) applyMoveDrag();
}

void NativeWindow::minimize() {
  if (alive_) applyMinimize();
}

}  // namespace zid
