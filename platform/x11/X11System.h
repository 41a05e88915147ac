#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>

#include <memory>
#include <string>

#include "platform/window/WindowSystem.h"
#include "platform/x11/X11Keyboard.h"

namespace zid {

class X11Window;

// The X11 backend on xcb: one connection, windows on a 32-bit ARGB visual, native events
// turned into window messages in pumpEvents(). UI thread only, like WindowSystem.
class X11System : public WindowSystem {
 public:
  // Connects to |display| (null = $DISPLAY). Null, with |error| set, when the display
  // cannot be opened or offers no 32-bit ARGB visual.
  static std::unique_ptr<WindowSystem> open(const char* display, std::string* error);
  ~X11System() override;

  WindowBackend backend() const override { return WindowBackend::kX11; }
  std::unique_ptr<NativeWindow> createWindow(const WindowParams& params,
                                             WindowHandler* handler) override;
  // _NET_WORKAREA of the current desktop, else the whole screen.
  Rect workArea() override;

  // For the windows.
  struct Atoms {
    xcb_atom_t wmProtocols, wmDeleteWindow, wmChangeState, utf8String, netWmName, netWmWindowType,
        netWmWindowTypeNormal, netWmWindowTypeDialog, netWmPid, netWmMoveResize, netSupported,
        netSupportingWmCheck, netWorkArea, netCurrentDesktop, motifWmHints, compositorSelection;
  };
  xcb_connection_t* connection() const { return conn_; }
  // The display as it was opened (the argument, else $DISPLAY).
  const std::string& displayName() const { return displayName_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_visualid_t visual() const { return visual_; }
  const Atoms& atoms() const { return atoms_; }
  bool hasShape() const { return hasShape_; }
  // Whether a compositor owns _NET_WM_CM_S<screen>. Followed through XFixes selection
  // events where the server has XFixes (windows reshape at once when a compositor comes or
  // goes); otherwise asked again at most once a second, as presents must not wait for a
  // round trip each.
  bool compositorRunning();
  // Whether a window manager is running that does _NET_WM_MOVERESIZE.
  bool windowManagerMoves();
  xcb_cursor_t cursor(CursorKind kind);
  // Server time of the last event seen.
  xcb_timestamp_t lastTime() const { return lastTime_; }

 protected:
  int connectionFd() const override { return broken_ ? -1 : xcb_get_file_descriptor(conn_); }
  void pumpEvents() override;

 private:
  X11System() = default;
  bool init(const char* display, std::string* error);
  bool findArgbVisual();
  void internAtoms();
  void loadKeyboard();
  X11Window* windowFor(xcb_window_t id) const;
  // One native event, sorted by family; each family turns it into window calls.
  void handle(xcb_generic_event_t* event);
  void handleError(const xcb_generic_error_t* err);
  void handleWindowState(xcb_generic_event_t* event);  // expose, configure, reparent, map
  void handlePointer(xcb_generic_event_t* event);      // motion, buttons
  void handleCrossing(const xcb_enter_notify_event_t* e, bool enter);
  void handleKey(X11Window* w, const xcb_key_press_event_t* e, bool press);
  void handleFocus(const xcb_focus_in_event_t* e, bool in);
  void handleClientMessage(const xcb_client_message_event_t* e);
  // Property and keyboard-mapping changes, compositor selection (XFixes).
  void handleServerNotice(xcb_generic_event_t* event);
  void watchCompositor();
  bool askCompositorOwner();
  xcb_generic_event_t* nextEvent();

  xcb_connection_t* conn_ = nullptr;
  std::string displayName_;
  xcb_screen_t* screen_ = nullptr;
  int screenNumber_ = 0;
  xcb_visualid_t visual_ = 0;
  Atoms atoms_{};
  bool hasShape_ = false;
  bool compositor_ = false;
  uint64_t compositorCheckedAt_ = 0;
  uint8_t xfixesFirstEvent_ = 0;  // 0: no XFixes
  xcb_cursor_context_t* cursorContext_ = nullptr;
  xcb_cursor_t cursors_[4] = {};
  X11Keyboard keyboard_;
  xcb_timestamp_t lastTime_ = 0;
  xcb_generic_event_t* lookahead_ = nullptr;  // read ahead to spot key auto-repeat
  int errorsReported_ = 0;
  bool broken_ = false;  // the connection failed; the loop was asked to quit
};

}  // namespace zid
