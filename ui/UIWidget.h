#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/window/NativeWindow.h"
#include "platform/window/Rect.h"
#include "ui/ImageSurface.h"
#include "ui/UIEvent.h"

namespace zid {

class ResourcePack;

// The base of every element of the toolkit: a rectangle inside one top-level window that
// shows one frame of an image grid, owns its children (list order is z-order, last on top)
// and turns the mouse and focus calls its window routes to it into notifications for its
// parent. Rectangles are in client coordinates of the top-level window.
//
// Only the thread that owns the hosting window may call anything: the widget talks to its
// window with synchronous messages (WM_UI_WIDGET) and invalidation.
//
// Setters ignore repeated values: no repaint, no notification. Operations answer int flags
// (1 yes, 0 no).
class UIWidget {
 public:
  // Rectangle form: |rect| relative to the parent, the image scaled into it (stretch 1).
  UIWidget(const Rect& rect, const ImageName& image, UIWidget* parent, int id,
           uint32_t colorKey = 0, const char* resourceType = "IMAGE",
           const ResourcePack* module = nullptr);
  // Position form: at (x, y) relative to the parent, the size of the image, frames copied
  // 1:1 (stretch 0).
  UIWidget(int x, int y, const ImageName& image, UIWidget* parent, int id, uint32_t colorKey = 0,
           const char* resourceType = "IMAGE", const ResourcePack* module = nullptr);
  // Deletes the children, leaves the parent and tells the window to forget the widget.
  virtual ~UIWidget();
  UIWidget(const UIWidget&) = delete;
  UIWidget& operator=(const UIWidget&) = delete;

  virtual void SetVisible(int visible);
  virtual void SetEnabled(int enabled);
  // Without a parent nothing changes, not even the children.
  virtual void SetEventForwarding(int forward, int recurse);
  // Also cuts the rectangle to one frame. Zero columns or rows are ignored.
  virtual void SetFrameGrid(uint32_t cols, uint32_t rows);
  virtual void GetFrameGrid(uint32_t* cols, uint32_t* rows) const;
  virtual void SetFrame(int col, int row);
  virtual void GetFrame(int* col, int* row) const;
  // 0..255; larger values are taken as 255.
  virtual void SetAlpha(uint32_t alpha);
  virtual void GetAlpha(uint32_t* alpha) const;
  // Mirrors the pixels of every frame in place; setting a flag back restores them.
  virtual void SetMirror(int horizontal, int vertical);
  virtual void GetMirror(int* horizontal, int* vertical) const;
  // The cursor shown over the widget; none leaves the cursor alone.
  virtual void SetCursor(std::optional<CursorKind> cursor);
  virtual void GetCursor(std::optional<CursorKind>* cursor) const;
  virtual int RequestFocus();
  virtual int HasFocus();
  virtual int IsVisible();
  virtual int IsEnabled();
  virtual int IsStretched() const;
  // 1 only with a parent and forwarding on.
  virtual int ForwardsEvents() const;
  // 1 when |widget| is somewhere below this one (not this one itself).
  virtual int ContainsWidget(const UIWidget* widget) const;
  virtual NativeWindow* GetWindowHandle() const;
  // Queues the widget for deletion by its window after the current message.
  virtual void DeleteLater();
  // Invalidates |area| (none: the own rectangle) cut to the parent's rectangle.
  virtual void Invalidate(const Rect* area, int erase);
  // Reports the rectangle relative to the parent in |old| (may be null); then, given a
  // different rectangle (relative to the parent) or stretch flag, moves there, repaints old
  // and new area and moves the children along.
  virtual void SetBounds(Rect* old, const Rect* rect, int stretch);
  virtual void GetRect(Rect* rect) const;
  // The topmost visible, enabled widget at (x, y) (window client coordinates) or null.
  virtual UIWidget* HitTest(int x, int y);
  // Moves the widget (keeping its offset) under |parent|; answers the old parent. None
  // changes nothing. Moved to another window, it is forgotten by the old one first.
  virtual UIWidget* SetParent(UIWidget* parent);
  virtual UIWidget* GetFocusedWidget();
  // Copies |length| bytes (-1: a NUL-terminated string with its terminator); null clears.
  virtual void SetUserData(const void* data, int length);
  virtual const void* GetUserData() const;
  virtual int GetId() const;
  // Paints the widget and its subtree, cut to |clip| and the own rectangle.
  virtual void PaintTree(cairo_t* cr, const Rect* clip);
  // Draws the current frame into the rectangle.
  virtual void Draw(cairo_t* cr);

  // Mouse calls from the window; wParam is the key state, lParam the packed position.
  virtual void OnMouseEnter(uintptr_t wParam, intptr_t lParam);
  virtual void OnMouseMove(uintptr_t wParam, intptr_t lParam);
  virtual void OnMouseHover(uintptr_t wParam, intptr_t lParam);
  virtual void OnMouseLeave(uintptr_t wParam, intptr_t lParam);
  virtual void OnLButtonDown(uintptr_t wParam, intptr_t lParam);
  virtual void OnLButtonUp(uintptr_t wParam, intptr_t lParam);
  virtual void OnLButtonDblClk(uintptr_t wParam, intptr_t lParam);
  virtual void OnRButtonDown(uintptr_t wParam, intptr_t lParam);
  virtual void OnRButtonUp(uintptr_t wParam, intptr_t lParam);
  virtual void OnRButtonDblClk(uintptr_t wParam, intptr_t lParam);
  virtual void OnMButtonDown(uintptr_t wParam, intptr_t lParam);
  virtual void OnMButtonUp(uintptr_t wParam, intptr_t lParam);
  virtual void OnMButtonDblClk(uintptr_t wParam, intptr_t lParam);
  virtual void OnMouseWheel(uintptr_t wParam, intptr_t lParam);
  // 1 when the widget set its cursor.
  virtual int OnSetCursor();
  virtual int OnSetFocus();
  virtual void OnKillFocus();
  // The window took the focus away without a kill-focus, because this widget or a parent
  // was hidden, disabled, deleted or moved to another window. Nothing is notified; a widget
  // that keeps state while focused lets it go here. The base does nothing.
  virtual void OnFocusDropped();
  // A notification from |source| (a child, or deeper when forwarded). The base passes it
  // to the parent when forwarding is on.
  virtual void OnNotify(const UIEvent* event, UIWidget* source);
  // A window message for the focused widget; 1 when handled, with the answer in |result|.
  virtual int OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);

 protected:
  // Raises a notification from this widget: it reaches the parent's OnNotify when forwarding
  // is on, never an override of this widget.
  void Notify(int32_t code, uintptr_t wParam, intptr_t lParam);
  // Sends a message to the hosting window; 0 without one.
  intptr_t SendToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam);
  cairo_surface_t* image() const { return image_.get(); }
  int imageWidth() const { return imageWidth_; }
  int imageHeight() const { return imageHeight_; }
  int hasAlpha() const { return hasAlpha_; }
  // The part of the image one frame takes.
  int frameWidth() const;
  int frameHeight() const;
  UIWidget* parent() const { return parent_; }
  const std::vector<UIWidget*>& children() const { return children_; }
  // For UIWindow: the handle arrives after the widget part exists, and the window's own
  // rectangle is its client area.
  void setWindowHandle(NativeWindow* handle);
  const Rect& rect() const { return rect_; }

 private:
  UIWidget(const ImageName& image, UIWidget* parent, int id, uint32_t colorKey,
           const char* resourceType, const ResourcePack* module, int stretch);
  void attach(const Rect& relative);
  void moveChildren(int oldLeft, int oldTop);
  Rect parentRect() const;

  NativeWindow* handle_ = nullptr;
  std::vector<UIWidget*> children_;
  std::unique_ptr<uint8_t[]> userData_;
  UIWidget* parent_;
  SurfacePtr image_;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  int hasAlpha_ = 0;
  int enabled_ = 1;
  int visible_ = 1;
  int forward_ = 0;
  int mirrorH_ = 0;
  int mirrorV_ = 0;
  int stretch_;
  Rect rect_;
  int id_;
  uint32_t frameCols_ = 1;
  uint32_t frameRows_ = 1;
  int frameCol_ = 0;
  int frameRow_ = 0;
  uint32_t alpha_ = 255;
  std::optional<CursorKind> cursor_;
};

}  // namespace zid
