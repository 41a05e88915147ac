/*
 * Turns the window's pointer, wheel, key and text events into Win32-style messages posted to the
 * window system's queue, and keeps the state they carry: held buttons, Shift, Control and Alt, the
 * last pointer position, whether the pointer counts as inside, the double-click candidate and the
 * hover and leave requests. track() records those requests; a hover request becomes a one-shot
 * internal queue timer holding a WM_MOUSEHOVER message, and a leave request posts one
 * WM_MOUSELEAVE and then lapses. While the window is disabled no message is posted, yet modifier
 * and button state still updates.
 */
#include "platform/window/InputTranslator.h"

#include <cstdlib>

#include "platform/window/NativeWindow.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/WindowSystem.h"

namespace zid {

namespace {

// Key of the hover one-shot timer in the queue's internal timers.
constexpr uintptr_t kHoverTimer = 1;

// Per MouseButton: its key-state bit and its down message (up and double-click follow it).
constexpr uint32_t kButtonBit[] = {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};
// Indexed in MouseButton order; the up message is down + 1 and the double-click message down + 2.
constexpr uint32_t kButtonDown[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};

uint32_t buttonBit(MouseButton b) { return kButtonBit[static_cast<int>(b)]; }
uint32_t downMessage(MouseButton b) { return kButtonDown[static_cast<int>(b)]; }

}  // namespace

InputTranslator::InputTranslator(NativeWindow& window, bool doubleClicks)
    : window_(window), doubleClicks_(doubleClicks) {}

void InputTranslator::setModifiers(uint32_t modifiers) {
  modifiers_ = modifiers & (MK_SHIFT | MK_CONTROL | MK_ALT_KEY);
}

bool InputTranslator::buttonHeld(MouseButton button) const {
  return (buttons_ & buttonBit(button)) != 0;
}

void InputTranslator::forgetButtons() {
  buttons_ = 0;
  clickArmed_ = false;
}

void InputTranslator::postMouse(uint32_t message, int x, int y, uint32_t time) {
  if (!window_.isEnabled()) return;
  Message m;
  m.window = &window_;
  m.message = message;
  // Mouse messages carry the held buttons with Shift and Control only; Alt is left out of wParam.
  m.wParam = buttons_ | (modifiers_ & (MK_SHIFT | MK_CONTROL));
  m.lParam = makeLParam(x, y);
  m.time = time;
  m.keys = keys();
  window_.system().queue().post(m);
}

void InputTranslator::pointerMoved(int x, int y, uint32_t time) {
  // A move also counts when the pointer was not inside, so the first event after an entry posts
  // even at an unchanged pixel.
  bool moved = x != x_ || y != y_ || !inside_;
  x_ = x;
  y_ = y;
  if (window_.clientRect().contains(x, y)) {
    inside_ = true;
  } else if (!window_.hasCapture() && buttons_ == 0) {
    inside_ = false;
  }
  if (!moved) return;
  postMouse(WM_MOUSEMOVE, x, y, time);
  if (trackHover_) {
    // While the hover timer is pending it is re-armed, restarting from the new position only when
    // the pointer has strayed more than kHoverSlack from where hover was armed.
    if (window_.system().queue().hasInternalTimer(&window_, kHoverTimer)) {
      armHover(std::abs(x - hoverX_) > kHoverSlack || std::abs(y - hoverY_) > kHoverSlack);
    } else {
      trackHover_ = false;  // the hover message went out: the request is used up
    }
  }
  if (!inside_) leaveNow(time);
}

void InputTranslator::buttonPressed(MouseButton button, int x, int y, uint32_t time) {
  x_ = x;
  y_ = y;
  inside_ = inside_ || window_.clientRect().contains(x, y);
  buttons_ |= buttonBit(button);
  // A second press of the same button within the time and distance limits posts the double-click
  // message; clearing clickArmed_ makes a third press a plain down again.
  bool dbl = doubleClicks_ && clickArmed_ && clickButton_ == button &&
             time - clickTime_ <= kDoubleClickMs && std::abs(x - clickX_) <= kDoubleClickDistance &&
             std::abs(y - clickY_) <= kDoubleClickDistance;
  // After a double-click the next press starts counting afresh.
  clickArmed_ = !dbl;
  clickButton_ = button;
  clickTime_ = time;
  clickX_ = x;
  clickY_ = y;
  postMouse(downMessage(button) + (dbl ? 2 : 0), x, y, time);
}

void InputTranslator::buttonReleased(MouseButton button, int x, int y, uint32_t time) {
  // A release without a recorded press posts nothing.
  if (!buttonHeld(button)) return;
  x_ = x;
  y_ = y;
  buttons_ &= ~buttonBit(button);
  postMouse(downMessage(button) + 1, x, y, time);
  // A leave deferred by a held button counts here, once the last button comes up outside the
  // client area.
  if (buttons_ == 0 && !window_.clientRect().contains(x, y)) {
    inside_ = false;
    leaveNow(time);
  }
}

void InputTranslator::wheel(int delta, int x, int y, uint32_t time) {
  if (!window_.isEnabled()) return;
  Message m;
  m.window = &window_;
  m.message = WM_MOUSEWHEEL;
  // |delta| counts notches, so one notch carries WHEEL_DELTA.
  m.wParam = makeWParam(static_cast<int>(buttons_ | (modifiers_ & (MK_SHIFT | MK_CONTROL))),
                        delta * WHEEL_DELTA);
  // The wheel message carries screen coordinates.
  Rect b = window_.bounds();
  m.lParam = makeLParam(b.left + x, b.top + y);
  m.time = time;
  m.keys = keys();
  window_.system().queue().post(m);
}

void InputTranslator::pointerEntered(int x, int y, uint32_t time) {
  // Always a move, even at the pixel where the pointer left (a closed dialog, a drag): the
  // window learns the hover and the cursor at the entry point from it.
  inside_ = false;
  pointerMoved(x, y, time);
}

void InputTranslator::pointerLeft(uint32_t time) {
  inside_ = false;
  // With a button held the window keeps the pointer; the leave counts at the release.
  if (buttons_ == 0) leaveNow(time);
}

void InputTranslator::leaveNow(uint32_t time) {
  if (buttons_ != 0 || inside_) return;
  if (trackHover_) {
    trackHover_ = false;
    window_.system().queue().killInternalTimer(&window_, kHoverTimer);
  }
  // The leave message goes out only on request, and each request is used up by one message.
  if (!trackLeave_) return;
  trackLeave_ = false;
  if (!window_.isEnabled()) return;
  Message m;
  m.window = &window_;
  m.message = WM_MOUSELEAVE;
  m.time = time;
  m.keys = keys();
  window_.system().queue().post(m);
}

void InputTranslator::key(uint32_t vk, bool down, bool repeat, uint32_t time) {
  // Keys other than the three modifiers leave the modifier bits unchanged.
  uint32_t bit = vk == VK_SHIFT     ? MK_SHIFT
                 : vk == VK_CONTROL ? MK_CONTROL
                 : vk == VK_MENU    ? MK_ALT_KEY
                                    : 0;
  if (down) {
    modifiers_ |= bit;
  } else {
    modifiers_ &= ~bit;
  }
  if (!window_.isEnabled()) return;
  Message m;
  m.window = &window_;
  m.message = down ? WM_KEYDOWN : WM_KEYUP;
  m.wParam = vk;
  // Repeat count 1; bit 30 = the key was down before; bit 31 = it is being released.
  uint32_t l = 1;
  // A release gives 0xC0000001, an auto-repeated press 0x40000001 and a first press 1.
  if (repeat || !down) l |= 1u << 30;
  if (!down) l |= 1u << 31;
  m.lParam = static_cast<intptr_t>(l);
  m.time = time;
  m.keys = keys();
  window_.system().queue().post(m);
}

void InputTranslator::text(const std::u16string& units, uint32_t time) {
  if (!window_.isEnabled()) return;
  // One WM_CHAR per UTF-16 unit, so a character past the BMP arrives as two messages, high
  // surrogate first.
  for (char16_t unit : units) {
    Message m;
    m.window = &window_;
    m.message = WM_CHAR;
    m.wParam = unit;
    m.lParam = 1;
    m.time = time;
    m.keys = keys();
    window_.system().queue().post(m);
  }
}

void InputTranslator::track(uint32_t flags, uint32_t hoverMs) {
  MessageQueue& queue = window_.system().queue();
  // Cancelling clears only the requests named in |flags| and arms nothing.
  if (flags & TME_CANCEL) {
    if (flags & TME_HOVER) {
      trackHover_ = false;
      queue.killInternalTimer(&window_, kHoverTimer);
    }
    if (flags & TME_LEAVE) trackLeave_ = false;
    return;
  }
  if (flags & TME_HOVER) {
    hoverMs_ = hoverMs == HOVER_DEFAULT ? kDefaultHoverMs : hoverMs;
    trackHover_ = true;
    armHover(true);
  }
  if (flags & TME_LEAVE) {
    trackLeave_ = true;
    // A leave request made while the pointer is already outside is answered at once.
    if (!inside_) leaveNow(static_cast<uint32_t>(MessageQueue::nowMs()));
  }
}

void InputTranslator::armHover(bool restart) {
  MessageQueue& queue = window_.system().queue();
  if (restart) {
    hoverX_ = x_;
    hoverY_ = y_;
  }
  Message m;
  m.window = &window_;
  m.message = WM_MOUSEHOVER;
  m.wParam = buttons_ | (modifiers_ & (MK_SHIFT | MK_CONTROL));
  // The hover message is built now, so it carries the position and keys at arming time.
  m.lParam = makeLParam(x_, y_);
  m.keys = keys();
  queue.setInternalTimer(&window_, kHoverTimer, hoverMs_, m, !restart);
}

}  // namespace zid
