#pragma once

#include <cstdint>

namespace zid {

// What the toolkit implements for each of its top-level windows: the window procedure.
// Called on the UI thread only, for dispatched (posted, input, WM_PAINT, WM_TIMER) and sent
// messages alike. Messages it does not finish go to NativeWindow::defaultProc, as the
// original program's window procedure passed them to DefWindowProc.
class WindowHandler {
 public:
  virtual intptr_t windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

 protected:
  ~WindowHandler() = default;
};

}  // namespace zid
