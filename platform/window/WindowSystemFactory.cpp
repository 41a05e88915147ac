// Which backend the environment asks for. The backends themselves are opened by
// WindowBackendsWithX11.cpp or WindowBackendsHeadless.cpp, whichever the build compiles
// (ZID_WITH_X11).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window/WindowSystem.h"

namespace zid {

std::unique_ptr<WindowSystem> WindowSystem::open(std::string* error) {
  const char* forced = getenv("ZID_BACKEND");
  if (forced && std::strcmp(forced, "headless") == 0) return open(WindowBackend::kHeadless, error);
  if (forced && std::strcmp(forced, "x11") == 0) return open(WindowBackend::kX11, error);
  if (forced && *forced) {
    if (error) *error = std::string("unknown ZID_BACKEND \"") + forced + "\" (x11 or headless)";
    return nullptr;
  }
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return open(WindowBackend::kHeadless, error);
  std::string why;
  std::unique_ptr<WindowSystem> x11 = open(WindowBackend::kX11, &why);
  if (x11) return x11;
  // Downloading and installing still work without a window; say why there is none.
  std::fprintf(stderr, "window: %s; running without a display\n", why.c_str());
  return open(WindowBackend::kHeadless, error);
}

}  // namespace zid
