#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/InputTranslator.h"
#include "platform/window/NativeWindow.h"

namespace zid {

class HeadlessSystem;

// A window of the headless backend. Besides the NativeWindow contract it keeps the last
// presented frame (a copy), can save it as a PNG, and accepts injected mouse and keyboard
// input that becomes the same messages a display would give. UI thread only.
class HeadlessWindow : public NativeWindow {
 public:
  // The headless window behind |window|, or null when it belongs to another backend.
  static HeadlessWindow* from(NativeWindow* window);

  HeadlessWindow(HeadlessSystem& system, const WindowParams& params, WindowHandler* handler);
  ~HeadlessWindow() override;

  // The last presented frame, premultiplied ARGB32 (Cairo layout, stride = width * 4);
  // 0 x 0 before the first present(). pixel() is 0xAARRGGBB, 0 outside the frame.
  int frameWidth() const { return frameWidth_; }
  int frameHeight() const { return frameHeight_; }
  uint32_t pixel(int x, int y) const;
  int presentCount() const { return presentCount_; }
  // Writes the last frame as a PNG. False when nothing was presented or writing failed.
  bool saveFrame(const std::string& pngPath) const;

  // Injected input, client coordinates, |time| in milliseconds (choose times to make or
  // avoid double-clicks). A move also counts as the pointer entering the window.
  void injectMouseMove(int x, int y, uint32_t time);
  void injectButton(MouseButton button, bool down, int x, int y, uint32_t time);
  // Press and release at one point and time.
  void injectClick(MouseButton button, int x, int y, uint32_t time);
  void injectWheel(int delta, int x, int y, uint32_t time);
  void injectMouseLeave(uint32_t time);
  // The pointer comes into the window at (x, y), as a display's enter event says.
  void injectMouseEnter(int x, int y, uint32_t time);
  // A key by virtual-key code (VK_SHIFT/VK_CONTROL/VK_MENU also set the key state).
  void injectKey(uint32_t vk, bool down, uint32_t time = 0);
  // Typed text (UTF-8): one WM_CHAR per UTF-16 unit.
  void injectText(const std::string& utf8, uint32_t time = 0);

  // Whether a move drag is in progress (beginMoveDrag while the left button was held);
  // injected moves then move the window instead of producing messages, until the release.
  bool dragging() const { return dragging_; }
  bool minimized() const { return minimized_; }

 protected:
  void applyBounds(const Rect&) override {}
  void applyTitle(const std::string&) override {}
  void applyVisible(bool visible) override;
  void applyPresent(const PixelBuffer& frame, const Rect& area) override;
  void applyCapture(bool) override {}
  void applyCursor(CursorKind) override {}
  void applyFocus() override;
  void applyMoveDrag() override;
  void applyMinimize() override { minimized_ = true; }
  void applyDestroy() override;

 private:
  std::vector<uint32_t> frame_;
  int frameWidth_ = 0, frameHeight_ = 0;
  int presentCount_ = 0;
  bool dragging_ = false;
  bool minimized_ = false;
  int dragStartX_ = 0, dragStartY_ = 0;  // screen position of the pointer at the press
  Rect dragStartBounds_;
};

}  // namespace zid
