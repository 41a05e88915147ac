#pragma once

#include <memory>

#include "platform/window/WindowSystem.h"

namespace zid {

// The window platform without a display: windows live in memory, keep their last presented
// frame and take injected input (HeadlessWindow). Posting, timers, painting and the loop
// work exactly as with a display, so the whole toolkit runs in CI.
class HeadlessSystem : public WindowSystem {
 public:
  HeadlessSystem() = default;

  WindowBackend backend() const override { return WindowBackend::kHeadless; }
  std::unique_ptr<NativeWindow> createWindow(const WindowParams& params,
                                             WindowHandler* handler) override;
  // A 1280 x 800 desktop unless set otherwise.
  Rect workArea() override { return workArea_; }
  void setWorkArea(const Rect& area) { workArea_ = area; }

 private:
  friend class HeadlessWindow;
  Rect workArea_{0, 0, 1280, 800};
};

}  // namespace zid
