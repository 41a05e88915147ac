/*
 * Drives a four-frame button picture from pointer and visibility changes: hover and press select
 * the normal, over or pressed frame, and disabling shows the fourth frame. Each handler updates
 * the state and frame first, then calls the UIWidget base so its own handling still runs. Click
 * notifications go out only after the base release handler has returned.
 */
#include "ui/UIButton.h"

namespace zid {

UIButton::UIButton(int x, int y, const ImageName& image, UIWidget* parent, int id,
                   uint32_t colorKey, const char* resourceType, const ResourcePack* module)
    : UIWidget(x, y, image, parent, id, colorKey, resourceType, module) {
  SetCursor(CursorKind::kHand);
  SetFrameGrid(4, 1);
  SetFrame(kNormal, 0);
  SetEventForwarding(1, 1);
}

void UIButton::SetVisible(int visible) {
  // An unchanged value returns early, so re-showing a shown button keeps its current frame.
  if ((visible ? 1 : 0) == UIWidget::IsVisible()) return;
  // Showing or hiding drops any press and hover, so a button that comes back starts in the normal
  // frame.
  pressed_ = hovered_ = 0;
  SetFrame(kNormal, 0);
  UIWidget::SetVisible(visible);
}

void UIButton::SetEnabled(int enabled) {
  if ((enabled ? 1 : 0) == UIWidget::IsEnabled()) return;
  pressed_ = hovered_ = 0;
  SetFrame(enabled ? kNormal : kDisabled, 0);
  UIWidget::SetEnabled(enabled);
}

void UIButton::OnMouseEnter(uintptr_t wParam, intptr_t lParam) {
  hovered_ = 1;
  SetFrame(pressed_ ? kPressed : kOver, 0);
  UIWidget::OnMouseEnter(wParam, lParam);
}

void UIButton::OnMouseLeave(uintptr_t wParam, intptr_t lParam) {
  hovered_ = 0;
  // Leaving always shows the normal frame, even mid-press; re-entering while pressed shows the
  // pressed frame again.
  SetFrame(kNormal, 0);
  UIWidget::OnMouseLeave(wParam, lParam);
}

void UIButton::press() {
  pressed_ = 1;
  SetFrame(kPressed, 0);
}

void UIButton::release() {
  pressed_ = 0;
  // A release away from the button leaves the normal frame set by the leave.
  if (hovered_) SetFrame(kOver, 0);
}

void UIButton::OnLButtonDown(uintptr_t wParam, intptr_t lParam) {
  press();
  UIWidget::OnLButtonDown(wParam, lParam);
}

void UIButton::OnLButtonDblClk(uintptr_t wParam, intptr_t lParam) {
  press();
  UIWidget::OnLButtonDblClk(wParam, lParam);
}

void UIButton::OnRButtonDown(uintptr_t wParam, intptr_t lParam) {
  press();
  UIWidget::OnRButtonDown(wParam, lParam);
}

void UIButton::OnRButtonDblClk(uintptr_t wParam, intptr_t lParam) {
  press();
  UIWidget::OnRButtonDblClk(wParam, lParam);
}

void UIButton::OnLButtonUp(uintptr_t wParam, intptr_t lParam) {
  release();
  UIWidget::OnLButtonUp(wParam, lParam);
  // hovered_ is read after the base handler, and a click is reported only when the release happens
  // over the button.
  if (hovered_) Notify(UIE_BUTTON_CLICK, wParam, lParam);
}

void UIButton::OnRButtonUp(uintptr_t wParam, intptr_t lParam) {
  release();
  UIWidget::OnRButtonUp(wParam, lParam);
  if (hovered_) Notify(UIE_BUTTON_RCLICK, wParam, lParam);
}

}  // namespace zid
