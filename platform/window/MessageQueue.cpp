/*
 * Keeps posted messages, a quit request, timers and the set of live windows behind one mutex, and
 * wakes the UI thread through an eventfd. Producers call post, postQuit or the timer setters, and
 * each of these calls wakeLocked. The UI thread sleeps in wait() with a timeout from
 * msUntilNextTimer, then drains the queue with takePosted, takeQuit and takeDueTimer. A window
 * must be registered with addWindow before posts or timers for it are accepted.
 */
#include "platform/window/MessageQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock/Clock.h"

namespace zid {

namespace {
// Floor for periodic timers: setTimer(w, id, 0) fires every 10 ms.
constexpr uint32_t kMinPeriodMs = 10;
}

// If eventfd fails, wakeFd_ stays negative and ok() reports false. wait() then only watches the
// extra descriptor, since poll skips negative descriptors.
MessageQueue::MessageQueue() { wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

MessageQueue::~MessageQueue() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

uint64_t MessageQueue::nowMs() { return Clock::system().monotonicMs(); }

// Called with mutex_ held. wait() clears wakePending_ after draining the eventfd, so many posts
// between two waits write to it once.
void MessageQueue::wakeLocked() {
  // One pending wake is enough: the UI thread looks at everything once it runs.
  if (wakePending_ || wakeFd_ < 0) return;
  wakePending_ = true;
  uint64_t one = 1;
  ssize_t n = write(wakeFd_, &one, sizeof one);
  (void)n;
}

bool MessageQueue::post(const Message& m) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (m.window && windows_.count(m.window) == 0) return false;
  posted_.push_back(m);
  // A time of 0 is replaced by the monotonic milliseconds, truncated to 32 bits.
  if (posted_.back().time == 0) posted_.back().time = static_cast<uint32_t>(nowMs());
  wakeLocked();
  return true;
}

void MessageQueue::postQuit(int exitCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  quit_ = true;
  exitCode_ = exitCode;
  wakeLocked();
}

MessageQueue::Timer* MessageQueue::findLocked(NativeWindow* window, uintptr_t id, bool internal) {
  for (Timer& t : timers_) {
    if (t.window == window && t.id == id && t.internal == internal) return &t;
  }
  return nullptr;
}

bool MessageQueue::setTimer(NativeWindow* window, uintptr_t id, uint32_t periodMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (window && windows_.count(window) == 0) return false;
  periodMs = std::max(periodMs, kMinPeriodMs);
  uint64_t due = nowMs() + periodMs;
  // Whether the timer is new or re-set, the countdown starts from now with the new period.
  if (Timer* t = findLocked(window, id, false)) {
    t->periodMs = periodMs;
    t->due = due;
  } else {
    Message m;
    m.window = window;
    m.message = WM_TIMER;
    m.wParam = id;
    timers_.push_back({window, id, false, periodMs, due, m});
  }
  // The UI thread may be asleep with a later deadline.
  wakeLocked();
  return true;
}

bool MessageQueue::killTimer(NativeWindow* window, uintptr_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only non-internal timers match, so a platform timer with the same key is left alone.
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) {
    return t.window == window && t.id == id && !t.internal;
  });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void MessageQueue::setInternalTimer(NativeWindow* window, uintptr_t key, uint32_t delayMs,
                                    const Message& m, bool keepDue) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (window && windows_.count(window) == 0) return;
  uint64_t due = nowMs() + delayMs;
  if (Timer* t = findLocked(window, key, true)) {
    // With keepDue, repeated calls cannot push delivery further out; only the message that will be
    // delivered changes.
    if (!keepDue) t->due = due;
    t->message = m;
  } else {
    timers_.push_back({window, key, true, 0, due, m});
  }
  wakeLocked();
}

void MessageQueue::killInternalTimer(NativeWindow* window, uintptr_t key) {
  std::lock_guard<std::mutex> lock(mutex_);
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) {
                                 return t.window == window && t.id == key && t.internal;
                               }),
                timers_.end());
}

bool MessageQueue::hasInternalTimer(NativeWindow* window, uintptr_t key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return const_cast<MessageQueue*>(this)->findLocked(window, key, true) != nullptr;
}

void MessageQueue::addWindow(NativeWindow* window) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.insert(window);
}

void MessageQueue::removeWindow(NativeWindow* window) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.erase(window);
  // Purging queued messages and timers means nothing queued for this window is handed out after it
  // left.
  posted_.erase(std::remove_if(posted_.begin(), posted_.end(),
                               [&](const Message& m) { return m.window == window; }),
                posted_.end());
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.window == window; }),
                timers_.end());
}

bool MessageQueue::contains(const NativeWindow* window) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return windows_.count(window) != 0;
}

bool MessageQueue::takePosted(Message* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (posted_.empty()) return false;
  *out = posted_.front();
  posted_.pop_front();
  return true;
}

bool MessageQueue::takeQuit(int* exitCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Quit waits until posted_ is empty, so WM_QUIT follows every message posted before it. Clearing
  // quit_ delivers it once.
  if (!quit_ || !posted_.empty()) return false;
  quit_ = false;
  *exitCode = exitCode_;
  return true;
}

bool MessageQueue::takeDueTimer(uint64_t now, Message* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The most overdue timer first, so a short period cannot starve a long one.
  auto due = std::min_element(timers_.begin(), timers_.end(),
                              [](const Timer& a, const Timer& b) { return a.due < b.due; });
  // On equal deadlines, the timer earlier in the vector wins.
  if (due == timers_.end() || due->due > now) return false;
  *out = due->message;
  out->time = static_cast<uint32_t>(now);
  // Internal timers are one-shot and are removed here. A periodic timer with period 100, due at
  // 1000 but taken at 1250, next falls due at 1350, not 1100.
  if (due->internal) {
    timers_.erase(due);
  } else {
    // Counted from now: a late timer does not fire again at once to catch up.
    due->due = now + due->periodMs;
  }
  return true;
}

int MessageQueue::msUntilNextTimer(uint64_t now) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (timers_.empty()) return -1;
  uint64_t next = timers_.front().due;
  for (const Timer& t : timers_) next = std::min(next, t.due);
  if (next <= now) return 0;
  // The cap at 2^30 keeps the int conversion positive for deadlines far ahead; a timer 5000 ms
  // away yields 5000.
  return static_cast<int>(std::min<uint64_t>(next - now, 1u << 30));
}

bool MessageQueue::wait(int extraFd, int timeoutMs) {
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {extraFd, POLLIN, 0}};
  int rc;
  do {
    rc = poll(fds, 2, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  // Reading the eventfd resets its counter to zero, so the next poll blocks until a new write.
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    ssize_t n = read(wakeFd_, &count, sizeof count);
    (void)n;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared after the drain so that the next post writes to the eventfd again.
    wakePending_ = false;
  }
  // Hang-up and error on the extra descriptor also return true. A timeout (rc 0) or a wake alone
  // returns false.
  return rc > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace zid
