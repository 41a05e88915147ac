#include "platform/x11/X11System.h"

namespace zid {

std::unique_ptr<WindowSystem> X11System::open(const char*, std::string* error) {
  if (error) *error = "the X11 backend is not built yet";
  return nullptr;
}

}  // namespace zid
