#pragma once

#include <cstdint>
#include <string>

namespace zid {

class NativeWindow;

enum class MouseButton { kLeft, kMiddle, kRight };

// Turns the raw pointer and keyboard events of one window into queued window messages, so
// that every backend behaves alike: double-clicks built from event times, hover and leave
// tracking, the MK_* key-state word, focus-free keyboard messages. Backends (and the
// headless input injection) call it on the UI thread with client coordinates and event
// times in milliseconds. A disabled window's input updates the state but posts nothing.
class InputTranslator {
 public:
  // Two presses of one button at most this far apart in time and in each axis make a
  // double-click.
  static constexpr uint32_t kDoubleClickMs = 400;
  static constexpr int kDoubleClickDistance = 4;
  // The pointer may wander this far from where hover timing started (each axis).
  static constexpr int kHoverSlack = 2;
  static constexpr uint32_t kDefaultHoverMs = 400;

  InputTranslator(NativeWindow& window, bool doubleClicks);

  // The modifier keys as the native event reports them (MK_SHIFT, MK_CONTROL, MK_ALT_KEY);
  // button bits are kept here and ignored in |modifiers|.
  void setModifiers(uint32_t modifiers);

  void pointerMoved(int x, int y, uint32_t time);
  void buttonPressed(MouseButton button, int x, int y, uint32_t time);
  void buttonReleased(MouseButton button, int x, int y, uint32_t time);
  // |delta| in WHEEL_DELTA units (positive = away from the user), position in the client.
  void wheel(int delta, int x, int y, uint32_t time);
  // Entering posts a WM_MOUSEMOVE at the entry point, also where the pointer left.
  void pointerEntered(int x, int y, uint32_t time);
  void pointerLeft(uint32_t time);

  // WM_KEYDOWN / WM_KEYUP with virtual key |vk|; VK_SHIFT, VK_CONTROL and VK_MENU also
  // update the key state. |repeat| marks auto-repeat (lParam bit 30).
  void key(uint32_t vk, bool down, bool repeat, uint32_t time);
  // One WM_CHAR per UTF-16 unit of typed text.
  void text(const std::u16string& units, uint32_t time);

  // TrackMouseEvent (see NativeWindow::trackMouse).
  void track(uint32_t flags, uint32_t hoverMs);

  // MK_* bits (and MK_ALT_KEY) now.
  uint32_t keys() const { return buttons_ | modifiers_; }
  bool buttonHeld(MouseButton button) const;
  bool anyButtonHeld() const { return buttons_ != 0; }
  // A window drag swallowed the release: the buttons count as up again.
  void forgetButtons();
  int lastX() const { return x_; }
  int lastY() const { return y_; }
  bool pointerInside() const { return inside_; }

 private:
  void postMouse(uint32_t message, int x, int y, uint32_t time);
  // (Re)arms the hover timer; with |restart| the time and the resting place start afresh.
  void armHover(bool restart);
  void leaveNow(uint32_t time);

  NativeWindow& window_;
  const bool doubleClicks_;
  uint32_t buttons_ = 0;
  uint32_t modifiers_ = 0;
  int x_ = 0, y_ = 0;
  bool inside_ = false;
  // Last press that may start a double-click.
  bool clickArmed_ = false;
  MouseButton clickButton_ = MouseButton::kLeft;
  uint32_t clickTime_ = 0;
  int clickX_ = 0, clickY_ = 0;
  // Tracking requests.
  bool trackLeave_ = false;
  bool trackHover_ = false;
  uint32_t hoverMs_ = kDefaultHoverMs;
  int hoverX_ = 0, hoverY_ = 0;
};

}  // namespace zid
