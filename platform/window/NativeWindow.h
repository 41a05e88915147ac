#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/window/Rect.h"
#include "platform/window/WindowMessages.h"

namespace zid {

class InputTranslator;
class WindowHandler;
class WindowSystem;

// The mouse cursor shapes the toolkit can ask for.
enum class CursorKind {
  kArrow,
  kHand,
  kIBeam,
  kWait,
};

// A premultiplied ARGB32 image as Cairo keeps it (CAIRO_FORMAT_ARGB32: one 32-bit word per
// pixel, bytes B, G, R, A in memory). Not owned.
struct PixelBuffer {
  const uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
};

// How a top-level window starts out. It is created hidden: show(true) maps it.
struct WindowParams {
  Rect bounds;        // screen position and size; an empty size becomes 1 x 1
  std::string title;  // UTF-8, shown by task bars and window lists
  // Two presses close in time and place give a WM_xBUTTONDBLCLK for the second
  // (the class style CS_DBLCLKS).
  bool doubleClicks = true;
  // Kept above this window by the window manager (a dialog of it). Not owned.
  NativeWindow* owner = nullptr;
  // A dialog rather than an application window (window managers treat it as such).
  bool dialog = false;
};

// A borderless top-level window with per-pixel alpha: the stand-in for a layered popup
// window of the original program. Created by WindowSystem::createWindow, owned by whoever
// created it; deleting it destroys the native window (as destroy() does).
//
// Threads: everything is for the UI thread (the thread that runs the WindowSystem's loop)
// except post(), which any thread may call while the object exists. Workers that may
// outlive the window post through WindowSystem::post instead, which checks the handle.
//
// The handler receives every message of the window; messages it does not handle it passes
// to defaultProc(). Without a handler, messages go to defaultProc() directly.
class NativeWindow {
 public:
  virtual ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  WindowSystem& system() const { return system_; }
  WindowHandler* handler() const { return handler_; }
  void setHandler(WindowHandler* handler) { handler_ = handler; }
  // False once destroy() ran: the handle is then no window any more (IsWindow).
  bool alive() const { return alive_; }

  // DestroyWindow: sends WM_DESTROY to the handler, releases capture, timers, queued
  // messages and the native window. Idempotent; every later call is a no-op. A handler
  // that is itself being destroyed calls setHandler(nullptr) first.
  void destroy();

  // The title (UTF-8). Repeated values change nothing.
  void setTitle(const std::string& utf8);
  const std::string& title() const { return title_; }

  // MoveWindow / SetWindowPos: new screen position and size (empty sizes become 1 x 1).
  // Every change of position, by this call or by the user, posts WM_MOVE.
  void setBounds(const Rect& screen);
  void move(int x, int y);
  // GetWindowRect: the screen rectangle, following moves made by the user or the window
  // manager as the backend learns of them.
  Rect bounds() const { return bounds_; }
  // GetClientRect: (0, 0, width, height).
  Rect clientRect() const { return {0, 0, bounds_.width(), bounds_.height()}; }

  // ShowWindow without activation (SW_SHOWNA / SW_HIDE).
  void show(bool visible);
  // IsWindowVisible: the shown flag, also while minimised.
  bool isVisible() const { return visible_ && alive_; }
  // EnableWindow: a disabled window gets no mouse or keyboard messages.
  void enable(bool enabled);
  bool isEnabled() const { return enabled_ && alive_; }

  // UpdateLayeredWindow: shows |frame| as the window's content, top-left at the client
  // origin and cut to the client size. Only |dirty| (client coordinates) needs to be sent
  // when given; the rest of the window keeps what it showed. The pixels are copied before
  // the call returns.
  void present(const PixelBuffer& frame, const Rect* dirty = nullptr);

  // InvalidateRect: adds |area| (client coordinates; null = everything) to the update
  // region. Update regions coalesce into one WM_PAINT, delivered when no posted or input
  // message is waiting.
  void invalidate(const Rect* area = nullptr);
  // GetUpdateRect: while WM_PAINT is handled, the area it repaints; else the pending area.
  Rect updateRect() const { return painting_ ? paintArea_ : update_; }

  // SetCapture / ReleaseCapture: while captured, every mouse message goes to this window
  // (coordinates may lie outside the client area) and no WM_SETCURSOR is sent.
  void setCapture();
  void releaseCapture();
  bool hasCapture() const;

  // SetCursor for this window; kept until changed.
  void setCursor(CursorKind kind);
  CursorKind cursor() const { return cursor_; }

  // SetFocus: asks for the keyboard focus. The window learns that it has it (or lost it)
  // through WM_SETFOCUS / WM_KILLFOCUS, which arrive as queued messages.
  void setFocus();
  bool hasFocus() const { return focused_; }

  // TrackMouseEvent: TME_HOVER gives one WM_MOUSEHOVER (wParam key state, lParam position)
  // after the pointer rested |hoverMs| (HOVER_DEFAULT = 400) within a few pixels; TME_LEAVE
  // gives one WM_MOUSELEAVE when the pointer leaves the window (at once when it is not in
  // the window now; deferred while a button is held). Each request is used up by its
  // message; TME_CANCEL removes the given kinds.
  void trackMouse(uint32_t flags, uint32_t hoverMs);

  // SetTimer / KillTimer: WM_TIMER with wParam = |id| every |periodMs| (at least 10).
  // Setting an existing id restarts it with the new period. Timers never pile up: at most
  // one WM_TIMER of a timer waits at a time. KillTimer is false for an unknown id.
  bool setTimer(uintptr_t id, uint32_t periodMs);
  bool killTimer(uintptr_t id);

  // SendMessage from the UI thread: calls the handler now and returns its result
  // (0 for a destroyed window).
  intptr_t send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  // PostMessage: queues the message; false when the window is destroyed.
  bool post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

  // DefWindowProc: WM_CLOSE destroys the window; WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE,
  // SC_MINIMIZE minimises; WM_NCLBUTTONDOWN with HTCAPTION starts a window drag;
  // WM_SETCURSOR sets the arrow; WM_ERASEBKGND answers 1; WM_PAINT validates.
  // Everything else answers 0.
  intptr_t defaultProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

  // The work of WM_NCLBUTTONDOWN/HTCAPTION: let the user move the window while the left
  // button is held (through the window manager where there is one). Nothing happens when
  // the button is no longer down.
  void beginMoveDrag();
  // SC_MINIMIZE: iconify (where a window manager can show icons).
  void minimize();
  // A text by which another process can bring this window to the front
  // (WindowSystem::activate); empty where the backend has none (headless).
  virtual std::string activationName() const { return std::string(); }

 protected:
  NativeWindow(WindowSystem& system, const WindowParams& params, WindowHandler* handler);

  // Backend hooks, called after the common state changed. |bounds| is the new screen
  // rectangle; present areas are clipped to the client size and never empty.
  virtual void applyBounds(const Rect& bounds) = 0;
  virtual void applyTitle(const std::string& utf8) = 0;
  virtual void applyVisible(bool visible) = 0;
  virtual void applyPresent(const PixelBuffer& frame, const Rect& area) = 0;
  virtual void applyCapture(bool captured) = 0;
  virtual void applyCursor(CursorKind kind) = 0;
  virtual void applyFocus() = 0;
  virtual void applyMoveDrag() = 0;
  virtual void applyMinimize() = 0;
  // Releases the native window. Called once, from destroy() (the derived destructor must
  // call destroy() itself, as hooks cannot run from this class's destructor).
  virtual void applyDestroy() = 0;

  // For backends: native events go in here and come out as queued messages.
  InputTranslator& input() { return *input_; }
  // The backend learnt the window's real place (moved by the user or the window manager).
  void boundsChanged(const Rect& screen);
  // Keyboard focus arrived or left: posts WM_SETFOCUS / WM_KILLFOCUS on a change.
  void focusChanged(bool focused);

 private:
  void storeBounds(const Rect& screen);

  friend class WindowSystem;

  WindowSystem& system_;
  WindowHandler* handler_;
  std::unique_ptr<InputTranslator> input_;
  std::string title_;
  Rect bounds_;
  Rect update_;     // pending invalid area, client coordinates
  Rect paintArea_;  // the area of the WM_PAINT being handled
  bool painting_ = false;
  bool alive_ = true;
  bool visible_ = false;
  bool enabled_ = true;
  bool focused_ = false;
  CursorKind cursor_ = CursorKind::kArrow;
  bool cursorApplied_ = false;
};

}  // namespace zid
