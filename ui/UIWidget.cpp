/*
 * Keeps a tree of widgets that share one native window: each holds its rectangle in window
 * coordinates, a list of children it owns, and the window handle taken from its parent. Positions
 * given by callers are relative to the parent's top-left and are translated on the way in and out,
 * and moves carry children along through moveChildren. Requests that belong to the window, such as
 * focus, release and deferred delete, go out as WM_UI_WIDGET messages through SendToWindow.
 * PaintTree draws a widget and then its children in list order, HitTest searches that list
 * backwards, and notifications and messages climb to the parent only while forwarding is on.
 */
#include "ui/UIWidget.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "ui/PixelOps.h"

namespace zid {

UIWidget::UIWidget(const ImageName& image, UIWidget* parent, int id, uint32_t colorKey,
                   const char* resourceType, const ResourcePack* module, int stretch)
    : parent_(parent), stretch_(stretch), id_(id) {
  // A failed load leaves no image and a 0x0 size, so frame sizes are zero and Draw does nothing.
  image_ = LoadImageSurface(image, &imageWidth_, &imageHeight_, &hasAlpha_, colorKey, resourceType,
                            module);
  if (!image_) imageWidth_ = imageHeight_ = 0;
}

UIWidget::UIWidget(const Rect& rect, const ImageName& image, UIWidget* parent, int id,
                   uint32_t colorKey, const char* resourceType, const ResourcePack* module)
    : UIWidget(image, parent, id, colorKey, resourceType, module, 1) {
  attach(rect);
}

UIWidget::UIWidget(int x, int y, const ImageName& image, UIWidget* parent, int id,
                   uint32_t colorKey, const char* resourceType, const ResourcePack* module)
    : UIWidget(image, parent, id, colorKey, resourceType, module, 0) {
  attach({x, y, x + imageWidth_, y + imageHeight_});
}

void UIWidget::attach(const Rect& relative) {
  rect_ = relative;
  if (parent_) {
    parent_->children_.push_back(this);
    handle_ = parent_->handle_;
    // The given rect is relative to the parent: a parent at (100, 50) and {10, 10, 60, 40} give
    // {110, 60, 160, 90}. The widget also joins the parent's window.
    rect_ = relative.translated(parent_->rect_.left, parent_->rect_.top);
  }
  Invalidate(nullptr, 0);
}

UIWidget::~UIWidget() {
  // Each child's destructor takes itself off this list.
  while (!children_.empty()) delete children_.front();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // The window is told to drop its focus, hover, capture or caret timer for this widget before the
  // pointer goes away.
  SendToWindow(WM_UI_WIDGET, UIW_RELEASE, reinterpret_cast<intptr_t>(this));
  Invalidate(nullptr, 0);
}

intptr_t UIWidget::SendToWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return handle_ ? handle_->send(message, wParam, lParam) : 0;
}

void UIWidget::Notify(int32_t code, uintptr_t wParam, intptr_t lParam) {
  const UIEvent event{static_cast<int32_t>(wParam), static_cast<int32_t>(lParam), code};
  UIWidget::OnNotify(&event, this);
}

// Frames are a grid of equal cells: a 120x40 image in 3 columns and 1 row gives 40x40 frames.
int UIWidget::frameWidth() const { return imageWidth_ / static_cast<int>(frameCols_); }
int UIWidget::frameHeight() const { return imageHeight_ / static_cast<int>(frameRows_); }

// A root widget clips to its own rectangle.
Rect UIWidget::parentRect() const { return parent_ ? parent_->rect_ : rect_; }

void UIWidget::setWindowHandle(NativeWindow* handle) { handle_ = handle; }

void UIWidget::SetVisible(int visible) {
  visible = visible ? 1 : 0;
  if (visible == visible_) return;
  // When there are children, every widget of the subtree, this one included, goes back to frame
  // (0, 0) breadth first; a widget without children keeps its frame.
  if (!children_.empty()) {
    std::deque<UIWidget*> pending{this};
    while (!pending.empty()) {
      UIWidget* w = pending.front();
      pending.pop_front();
      w->SetFrame(0, 0);
      pending.insert(pending.end(), w->children_.begin(), w->children_.end());
    }
  }
  visible_ = visible;
  Invalidate(nullptr, 0);
  // The window then releases its hold on the widget, and listeners get UIE_VISIBLE with the new
  // value in lParam.
  SendToWindow(WM_UI_WIDGET, UIW_RELEASE, reinterpret_cast<intptr_t>(this));
  Notify(UIE_VISIBLE, 0, visible);
}

void UIWidget::SetEnabled(int enabled) {
  enabled = enabled ? 1 : 0;
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Invalidate(nullptr, 0);
  SendToWindow(WM_UI_WIDGET, UIW_RELEASE, reinterpret_cast<intptr_t>(this));
  Notify(UIE_ENABLED, 0, enabled);
}

void UIWidget::SetEventForwarding(int forward, int recurse) {
  // A root widget has nobody to forward to, so its flag stays unchanged.
  if (!parent_) return;
  forward_ = forward ? 1 : 0;
  // Only recurse equal to exactly 1 walks the subtree; other nonzero values set this widget alone.
  if (recurse == 1) {
    for (UIWidget* child : children_) child->SetEventForwarding(forward, 1);
  }
}

void UIWidget::SetFrameGrid(uint32_t cols, uint32_t rows) {
  // Zero is refused, which keeps frameWidth and frameHeight from dividing by zero; the rect then
  // shrinks to the size of one frame.
  if (cols == 0 || rows == 0) return;
  frameCols_ = cols;
  frameRows_ = rows;
  rect_.right = rect_.left + frameWidth();
  rect_.bottom = rect_.top + frameHeight();
}

void UIWidget::GetFrameGrid(uint32_t* cols, uint32_t* rows) const {
  *cols = frameCols_;
  *rows = frameRows_;
}

void UIWidget::SetFrame(int col, int row) {
  if (col == frameCol_ && row == frameRow_) return;
  frameCol_ = col;
  frameRow_ = row;
  Invalidate(nullptr, 0);
}

void UIWidget::GetFrame(int* col, int* row) const {
  *col = frameCol_;
  *row = frameRow_;
}

void UIWidget::SetAlpha(uint32_t alpha) {
  alpha = std::min<uint32_t>(alpha, 255);
  if (alpha == alpha_) return;
  alpha_ = alpha;
  Invalidate(nullptr, 0);
}

void UIWidget::GetAlpha(uint32_t* alpha) const { *alpha = alpha_; }

void UIWidget::SetMirror(int horizontal, int vertical) {
  horizontal = horizontal ? 1 : 0;
  vertical = vertical ? 1 : 0;
  if (!image_ || (horizontal == mirrorH_ && vertical == mirrorV_)) return;
  // The image pixels are flipped in place frame by frame, so the stored flags follow the image's
  // state and a second flip restores it.
  if (horizontal != mirrorH_) MirrorFrameColumns(image_.get(), frameWidth(), frameCols_);
  if (vertical != mirrorV_) FlipFrameRows(image_.get(), frameHeight(), frameRows_);
  mirrorH_ = horizontal;
  mirrorV_ = vertical;
  Invalidate(nullptr, 0);
}

void UIWidget::GetMirror(int* horizontal, int* vertical) const {
  *horizontal = mirrorH_;
  *vertical = mirrorV_;
}

void UIWidget::SetCursor(std::optional<CursorKind> cursor) { cursor_ = cursor; }

void UIWidget::GetCursor(std::optional<CursorKind>* cursor) const { *cursor = cursor_; }

int UIWidget::RequestFocus() {
  return static_cast<int>(SendToWindow(WM_UI_WIDGET, UIW_FOCUS, reinterpret_cast<intptr_t>(this)));
}

int UIWidget::HasFocus() { return GetFocusedWidget() == this ? 1 : 0; }

int UIWidget::IsVisible() { return visible_; }

int UIWidget::IsEnabled() { return enabled_; }

int UIWidget::IsStretched() const { return stretch_; }

int UIWidget::ForwardsEvents() const { return parent_ && forward_ == 1 ? 1 : 0; }

int UIWidget::ContainsWidget(const UIWidget* widget) const {
  if (!widget) return 0;
  // Searches the whole subtree depth first, not only the direct children.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (*it == widget || (*it)->ContainsWidget(widget)) return 1;
  }
  return 0;
}

NativeWindow* UIWidget::GetWindowHandle() const { return handle_; }

void UIWidget::DeleteLater() {
  SendToWindow(WM_UI_WIDGET, UIW_DELETELATER, reinterpret_cast<intptr_t>(this));
}

void UIWidget::Invalidate(const Rect* area, int /*erase: there is no background erase here*/) {
  if (!handle_) return;
  // The repaint area is cut to the parent's rectangle, since PaintTree never draws a child outside
  // it.
  Rect cut = (area ? *area : rect_).intersected(parentRect());
  if (!cut.empty()) handle_->invalidate(&cut);
}

void UIWidget::SetBounds(Rect* old, const Rect* rect, int stretch) {
  const Rect origin = parent_ ? parent_->rect_ : Rect{};
  // |old| receives the position relative to the parent, the same form |rect| takes.
  const Rect relative = rect_.translated(-origin.left, -origin.top);
  if (old) *old = relative;
  // The same rect and stretch mean no repaint and no child moves.
  if (!rect || (*rect == relative && stretch == stretch_)) return;
  const Rect before = rect_;
  stretch_ = stretch;
  rect_ = rect->translated(origin.left, origin.top);
  const Rect both = before.united(rect_);
  // Both the old and the new areas are repainted, so the area the widget left is redrawn too.
  Invalidate(&both, 0);
  moveChildren(before.left, before.top);
}

void UIWidget::moveChildren(int oldLeft, int oldTop) {
  for (size_t i = 0; i < children_.size(); ++i) {
    UIWidget* child = children_[i];
    // Each child's offset is taken against the old origin, then SetBounds adds the new origin, so
    // children keep their place and move their own children in turn.
    const Rect keep = child->rect_.translated(-oldLeft, -oldTop);
    child->SetBounds(nullptr, &keep, child->stretch_);
  }
}

void UIWidget::GetRect(Rect* rect) const { *rect = rect_; }

UIWidget* UIWidget::HitTest(int x, int y) {
  // A hidden or disabled widget hides its whole subtree from hits.
  if (!IsVisible() || !IsEnabled()) return nullptr;
  const Rect area = parent_ ? rect_.intersected(parent_->rect_) : rect_;
  if (!area.contains(x, y)) return nullptr;
  // Children added later paint later, so they are searched first as the topmost.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (UIWidget* hit = (*it)->HitTest(x, y)) return hit;
  }
  return this;
}

UIWidget* UIWidget::SetParent(UIWidget* parent) {
  UIWidget* old = parent_;
  // A descendant as new parent would make a cycle; every refusal still returns the current parent.
  if (!parent || parent == this || ContainsWidget(parent)) return old;
  const Rect from = old ? old->rect_ : Rect{};
  // The old window must not keep its focus, hover, capture or the caret's timer for it.
  if (parent->handle_ != handle_) {
    SendToWindow(WM_UI_WIDGET, UIW_RELEASE, reinterpret_cast<intptr_t>(this));
  }
  if (old) {
    auto& siblings = old->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent->children_.push_back(this);
  parent_ = parent;
  // The whole subtree now lives in the new parent's window.
  std::deque<UIWidget*> pending{this};
  while (!pending.empty()) {
    UIWidget* w = pending.front();
    pending.pop_front();
    w->handle_ = parent->handle_;
    pending.insert(pending.end(), w->children_.begin(), w->children_.end());
  }
  const Rect before = rect_;
  // The offset from the old parent is kept: a widget 10 pixels inside its old parent sits 10
  // pixels inside the new one, and a widget with no parent is translated from (0, 0).
  rect_ = rect_.translated(parent->rect_.left - from.left, parent->rect_.top - from.top);
  moveChildren(before.left, before.top);
  return old;
}

UIWidget* UIWidget::GetFocusedWidget() {
  // The window answers with the focused widget's pointer; without a window the answer is 0.
  return reinterpret_cast<UIWidget*>(SendToWindow(WM_UI_WIDGET, UIW_GETFOCUS, 1));
}

void UIWidget::SetUserData(const void* data, int length) {
  userData_.reset();
  if (!data) return;
  // Length -1 means a NUL-terminated string, stored with its terminator; any other negative length
  // leaves no data.
  if (length == -1) length = static_cast<int>(std::strlen(static_cast<const char*>(data))) + 1;
  if (length < 0) return;
  // Never a null buffer for stored data, even of length 0.
  userData_.reset(new uint8_t[length > 0 ? length : 1]);
  std::memcpy(userData_.get(), data, static_cast<size_t>(length));
}

const void* UIWidget::GetUserData() const { return userData_.get(); }

int UIWidget::GetId() const { return id_; }

void UIWidget::PaintTree(cairo_t* cr, const Rect* clip) {
  if (!IsVisible()) return;
  // The paint area is this widget's rect cut by the caller's clip, and children get that area as
  // their clip, so they never paint outside a parent.
  const Rect area = (clip ? *clip : rect_).intersected(rect_);
  if (area.empty()) return;
  cairo_save(cr);
  cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
  cairo_clip(cr);
  Draw(cr);
  // Children paint after their parent, in list order, so later ones cover earlier ones.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->PaintTree(cr, &area);
  cairo_restore(cr);
}

void UIWidget::Draw(cairo_t* cr) {
  if (!image_) return;
  const int fw = frameWidth(), fh = frameHeight();
  const Rect dest = rect_;
  if (dest.empty() || fw <= 0 || fh <= 0) return;
  const int srcX = fw * frameCol_, srcY = fh * frameRow_;
  // Stretched, one frame scales to fill the rect: a 40x40 frame in an 80x20 rect gives scales 2
  // and 0.5. Unstretched, the source is the size of the rect and the scale is 1, so the image is
  // cropped rather than scaled.
  const int srcW = stretch_ ? fw : dest.width(), srcH = stretch_ ? fh : dest.height();
  const double sx = static_cast<double>(dest.width()) / srcW;
  const double sy = static_cast<double>(dest.height()) / srcH;
  cairo_save(cr);
  cairo_rectangle(cr, dest.left, dest.top, dest.width(), dest.height());
  cairo_clip(cr);
  cairo_translate(cr, dest.left, dest.top);
  cairo_scale(cr, sx, sy);
  // Only pixels that exist in the image are drawn: a source reaching past it adds nothing.
  cairo_rectangle(cr, 0, 0, imageWidth_ - srcX, imageHeight_ - srcY);
  cairo_clip(cr);
  cairo_set_source_surface(cr, image_.get(), -srcX, -srcY);
  // Nearest filtering keeps scaled pixels sharp instead of blending neighbours.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  // An opaque image at full widget alpha replaces the destination pixels; an image with alpha, or
  // a reduced widget alpha, blends over them.
  if (hasAlpha_ == 1 || alpha_ < 255) {
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr, alpha_ / 255.0);
  } else {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

void UIWidget::OnMouseEnter(uintptr_t wParam, intptr_t lParam) {
  // Asks the window to set the cursor again as the pointer crosses the widget's edge.
  SendToWindow(WM_SETCURSOR, 0, 0);
  Notify(UIE_MOUSEENTER, wParam, lParam);
}

void UIWidget::OnMouseMove(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_MOUSEMOVE, wParam, lParam);
}

void UIWidget::OnMouseHover(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_MOUSEHOVER, wParam, lParam);
}

void UIWidget::OnMouseLeave(uintptr_t wParam, intptr_t lParam) {
  SendToWindow(WM_SETCURSOR, 0, 0);
  Notify(UIE_MOUSELEAVE, wParam, lParam);
}

void UIWidget::OnLButtonDown(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_LBUTTONDOWN, wParam, lParam);
}

void UIWidget::OnLButtonUp(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_LBUTTONUP, wParam, lParam);
}

void UIWidget::OnLButtonDblClk(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_LBUTTONDBLCLK, wParam, lParam);
}

void UIWidget::OnRButtonDown(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_RBUTTONDOWN, wParam, lParam);
}

void UIWidget::OnRButtonUp(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_RBUTTONUP, wParam, lParam);
}

void UIWidget::OnRButtonDblClk(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_RBUTTONDBLCLK, wParam, lParam);
}

void UIWidget::OnMButtonDown(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_MBUTTONDOWN, wParam, lParam);
}

void UIWidget::OnMButtonUp(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_MBUTTONUP, wParam, lParam);
}

void UIWidget::OnMButtonDblClk(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_MBUTTONDBLCLK, wParam, lParam);
}

void UIWidget::OnMouseWheel(uintptr_t wParam, intptr_t lParam) {
  Notify(UIE_MOUSEWHEEL, wParam, lParam);
}

int UIWidget::OnSetCursor() {
  // 0 means this widget chose no cursor; 1 means it has one, even with no window to set it on.
  if (!cursor_) return 0;
  if (handle_) handle_->setCursor(*cursor_);
  return 1;
}

int UIWidget::OnSetFocus() {
  if (handle_) handle_->setFocus();
  Notify(UIE_SETFOCUS, 0, 0);
  return 1;
}

void UIWidget::OnKillFocus() { Notify(UIE_KILLFOCUS, 0, 0); }

void UIWidget::OnFocusDropped() {}

void UIWidget::OnNotify(const UIEvent* event, UIWidget* source) {
  // With forwarding off, the event stops here.
  if (ForwardsEvents()) parent_->OnNotify(event, source);
}

int UIWidget::OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  // 0 means not handled; with forwarding on, the parent's answer is returned.
  return ForwardsEvents() ? parent_->OnMessage(message, wParam, lParam, result) : 0;
}

}  // namespace zid
