/*
 * Tests the queue that holds posted messages and timers for registered windows and wakes a waiting
 * thread. post and setTimer accept a window only between addWindow and removeWindow, and removing
 * a window drops its pending posts and timers. A null window marks a thread message. Timer tests
 * pass times explicitly as millisecond values from nowMs, so no test sleeps to make a timer due.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/window/MessageQueue.h"

namespace zid {
namespace {

// Stand-ins for windows: the queue only compares their addresses.
NativeWindow* const kWindowA = reinterpret_cast<NativeWindow*>(0x1000);
NativeWindow* const kWindowB = reinterpret_cast<NativeWindow*>(0x2000);

Message message(NativeWindow* window, uint32_t number) {
  Message m;
  m.window = window;
  m.message = number;
  return m;
}

TEST(MessageQueue, OnlyLiveWindowsTakePostsAndTimers) {
  MessageQueue queue;
  // Before addWindow, both post and setTimer refuse window A.
  EXPECT_FALSE(queue.post(message(kWindowA, WM_APP)));
  EXPECT_FALSE(queue.setTimer(kWindowA, 1, 10));
  queue.addWindow(kWindowA);
  queue.addWindow(kWindowB);
  EXPECT_TRUE(queue.post(message(kWindowA, WM_APP)));
  EXPECT_TRUE(queue.post(message(kWindowB, WM_APP + 1)));
  EXPECT_TRUE(queue.post(message(nullptr, WM_APP + 2)));  // a thread message
  EXPECT_TRUE(queue.setTimer(kWindowA, 1, 10));
  // Removing A discards its queued post and its timer. B's post and the thread message stay, in
  // the order they were posted.
  queue.removeWindow(kWindowA);

  EXPECT_FALSE(queue.contains(kWindowA));
  EXPECT_FALSE(queue.killTimer(kWindowA, 1));
  Message m;
  ASSERT_TRUE(queue.takePosted(&m));
  EXPECT_EQ(m.message, WM_APP + 1u);
  ASSERT_TRUE(queue.takePosted(&m));
  EXPECT_EQ(m.message, WM_APP + 2u);
  EXPECT_FALSE(queue.takePosted(&m));
  // -1 means no timer is pending at all.
  EXPECT_EQ(queue.msUntilNextTimer(MessageQueue::nowMs()), -1);
}

TEST(MessageQueue, TimersDoNotPileUpAndTheMostOverdueComesFirst) {
  MessageQueue queue;
  queue.addWindow(kWindowA);
  uint64_t start = MessageQueue::nowMs();
  queue.setTimer(kWindowA, 1, 10);
  queue.setTimer(kWindowA, 2, 50);
  Message m;
  // At start, neither timer has run its 10 or 50 ms yet.
  EXPECT_FALSE(queue.takeDueTimer(start, &m));
  EXPECT_GT(queue.msUntilNextTimer(start), 0);
  // Much later both are due: the one that waited longer first, each once.
  uint64_t late = start + 10000;
  // At start+10000, timer 1 (due at start+10) has waited 9990 ms and timer 2 (due at start+50) has
  // waited 9950 ms, so timer 1 comes first.
  ASSERT_TRUE(queue.takeDueTimer(late, &m));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 1u);
  ASSERT_TRUE(queue.takeDueTimer(late, &m));
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_FALSE(queue.takeDueTimer(late, &m));
  // Each take rearms its timer from late rather than replaying every missed period. Timer 1 is
  // next due at late+10 and timer 2 at late+50, so the nearest is 10.
  EXPECT_EQ(queue.msUntilNextTimer(late), 10);
  // Setting an existing timer again restarts it with the new period.
  queue.setTimer(kWindowA, 1, 500);
  // The timer restarts at the time of setTimer with 500 ms, so it is not due 100 ms later.
  EXPECT_FALSE(queue.takeDueTimer(MessageQueue::nowMs() + 100, &m));
}

TEST(MessageQueue, InternalTimersFireOnceAndCanKeepTheirDeadline) {
  MessageQueue queue;
  queue.addWindow(kWindowA);
  uint64_t start = MessageQueue::nowMs();
  queue.setInternalTimer(kWindowA, 1, 100, message(kWindowA, WM_MOUSEHOVER));
  Message moved = message(kWindowA, WM_MOUSEHOVER);
  moved.lParam = 77;
  // With keepDue, the second set with the same id replaces the message (lParam 77) but keeps the
  // first deadline, start+100, instead of start+5000.
  queue.setInternalTimer(kWindowA, 1, 5000, moved, /*keepDue=*/true);
  EXPECT_TRUE(queue.hasInternalTimer(kWindowA, 1));
  Message m;
  ASSERT_TRUE(queue.takeDueTimer(start + 1000, &m));
  EXPECT_EQ(m.message, WM_MOUSEHOVER);
  EXPECT_EQ(m.lParam, 77);
  // Once it fires, the internal timer is gone and never fires again.
  EXPECT_FALSE(queue.hasInternalTimer(kWindowA, 1));
  EXPECT_FALSE(queue.takeDueTimer(start + 100000, &m));
}

TEST(MessageQueue, WaitWakesForAPostFromAnotherThreadAndForTheDisplay) {
  MessageQueue queue;
  ASSERT_TRUE(queue.ok());
  uint64_t start = MessageQueue::nowMs();
  std::thread poster([&] { queue.post(message(nullptr, WM_APP)); });
  Message m;
  // Bounded: a lost wake-up shows as a wait of the whole 10 s.
  while (!queue.takePosted(&m) && MessageQueue::nowMs() - start < 10000) queue.wait(-1, 10000);
  poster.join();
  EXPECT_EQ(m.message, WM_APP);
  // Under 5 s shows that the post woke the wait instead of the 10 s timeout.
  EXPECT_LT(MessageQueue::nowMs() - start, 5000u);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // One byte in the pipe makes the read end readable, so wait must return true at once.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(queue.wait(fds[0], 10000));
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace zid
