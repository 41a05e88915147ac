#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/window/WindowMessages.h"

namespace zid {

// The thread-safe half of the message loop: posted and input messages in arrival order,
// the quit request, timers, and the set of live windows that posting checks against.
// A mutex guards it and an eventfd wakes the UI thread, which waits in wait() on that
// eventfd, the display connection and the next timer deadline at once (poll; never a busy
// loop). Any thread may post, quit, set and kill timers; the take* calls and wait() are for
// the one UI thread.
class MessageQueue {
 public:
  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // False when the eventfd could not be made; the queue then still works for one thread.
  bool ok() const { return wakeFd_ >= 0; }

  // Milliseconds of the monotonic clock.
  static uint64_t nowMs();

  // PostMessage: appends |m| (its time is set to now when 0). False when m.window is not
  // null and not a live window.
  bool post(const Message& m);
  // PostQuitMessage: WM_QUIT with |exitCode| is delivered once the posted messages before
  // it are taken. A second request before that replaces the code.
  void postQuit(int exitCode);

  // Window timers (WM_TIMER, wParam = id). Period at least 10 ms. False from setTimer for a
  // window that is not live, from killTimer for an unknown timer.
  bool setTimer(NativeWindow* window, uintptr_t id, uint32_t periodMs);
  bool killTimer(NativeWindow* window, uintptr_t id);
  // One-shot timers of the platform itself (hover tracking): |m| is delivered once after
  // |delayMs|, then the timer is gone. Setting one again replaces it; |keepDue| keeps the
  // deadline and only replaces the message.
  void setInternalTimer(NativeWindow* window, uintptr_t key, uint32_t delayMs, const Message& m,
                        bool keepDue = false);
  void killInternalTimer(NativeWindow* window, uintptr_t key);
  bool hasInternalTimer(NativeWindow* window, uintptr_t key) const;

  // Live windows. Removing one drops its queued messages and all its timers.
  void addWindow(NativeWindow* window);
  void removeWindow(NativeWindow* window);
  bool contains(const NativeWindow* window) const;

  // UI thread: the oldest posted message, if any.
  bool takePosted(Message* out);
  // UI thread: the pending quit request, if any (only taken when no message is posted).
  bool takeQuit(int* exitCode);
  // UI thread: the message of a due timer, if any (the timer is re-armed or, one-shot,
  // removed).
  bool takeDueTimer(uint64_t now, Message* out);
  // Milliseconds until the next timer is due (0 if one is due), -1 without timers.
  int msUntilNextTimer(uint64_t now) const;
  // UI thread: sleeps until something is posted, |extraFd| is readable or |timeoutMs|
  // passed (-1 = no limit). Returns true when |extraFd| is readable.
  bool wait(int extraFd, int timeoutMs);

 private:
  struct Timer {
    NativeWindow* window;
    uintptr_t id;
    bool internal;
    uint32_t periodMs;
    uint64_t due;
    Message message;  // what an internal timer delivers
  };
  Timer* findLocked(NativeWindow* window, uintptr_t id, bool internal);
  void wakeLocked();

  mutable std::mutex mutex_;
  std::deque<Message> posted_;
  std::vector<Timer> timers_;
  std::unordered_set<const NativeWindow*> windows_;
  bool quit_ = false;
  int exitCode_ = 0;
  bool wakePending_ = false;
  int wakeFd_ = -1;
};

}  // namespace zid
