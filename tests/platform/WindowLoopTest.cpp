// The message loop as the toolkit sees it, on both backends: the headless one and X11 on an
// Xvfb of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/headless/HeadlessSystem.h"
#include "platform/x11/X11System.h"
#include "tests/platform/WindowTestLoop.h"
#include "tests/support/XvfbServer.h"

namespace zid {
namespace {

using test::RecordingHandler;
using test::runUntil;
using test::windowAt;

// An application-range number. Tests also use kWorkerMessage + 1 as a second distinct message, so
// both are counted apart from anything the backend sends.
constexpr uint32_t kWorkerMessage = WM_APP + 7;

class WindowLoop : public ::testing::TestWithParam<WindowBackend> {
 protected:
  // On X11 the Xvfb must be running before X11System::open can connect to its display.
  // handler_.window is set before any message runs, because windowProc forwards through
  // window->defaultProc.
  void SetUp() override {
    if (GetParam() == WindowBackend::kX11) {
      ASSERT_TRUE(xvfb_.start()) << "Xvfb did not start";
      std::string error;
      system_ = X11System::open(xvfb_.display().c_str(), &error);
      ASSERT_TRUE(system_) << error;
    } else {
      system_.reset(new HeadlessSystem);
    }
    window_ = system_->createWindow(windowAt(10, 10, 40, 30), &handler_);
    ASSERT_TRUE(window_);
    handler_.window = window_.get();
  }

  // Members are destroyed in reverse order: the window goes before its handler and the system, and
  // the X server stops last.
  test::XvfbServer xvfb_;
  std::unique_ptr<WindowSystem> system_;
  RecordingHandler handler_;
  std::unique_ptr<NativeWindow> window_;
};

// wParam carries the sender's index and lParam its own running count. next[t] therefore expects 0,
// 1, 2, … from each thread, while messages from different threads may interleave freely.
TEST_P(WindowLoop, PostsFromOtherThreadsArriveInOrderOnTheUiThread) {
  constexpr int kThreads = 4, kEach = 300;
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<int> next(kThreads, 0);
  bool inOrder = true, onUi = true;
  handler_.react = [&](const Message& m) {
    if (m.message != kWorkerMessage) return false;
    onUi = onUi && std::this_thread::get_id() == ui;
    inOrder = inOrder && m.lParam == next[m.wParam]++;
    return true;
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        system_->post(window_.get(), kWorkerMessage, static_cast<uintptr_t>(t), i);
      }
    });
  }
  // The loop drains the queue while the workers are still posting; it stops once all 4 × 300 =
  // 1200 messages have been handled.
  bool all = runUntil(*system_, window_.get(),
                      [&] { return handler_.count(kWorkerMessage) == kThreads * kEach; });
  // Workers are joined only after the loop, since they run concurrently with it. The join also
  // happens on a time-out, before the checks.
  for (std::thread& w : workers) w.join();
  EXPECT_TRUE(all);
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(onUi);
}

TEST_P(WindowLoop, TimersFireUntilKilled) {
  auto fired = [&](uintptr_t id) {
    size_t n = 0;
    for (const Message& m : handler_.filtered({WM_TIMER})) n += m.wParam == id;
    return n;
  };
  // A 15 ms period, so three ticks arrive in about 45 ms.
  ASSERT_TRUE(window_->setTimer(1, 15));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return fired(1) >= 3; }));
  EXPECT_TRUE(window_->killTimer(1));
  // A second kill of the same id must fail: the first one removed it.
  EXPECT_FALSE(window_->killTimer(1));
  // The count is taken right after the kill. About 120 ms of timer 2 ticks would give a live 15 ms
  // timer several more ticks.
  size_t before = fired(1);
  // A slower timer's two ticks give the killed one time to show it is still alive.
  ASSERT_TRUE(window_->setTimer(2, 60));
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return fired(2) >= 2; }));
  EXPECT_EQ(fired(1), before);
}

TEST_P(WindowLoop, QuitEndsTheLoopWithItsCodeAfterEarlierPosts) {
  window_->post(kWorkerMessage, 1);
  // The quit request is complete before the second post, yet both posts are expected to run before
  // run() returns the code 42.
  std::thread([&] { system_->postQuit(42); }).join();
  window_->post(kWorkerMessage, 2);
  EXPECT_EQ(system_->run(), 42);
  // Messages posted before the quit request was seen are all handled first.
  EXPECT_EQ(handler_.count(kWorkerMessage), 2u);
}

TEST_P(WindowLoop, InvalidationsCoalesceIntoOnePaintAfterPostedMessages) {
  window_->show(true);
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_PAINT) > 0; }));
  handler_.messages.clear();
  // As left, top, right, bottom: the union of a and b is {1, 2, 12, 20}.
  Rect a{1, 2, 5, 6}, b{10, 3, 12, 20};
  window_->invalidate(&a);
  window_->invalidate(&b);
  window_->post(kWorkerMessage);
  Rect painted;
  // The updated area is read inside WM_PAINT. Returning false lets the default handling validate
  // it, so updateRect is empty afterwards.
  handler_.react = [&](const Message& m) {
    if (m.message == WM_PAINT) painted = window_->updateRect();
    return false;
  };
  window_->post(kWorkerMessage + 1);
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_PAINT) > 0; }));
  std::vector<Message> seen = handler_.filtered({kWorkerMessage, kWorkerMessage + 1, WM_PAINT});
  // The paint comes after both posted messages even though the invalidations came first.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].message, WM_PAINT);
  EXPECT_EQ(painted, a.united(b));
  EXPECT_TRUE(window_->updateRect().empty());
}

TEST_P(WindowLoop, HiddenWindowsArePaintedOnlyOnceShown) {
  // Invalidated while hidden: two full rounds of posted messages pass without a WM_PAINT.
  window_->invalidate();
  window_->post(kWorkerMessage);
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(kWorkerMessage); }));
  window_->post(kWorkerMessage);
  ASSERT_TRUE(
      runUntil(*system_, window_.get(), [&] { return handler_.count(kWorkerMessage) == 2; }));
  EXPECT_EQ(handler_.count(WM_PAINT), 0u);
  window_->show(true);
  EXPECT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_PAINT) > 0; }));
}

TEST_P(WindowLoop, CloseDestroysTheWindowAndItsMessagesGoNowhere) {
  window_->post(kWorkerMessage);
  window_->setTimer(5, 10);
  // send runs WM_CLOSE synchronously; the default handling destroys the window before it returns.
  EXPECT_EQ(window_->send(WM_CLOSE), 0);
  EXPECT_EQ(handler_.count(WM_DESTROY), 1u);
  EXPECT_FALSE(system_->isWindow(window_.get()));
  EXPECT_FALSE(window_->post(kWorkerMessage));
  EXPECT_FALSE(system_->post(window_.get(), kWorkerMessage));
  // Nothing of the dead window comes out of the queue any more: the quit comes first.
  system_->postQuit(3);
  Message m;
  EXPECT_FALSE(system_->getMessage(&m));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(handler_.count(kWorkerMessage), 0u);
}

TEST_P(WindowLoop, SystemCloseAndMinimiseReachTheDefaultHandling) {
  window_->show(true);
  // The default handling of SC_MINIMIZE is expected to leave the window visible.
  window_->post(WM_SYSCOMMAND, SC_MINIMIZE);
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_SYSCOMMAND); }));
  EXPECT_TRUE(window_->isVisible());
  // SC_CLOSE goes through WM_CLOSE, whose default handling destroys the window.
  window_->post(WM_SYSCOMMAND, SC_CLOSE);
  ASSERT_TRUE(runUntil(*system_, window_.get(), [&] { return handler_.count(WM_DESTROY); }));
  EXPECT_EQ(handler_.count(WM_CLOSE), 1u);
  EXPECT_FALSE(window_->alive());
}

INSTANTIATE_TEST_SUITE_P(Backends, WindowLoop,
                         ::testing::Values(WindowBackend::kHeadless, WindowBackend::kX11),
                         [](const ::testing::TestParamInfo<WindowBackend>& info) {
                           // Readable suffixes for the two parameterised test names.
                           return info.param == WindowBackend::kX11 ? "X11" : "Headless";
                         });

}  // namespace
}  // namespace zid
