/*
 * Shows an error box with no owner window, then flushes stdio itself, because _exit(0) skips
 * atexit handlers and stdio flushing.
 */
#include "app/FatalError.h"

#include <unistd.h>

#include <cstdio>

#include "platform/msgbox/MessageBox.h"

namespace zid {

void FatalError::show(WindowSystem* system, const std::string& text) {
  showMessageBox(system, nullptr, "错误", text);
  endProcess();
}

void FatalError::endProcess() {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace zid
