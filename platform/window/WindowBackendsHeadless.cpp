// The backends of a build without X11 (ZID_WITH_X11=OFF): headless only.
#include "platform/headless/HeadlessSystem.h"
#include "platform/window/WindowSystem.h"

namespace zid {

std::unique_ptr<WindowSystem> WindowSystem::open(WindowBackend backend, std::string* error) {
  if (backend == WindowBackend::kHeadless) return std::unique_ptr<WindowSystem>(new HeadlessSystem);
  if (error) *error = "this build has no X11 backend";
  return nullptr;
}

bool WindowSystem::activate(const std::string&) { return false; }

}  // namespace zid
