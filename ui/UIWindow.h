#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"
#include "ui/UIWidget.h"

namespace zid {

// Extended styles, styles and class styles the constructor understands, with the numbers
// of the system the toolkit was written for.
constexpr uint32_t WS_EX_LAYERED = 0x00080000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t CS_DBLCLKS = 0x0008;

// The root of a widget tree: owns a native top-level window and a back buffer (a Cairo
// ARGB32 surface of the client size) the whole tree is painted into, routes mouse, focus,
// keyboard and timer messages to the widgets, and keeps the per-thread registry of windows
// that RunMessageLoop consults. Its own widget rectangle is always its client area. The
// cursor asked for before a pointer message is that of the widget the message finds under
// the pointer.
//
// UI thread only; other threads post messages to GetWindowHandle() through the
// WindowSystem.
class UIWindow : public UIWidget, public WindowHandler {
 public:
  // Creates the native window at screen position (x, y), sized to the background image.
  // |className| names the window for task bars; |owner| keeps it above another window;
  // WS_EX_LAYERED paints with per-pixel alpha; WS_VISIBLE shows it at once; CS_DBLCLKS
  // turns quick second presses into double-clicks. When the native window cannot be made,
  // the object stays without handle and every window operation does nothing.
  UIWindow(WindowSystem& system, int x, int y, const ImageName& image, const char* className,
           NativeWindow* owner, uint32_t exStyle, uint32_t style, uint32_t classStyle, int id,
           uint32_t colorKey = 0, const char* resourceType = "IMAGE",
           const ResourcePack* module = nullptr);
  ~UIWindow() override;

  // The message map; messages it does not finish go to the focused widget, then to the
  // platform's default handling.
  virtual intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Called by RunMessageLoop before dispatching; 1 consumes the message.
  virtual int PreTranslateMessage(Message* message);
  // 1 when a left press on |hit| inside |*area| (client coordinates) should drag the
  // window. The base never drags.
  virtual int IsDragArea(Rect* area, UIWidget* hit);
  // 1 lets WM_CLOSE end the message loop and destroy the window.
  virtual int CanClose();
  // WM_TIMER of a timer set with SetTimer.
  virtual void OnTimer(uintptr_t id);

  void SetVisible(int visible) override;
  void SetEnabled(int enabled) override;
  int IsVisible() override;
  int IsEnabled() override;
  // |rect| is in screen coordinates: moves and resizes the native window and makes a new
  // back buffer; |old| receives the client rectangle.
  void SetBounds(Rect* old, const Rect* rect, int stretch) override;

  // Centres the window in |area| (screen coordinates); none: over the owner, or in the work
  // area without one.
  void CenterWindow(const Rect* area);
  int SetTimer(uintptr_t id, uint32_t periodMs);
  int KillTimer(uintptr_t id);
  // A timer that calls |tick| instead of OnTimer, with |owner|'s address as its id (a
  // widget's own timer, as the text field's caret blink). Setting it again replaces it.
  int SetWidgetTimer(const UIWidget* owner, uint32_t periodMs, std::function<void()> tick);
  int KillWidgetTimer(const UIWidget* owner);
  int HasWidgetTimer(const UIWidget* owner) const;

  // 1 for a window painted with per-pixel alpha (WS_EX_LAYERED).
  int IsLayered() const { return layered_ ? 1 : 0; }
  WindowSystem& system() const { return system_; }
  // The back buffer (null before the window has a size).
  cairo_surface_t* BackBuffer() const { return backBuffer_.get(); }

  // Makes the program's folder the working one, so that relative picture paths (and folders
  // the user types) are taken from there, whoever started the program where. Called once by
  // a program's entry, before its first window; false when it stays where it was.
  static bool EnterProgramFolder();
  // The window registered for |handle| on the calling thread, or null.
  static UIWindow* FromHandle(const NativeWindow* handle);
  // Gets and dispatches messages until WM_QUIT, offering each to PreTranslateMessage of the
  // registered window it is for. Posts the quit again on the way out so that an enclosing
  // loop ends too. Returns the exit code.
  static int RunMessageLoop(WindowSystem& system);

 protected:
  intptr_t windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // The widgets the window tracks, for derived windows and tests.
  UIWidget* hoverWidget() const { return hover_; }
  UIWidget* pressedWidget() const { return pressed_; }
  UIWidget* focusWidget() const { return focus_; }

 private:
  // What WindowProc does not finish: the focused widget, then the platform.
  intptr_t passOn(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // WM_SETCURSOR; true when finished, with the answer in |*result|.
  bool setCursor(intptr_t lParam, intptr_t* result);
  // WM_TIMER: a widget's timer, else OnTimer.
  void runTimer(uintptr_t id);
  // Returns true when the message is finished, with the answer in |*result|.
  bool handleMouse(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
  void mouseMove(int x, int y, uintptr_t wParam, intptr_t lParam);
  // A press or double-click; true (with |*result|) when it started a window drag.
  bool buttonDown(uint32_t message, int x, int y, uintptr_t wParam, intptr_t lParam,
                  intptr_t* result);
  // A left press at (x, y) in the hovered widget's drag area: hands the drag to the platform.
  bool startsDrag(int x, int y, intptr_t lParam);
  void buttonUp(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Makes the widget at (x, y) the hovered one, with leave and enter calls on a change,
  // then answers a WM_SETCURSOR that waited for this pointer message.
  void updateHover(int x, int y, uintptr_t wParam, intptr_t lParam);
  bool handleWidgetCommand(uintptr_t command, UIWidget* widget, intptr_t* result);
  void paint(uint32_t message, uintptr_t wParam);
  void moveFocusTo(UIWidget* widget);
  // Deletes the queued widgets; false when the window itself was among them (and is gone).
  bool drainDeletions();

  WindowSystem& system_;
  NativeWindow* owner_;
  std::unique_ptr<NativeWindow> native_;
  SurfacePtr backBuffer_;
  int tracking_ = 0;
  bool cursorPending_ = false;
  std::vector<UIWidget*> pendingDeletions_;
  UIWidget* focus_;
  UIWidget* pressed_;
  UIWidget* hover_;
  bool layered_;
  int visibleFlag_ = 0;
  int enabledFlag_ = 1;
  std::map<uintptr_t, std::function<void()>> widgetTimers_;
};

}  // namespace zid
