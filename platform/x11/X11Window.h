#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/window/NativeWindow.h"
#include "platform/x11/AlphaShape.h"

namespace zid {

class X11System;

// A top-level window of the X11 backend: an unmanaged-looking (no decorations) window on
// the 32-bit ARGB visual with its own colormap. Without a compositor its bounding shape is
// cut to the content's alpha >= 128 area; its input shape always leaves out fully
// transparent pixels. X11System feeds it the events of its window id.
class X11Window : public NativeWindow {
 public:
  X11Window(X11System& system, const WindowParams& params, WindowHandler* handler);
  ~X11Window() override;
  // Makes the X window; false (and nothing made) on failure.
  bool create(const WindowParams& params);

  xcb_window_t id() const { return window_; }
  std::string activationName() const override;

  // Native events, from X11System. Times are server times, coordinates as the event has
  // them, |state| the core modifier state.
  void onExpose(const Rect& area, bool last);
  void onPointer(int x, int y, int rootX, int rootY, uint16_t state);
  void onMotion(int x, int y, uint32_t time);
  void onButton(bool press, uint8_t button, int x, int y, uint32_t time);
  void onCrossing(bool enter, uint8_t mode, int x, int y, uint32_t time);
  void onFocus(bool in) { focusChanged(in); }
  void onConfigure(const Rect& bounds, bool rootCoordinates);
  void onReparent(bool toRoot) { reparented_ = !toRoot; }
  void onMapped(bool mapped);
  void onKey(uint32_t vk, bool press, bool repeat, const std::u16string& text, uint32_t time);
  void onCloseRequest() { post(WM_SYSCOMMAND, SC_CLOSE, 0); }
  // A compositor started or stopped: cut the window to its content, or stop cutting.
  void compositorChanged();

 protected:
  void applyBounds(const Rect& bounds) override;
  void applyTitle(const std::string& utf8) override;
  void applyVisible(bool visible) override;
  void applyPresent(const PixelBuffer& frame, const Rect& area) override;
  void applyCapture(bool captured) override;
  void applyCursor(CursorKind kind) override;
  void applyFocus() override;
  void applyMoveDrag() override;
  void applyMinimize() override;
  void applyDestroy() override;

 private:
  // The server-side window, its colormap and graphics context; false when the server
  // refused the window.
  bool makeWindow(const Rect& b);
  // Class, protocols, no decorations, type, pid, input hints, owner.
  void describeToWindowManager(const WindowParams& params);
  void putImage(const PixelBuffer& frame, const Rect& area);
  void applyShapes(bool inputChanged, bool boundingChanged);
  void setShape(uint8_t kind, const std::vector<Rect>& rects);
  void sendToRoot(xcb_atom_t type, const uint32_t (&data)[5]);

  X11System& x11_;
  xcb_window_t window_ = 0;
  xcb_colormap_t colormap_ = 0;
  xcb_gcontext_t gc_ = 0;
  Rect exposed_;
  bool reparented_ = false;
  bool mapped_ = false;
  bool focusWhenMapped_ = false;
  // Pointer position on the screen at the last pointer event.
  int rootX_ = 0, rootY_ = 0;
  // Moving the window ourselves (no window manager): where the pointer and the window were.
  bool selfDrag_ = false;
  int dragRootX_ = 0, dragRootY_ = 0;
  Rect dragStart_;
  AlphaShape boundingShape_{128};
  AlphaShape inputShape_{1};
  // Whether the X server has the bounding shape cut (false: whole window shown).
  bool boundingCut_ = false;
  std::vector<uint8_t> band_;
};

}  // namespace zid
