#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/MessageQueue.h"
#include "platform/window/NativeWindow.h"
#include "platform/window/Rect.h"
#include "platform/window/WindowMessages.h"

namespace zid {

class WindowHandler;

enum class WindowBackend {
  kX11,       // a real display, through xcb
  kHeadless,  // no display: windows live in memory (tests, hosts without a screen)
};

// The window platform: creates top-level windows and runs their message loop, in place of
// the USER part of the original platform. One object per process (or per UI thread); it
// must outlive its windows and every thread that posts to it.
//
// The loop works like the original's: getMessage() takes, in this order, a posted or input
// message, the quit request, a WM_PAINT for a shown window with an invalid area, a due
// WM_TIMER;
// with nothing to take it waits on the queue, the display connection and the next timer
// at once. dispatch() hands a message to its window's handler.
//
// Threads: post(), postQuit(), isWindow() and queue() from any thread; everything else
// from the UI thread, the thread that created this object.
class WindowSystem {
 public:
  // Picks the backend from the environment: ZID_BACKEND=x11|headless forces one; else
  // DISPLAY set -> X11, otherwise headless. When X11 was not forced and the display cannot
  // be opened, falls back to headless (and says so on standard error). Null, with |error|
  // set, when the chosen backend cannot start.
  static std::unique_ptr<WindowSystem> open(std::string* error = nullptr);
  static std::unique_ptr<WindowSystem> open(WindowBackend backend, std::string* error = nullptr);

  // Brings to the front the window of another process that |activationName| names
  // (NativeWindow::activationName), restoring it when minimised: what a second start does with
  // the running copy's window. False when the name is empty or names no window this build
  // can reach.
  static bool activate(const std::string& activationName);

  virtual ~WindowSystem();
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  virtual WindowBackend backend() const = 0;

  // CreateWindowEx for a borderless, per-pixel-alpha popup. The window starts hidden;
  // |handler| (not owned, may be null) receives its messages. Null on failure.
  virtual std::unique_ptr<NativeWindow> createWindow(const WindowParams& params,
                                                     WindowHandler* handler) = 0;
  // SystemParametersInfo(SPI_GETWORKAREA): the desktop without panels, screen coordinates.
  virtual Rect workArea() = 0;

  // GetMessage: blocks until a message is there. False for WM_QUIT, whose exit code is in
  // out->wParam; true otherwise.
  bool getMessage(Message* out);
  // PeekMessage with PM_REMOVE: like getMessage but returns false at once when nothing is
  // waiting (and for WM_QUIT, which is then taken too; out->message tells which).
  bool peekMessage(Message* out);
  // DispatchMessage: the handler's result; 0 for a window that no longer exists. Mouse
  // moves and presses are preceded by WM_SETCURSOR (wParam window, lParam HTCLIENT |
  // message << 16) unless a window holds the capture, as the original system did.
  // A message without window does nothing.
  intptr_t dispatch(const Message& m);
  // The loop without pre-translation: getMessage + dispatch until WM_QUIT; returns the exit
  // code.
  int run();

  // PostMessage to |window| from any thread. False when the window is gone.
  bool post(NativeWindow* window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  // PostQuitMessage from any thread.
  void postQuit(int exitCode) { queue_.postQuit(exitCode); }
  // SendMessage on the UI thread.
  intptr_t send(NativeWindow* window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  // IsWindow: a created window that has not been destroyed. Never dereferences |window|.
  bool isWindow(const NativeWindow* window) const { return queue_.contains(window); }

  // GetKeyState for VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON: the
  // state at the time of the message taken last by getMessage/peekMessage.
  bool isKeyDown(uint32_t vk) const;

  // GetCapture / GetFocus among this system's windows (null for none).
  NativeWindow* captureWindow() const { return capture_; }
  NativeWindow* focusWindow() const { return focus_; }

  MessageQueue& queue() { return queue_; }

 protected:
  WindowSystem();

  // Backend side of the loop. connectionFd() is polled beside the queue (-1: none);
  // pumpEvents() turns every native event already received into messages without
  // blocking; it runs before each look at the queue.
  virtual int connectionFd() const { return -1; }
  virtual void pumpEvents() {}

  // Every window registers at creation and unregisters when destroyed.
  void addWindow(NativeWindow* window);
  void removeWindow(NativeWindow* window);
  const std::vector<NativeWindow*>& windows() const { return windows_; }

 private:
  friend class NativeWindow;

  bool take(Message* out, bool* quit);
  bool takePaint(Message* out);

  MessageQueue queue_;
  std::vector<NativeWindow*> windows_;  // UI thread's list, creation order
  NativeWindow* capture_ = nullptr;
  NativeWindow* focus_ = nullptr;
  uint32_t currentKeys_ = 0;
};

}  // namespace zid
