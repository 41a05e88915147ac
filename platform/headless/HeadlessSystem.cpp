/*
 * Gives each new window a HeadlessWindow bound to this system, returned as the generic
 * NativeWindow the toolkit expects.
 */
#include "platform/headless/HeadlessSystem.h"

#include "platform/headless/HeadlessWindow.h"

namespace zid {

std::unique_ptr<NativeWindow> HeadlessSystem::createWindow(const WindowParams& params,
                                                           WindowHandler* handler) {
  return std::unique_ptr<NativeWindow>(new HeadlessWindow(*this, params, handler));
}

}  // namespace zid
