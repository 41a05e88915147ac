#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/window/NativeWindow.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowSystem.h"

namespace zid {
namespace test {

// A window procedure that records every message it gets, lets a test react to them and
// passes everything on to the default handling.
class RecordingHandler : public WindowHandler {
 public:
  NativeWindow* window = nullptr;
  std::vector<Message> messages;
  // Called for each message before the default handling; true = handled (result 0).
  std::function<bool(const Message&)> react;

  intptr_t windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    Message m;
    m.window = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    messages.push_back(m);
    if (react && react(m)) return 0;
    return window->defaultProc(message, wParam, lParam);
  }

  // The recorded messages whose numbers are in |only|, in order.
  std::vector<Message> filtered(std::initializer_list<uint32_t> only) const {
    std::vector<Message> out;
    for (const Message& m : messages) {
      if (std::find(only.begin(), only.end(), m.message) != only.end()) out.push_back(m);
    }
    return out;
  }
  size_t count(uint32_t message) const { return filtered({message}).size(); }
};

inline WindowParams windowAt(int x, int y, int width, int height) {
  WindowParams p;
  p.bounds = {x, y, x + width, y + height};
  return p;
}

// Runs the message loop until |done| holds, for at most |timeoutMs| (a timer on |window|
// ends the wait, so a lost event fails the test instead of hanging it). False on time-out.
inline bool runUntil(WindowSystem& system, NativeWindow* window, const std::function<bool()>& done,
                     int timeoutMs = 5000) {
  constexpr uintptr_t kDeadlineTimer = 0x7E57;
  window->setTimer(kDeadlineTimer, static_cast<uint32_t>(timeoutMs));
  Message m;
  while (!done()) {
    if (!system.getMessage(&m)) break;
    if (m.message == WM_TIMER && m.window == window && m.wParam == kDeadlineTimer) break;
    system.dispatch(m);
  }
  window->killTimer(kDeadlineTimer);
  return done();
}

}  // namespace test
}  // namespace zid
