#pragma once

#include "ui/UIWidget.h"

namespace zid {

// An image button. Its picture is a strip of four equal frames: normal, mouse over, pressed,
// disabled. A release over the button after a press on it notifies the parent: -199 for the
// left button, -198 for the right, with the release's key state and position. Forwards its
// events to the parent from the start; shows the hand cursor.
class UIButton : public UIWidget {
 public:
  UIButton(int x, int y, const ImageName& image, UIWidget* parent, int id, uint32_t colorKey = 0,
           const char* resourceType = "IMAGE", const ResourcePack* module = nullptr);

  void SetVisible(int visible) override;
  void SetEnabled(int enabled) override;
  void OnMouseEnter(uintptr_t wParam, intptr_t lParam) override;
  void OnMouseLeave(uintptr_t wParam, intptr_t lParam) override;
  void OnLButtonDown(uintptr_t wParam, intptr_t lParam) override;
  void OnLButtonUp(uintptr_t wParam, intptr_t lParam) override;
  void OnLButtonDblClk(uintptr_t wParam, intptr_t lParam) override;
  void OnRButtonDown(uintptr_t wParam, intptr_t lParam) override;
  void OnRButtonUp(uintptr_t wParam, intptr_t lParam) override;
  void OnRButtonDblClk(uintptr_t wParam, intptr_t lParam) override;

  int IsPressed() const { return pressed_; }
  int IsHovered() const { return hovered_; }

 private:
  enum Frame { kNormal = 0, kOver = 1, kPressed = 2, kDisabled = 3 };
  void press();
  void release();

  int pressed_ = 0;
  int hovered_ = 0;
};

}  // namespace zid
