#pragma once

#include <memory>
#include <string>

#include "platform/window/WindowSystem.h"

namespace zid {

// The X11 backend on xcb.
class X11System : public WindowSystem {
 public:
  // Connects to |display| (null = $DISPLAY). Null, with |error| set, when the display
  // cannot be opened or offers no 32-bit ARGB visual.
  static std::unique_ptr<WindowSystem> open(const char* display, std::string* error);
};

}  // namespace zid
