// The backends of a build with X11 (ZID_WITH_X11=ON): X11 and headless.
#include "platform/headless/HeadlessSystem.h"
#include "platform/window/WindowSystem.h"
#include "platform/x11/X11Activation.h"
#include "platform/x11/X11System.h"

namespace zid {

std::unique_ptr<WindowSystem> WindowSystem::open(WindowBackend backend, std::string* error) {
  if (backend == WindowBackend::kHeadless) return std::unique_ptr<WindowSystem>(new HeadlessSystem);
  std::string why;
  std::unique_ptr<WindowSystem> x11 = X11System::open(nullptr, &why);
  if (!x11 && error) *error = why;
  return x11;
}

bool WindowSystem::activate(const std::string& activationName) {
  return X11Activation::activate(activationName);
}

}  // namespace zid
