/*
 * Implements the shared half of the message loop. Windows register both in a creation-ordered list
 * and in the queue. take() builds the next message from backend events, posted messages, the quit
 * request, pending paints and due timers, in that priority. getMessage and peekMessage wrap take()
 * and latch the key state of input messages into currentKeys_. dispatch() routes each message
 * through send(), adds WM_SETCURSOR before pointer messages, and brackets WM_PAINT with the
 * window's painting state, rechecking isWindow after every handler call.
 */
#include "platform/window/WindowSystem.h"

#include <algorithm>

#include "platform/window/WindowHandler.h"

namespace zid {

WindowSystem::WindowSystem() = default;

WindowSystem::~WindowSystem() = default;

void WindowSystem::addWindow(NativeWindow* window) {
  // Both lists must stay in step: windows_ drives the paint scan, while queue_ answers isWindow.
  windows_.push_back(window);
  queue_.addWindow(window);
}

void WindowSystem::removeWindow(NativeWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  queue_.removeWindow(window);
  // Capture and focus are cleared so that captureWindow and focusWindow do not hand out the
  // removed window.
  if (capture_ == window) capture_ = nullptr;
  if (focus_ == window) focus_ = nullptr;
}

namespace {
// Input messages carry the key state that GetKeyState reports while they are handled.
bool isInput(uint32_t message) {
  // The keyboard block from WM_KEYDOWN and the mouse block from WM_MOUSEMOVE, plus hover and
  // leave, count as input.
  return (message >= WM_KEYDOWN && message <= 0x0109) ||
         (message >= WM_MOUSEMOVE && message <= 0x020D) || message == WM_MOUSEHOVER ||
         message == WM_MOUSELEAVE;
}
}  // namespace

// The scan runs in creation order, so the earliest-created shown window with an invalid area
// paints first; update_ is only cleared by dispatch, so a paint taken but never dispatched is
// produced again.
bool WindowSystem::takePaint(Message* out) {
  for (NativeWindow* w : windows_) {
    // Hidden windows keep their update area until they are shown.
    if (w->update_.empty() || !w->isVisible()) continue;
    out->window = w;
    out->message = WM_PAINT;
    out->wParam = 0;
    out->lParam = 0;
    out->time = static_cast<uint32_t>(MessageQueue::nowMs());
    out->keys = currentKeys_;
    return true;
  }
  return false;
}

bool WindowSystem::take(Message* out, bool* quit) {
  *quit = false;
  // Native events already received are turned into messages before the queue is read. A quit is
  // reported only once no posted message is left, but ahead of pending paints and timers.
  pumpEvents();
  if (queue_.takePosted(out)) return true;
  int code;
  if (queue_.takeQuit(&code)) {
    *out = Message{};
    out->message = WM_QUIT;
    // The code is widened through intptr_t so negative codes survive; run() narrows it back, for
    // example -1 becomes all ones and then -1 again.
    out->wParam = static_cast<uintptr_t>(static_cast<intptr_t>(code));
    *quit = true;
    return true;
  }
  if (takePaint(out)) return true;
  return queue_.takeDueTimer(MessageQueue::nowMs(), out);
}

bool WindowSystem::getMessage(Message* out) {
  bool quit;
  // Each round either returns or sleeps until something arrives; no spinning.
  while (!take(out, &quit)) {
    // One wait covers the queue, the display connection and the timeout until the next timer.
    queue_.wait(connectionFd(), queue_.msUntilNextTimer(MessageQueue::nowMs()));
  }
  // Only input messages move currentKeys_, so during a paint or timer isKeyDown still reports the
  // last input's state.
  if (!quit && isInput(out->message)) currentKeys_ = out->keys;
  return !quit;
}

bool WindowSystem::peekMessage(Message* out) {
  bool quit;
  // False here also means nothing was taken, in which case *out is left as it was.
  if (!take(out, &quit)) return false;
  if (!quit && isInput(out->message)) currentKeys_ = out->keys;
  return !quit;
}

intptr_t WindowSystem::dispatch(const Message& m) {
  NativeWindow* w = m.window;
  // A message can outlive its window, so the pointer is checked against the registry before any
  // use.
  if (!w || !isWindow(w)) return 0;
  bool pointer = m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONDOWN ||
                 m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
                 m.message == WM_LBUTTONDBLCLK || m.message == WM_RBUTTONDBLCLK ||
                 m.message == WM_MBUTTONDBLCLK;
  if (pointer && !capture_) {
    // For WM_LBUTTONDOWN (0x0201) the lParam is 0x02010001: the message in the high word, HTCLIENT
    // in the low word.
    send(w, WM_SETCURSOR, reinterpret_cast<uintptr_t>(w),
         static_cast<intptr_t>(HTCLIENT | (static_cast<uintptr_t>(m.message) << 16)));
    // The cursor handler may have destroyed the window.
    if (!isWindow(w)) return 0;
  }
  if (m.message != WM_PAINT) return send(w, m.message, m.wParam, m.lParam);
  // The update area becomes the paint area: what is invalidated while painting waits for
  // the next WM_PAINT.
  Rect area = w->update_;
  w->update_ = Rect{};
  // The previous state is saved so that a nested WM_PAINT dispatch hands the outer paint its own
  // area back.
  bool wasPainting = w->painting_;
  Rect wasArea = w->paintArea_;
  w->painting_ = true;
  w->paintArea_ = area;
  intptr_t result = send(w, WM_PAINT, m.wParam, m.lParam);
  // The handler may have destroyed the window, so it is touched only if it still exists.
  if (isWindow(w)) {
    w->painting_ = wasPainting;
    w->paintArea_ = wasArea;
  }
  return result;
}

int WindowSystem::run() {
  Message m;
  while (getMessage(&m)) dispatch(m);
  // After the loop, m is the WM_QUIT, whose wParam carries the exit code.
  return static_cast<int>(static_cast<intptr_t>(m.wParam));
}

bool WindowSystem::post(NativeWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Only null is rejected here; otherwise the result is whatever queue_.post returns.
  if (!window) return false;
  Message m;
  m.window = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  return queue_.post(m);
}

intptr_t WindowSystem::send(NativeWindow* window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
  if (!window || !isWindow(window)) return 0;
  if (WindowHandler* h = window->handler()) return h->windowProc(message, wParam, lParam);
  // A window without a handler gets only the default processing.
  return window->defaultProc(message, wParam, lParam);
}

bool WindowSystem::isKeyDown(uint32_t vk) const {
  // Any other key reports up. Alt reads MK_ALT_KEY because mouse messages carry no Alt bit.
  switch (vk) {
    case VK_SHIFT:
      return currentKeys_ & MK_SHIFT;
    case VK_CONTROL:
      return currentKeys_ & MK_CONTROL;
    case VK_MENU:
      return currentKeys_ & MK_ALT_KEY;
    case VK_LBUTTON:
      return currentKeys_ & MK_LBUTTON;
    case VK_RBUTTON:
      return currentKeys_ & MK_RBUTTON;
    case VK_MBUTTON:
      return currentKeys_ & MK_MBUTTON;
    default:
      return false;
  }
}

}  // namespace zid
