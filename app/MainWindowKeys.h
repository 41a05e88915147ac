#pragma once

#include <cstdint>

#include "app/MainWindowLayout.h"

namespace zid {

// The keys of the main window, as a desktop window answers them: Enter presses the main button
// that shows (install, or launch once installed) while it takes clicks, Escape the close
// button. The automatic design has no button to press.
class MainWindowKeys {
 public:
  // The button |virtualKey| presses in |ui| now, or null.
  static UIButton* buttonFor(uint32_t virtualKey, const MainWindowLayout& ui);
};

}  // namespace zid
