/*
 * Keeps each window's last presented frame and turns injected input into what a display's events
 * would cause. applyPresent copies presented areas into frame_, which pixel and saveFrame read.
 * Injected events go to the input translator, except during a move drag, when pointer moves
 * reposition the window until the left release.
 */
#include "platform/headless/HeadlessWindow.h"

#include <cairo.h>

#include <cstring>

#include "platform/headless/HeadlessSystem.h"
#include "platform/text/TextCodec.h"
#include "platform/window/WindowSystem.h"

namespace zid {

HeadlessWindow* HeadlessWindow::from(NativeWindow* window) {
  return dynamic_cast<HeadlessWindow*>(window);
}

HeadlessWindow::HeadlessWindow(HeadlessSystem& system, const WindowParams& params,
                               WindowHandler* handler)
    : NativeWindow(system, params, handler) {}

HeadlessWindow::~HeadlessWindow() { destroy(); }

uint32_t HeadlessWindow::pixel(int x, int y) const {
  // Checked first, so a query off the frame, or one made before any present, gives 0 instead of
  // indexing frame_.
  if (x < 0 || y < 0 || x >= frameWidth_ || y >= frameHeight_) return 0;
  return frame_[static_cast<size_t>(y) * frameWidth_ + x];
}

bool HeadlessWindow::saveFrame(const std::string& pngPath) const {
  if (frame_.empty()) return false;
  // Cairo writes straight from frame_ without copying it; its signature forces the const_cast.
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(frame_.data())), CAIRO_FORMAT_ARGB32,
      frameWidth_, frameHeight_, frameWidth_ * 4);
  bool ok = cairo_surface_write_to_png(s, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

void HeadlessWindow::applyVisible(bool visible) {
  // Being shown makes the whole window invalid, as a display's expose does.
  if (visible) invalidate();
}

void HeadlessWindow::applyPresent(const PixelBuffer& frame, const Rect& area) {
  Rect client = clientRect();
  // A changed client size drops the old copy and starts from a zeroed frame, so parts not
  // presented since stay transparent black.
  if (frameWidth_ != client.width() || frameHeight_ != client.height()) {
    frameWidth_ = client.width();
    frameHeight_ = client.height();
    frame_.assign(static_cast<size_t>(frameWidth_) * frameHeight_, 0);
  }
  for (int y = area.top; y < area.bottom; ++y) {
    const uint8_t* src = frame.data + static_cast<size_t>(y) * frame.stride + area.left * 4;
    std::memcpy(&frame_[static_cast<size_t>(y) * frameWidth_ + area.left], src,
                static_cast<size_t>(area.width()) * 4);
  }
  ++presentCount_;
}

void HeadlessWindow::applyFocus() {
  if (HeadlessWindow* old = from(system().focusWindow())) old->focusChanged(false);
  focusChanged(true);
}

void HeadlessWindow::applyMoveDrag() {
  dragging_ = true;
  dragStartBounds_ = bounds();
  // The pointer's screen position is the window origin plus the last client position: a window at
  // (100, 50) with the pointer at (10, 5) gives (110, 55).
  dragStartX_ = dragStartBounds_.left + input().lastX();
  dragStartY_ = dragStartBounds_.top + input().lastY();
}

void HeadlessWindow::applyDestroy() {
  if (hasFocus()) focusChanged(false);
  dragging_ = false;
}

void HeadlessWindow::injectMouseMove(int x, int y, uint32_t time) {
  if (dragging_) {
    // Coordinates count from where the window was when the drag started, like a pointer
    // that stays put on the screen while the window follows it.
    int sx = dragStartBounds_.left + x, sy = dragStartBounds_.top + y;
    // With the drag started at left 100 and pointer x 110, an injected x of 30 gives sx 130 and a
    // new left of 120: the window follows the pointer's 20-pixel travel.
    move(dragStartBounds_.left + sx - dragStartX_, dragStartBounds_.top + sy - dragStartY_);
    return;
  }
  if (!input().pointerInside()) {
    // The first move after a leave, or before any enter, counts as the pointer entering.
    input().pointerEntered(x, y, time);
  } else {
    input().pointerMoved(x, y, time);
  }
}

void HeadlessWindow::injectButton(MouseButton button, bool down, int x, int y, uint32_t time) {
  if (dragging_) {
    if (!down && button == MouseButton::kLeft) {
      injectMouseMove(x, y, time);
      // The drag swallows the release, as a window manager's move does.
      dragging_ = false;
      // The release never reaches the translator, so its held-button state is cleared here.
      input().forgetButtons();
    }
    return;
  }
  if (down) {
    input().buttonPressed(button, x, y, time);
  } else {
    input().buttonReleased(button, x, y, time);
  }
}

void HeadlessWindow::injectClick(MouseButton button, int x, int y, uint32_t time) {
  injectButton(button, true, x, y, time);
  injectButton(button, false, x, y, time);
}

void HeadlessWindow::injectWheel(int delta, int x, int y, uint32_t time) {
  input().wheel(delta, x, y, time);
}

void HeadlessWindow::injectMouseLeave(uint32_t time) { input().pointerLeft(time); }

void HeadlessWindow::injectMouseEnter(int x, int y, uint32_t time) {
  input().pointerEntered(x, y, time);
}

void HeadlessWindow::injectKey(uint32_t vk, bool down, uint32_t time) {
  input().key(vk, down, false, time);
}

void HeadlessWindow::injectText(const std::string& utf8, uint32_t time) {
  std::u16string units;
  TextCodec::utf8ToUtf16(utf8, &units);
  input().text(units, time);
}

}  // namespace zid
