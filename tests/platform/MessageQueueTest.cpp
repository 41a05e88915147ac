#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/headless/HeadlessSystem.h"
#include "platform/window/WindowHandler.h"

namespace zid {
namespace {

// Records what reaches the window procedure.
class Recorder : public WindowHandler {
 public:
  intptr_t windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    messages.push_back({nullptr, message, wParam, lParam});
    return 0;
  }
  std::vector<Message> messages;
};

constexpr uint32_t kWorkerMessage = WM_APP + 7;

WindowParams paramsAt(const Rect& bounds) {
  WindowParams p;
  p.bounds = bounds;
  return p;
}

TEST(MessageQueue, PostsFromOtherThreadsArriveInOrderOnTheUiThread) {
  HeadlessSystem system;
  Recorder recorder;
  std::unique_ptr<NativeWindow> window = system.createWindow(paramsAt({0, 0, 10, 10}), &recorder);
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        system.post(window.get(), kWorkerMessage, static_cast<uintptr_t>(t), i);
      }
    });
  }
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<int> next(kThreads, 0);
  int received = 0;
  Message m;
  while (received < kThreads * kEach && system.getMessage(&m)) {
    ASSERT_EQ(std::this_thread::get_id(), ui);
    ASSERT_EQ(m.message, kWorkerMessage);
    ASSERT_EQ(m.lParam, next[m.wParam]++) << "thread " << m.wParam;
    ++received;
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(received, kThreads * kEach);
}

}  // namespace
}  // namespace zid
