#pragma once

#include <cstdint>

namespace zid {

// A moment of the wall clock: seconds since the epoch and the microseconds within them.
struct WallTime {
  int64_t seconds = 0;
  int32_t microseconds = 0;
};

// The program's one source of time. Timeouts, rates and queue deadlines read the monotonic
// clock (it never jumps when the user sets the date); reports and stamps read the wall clock.
// Code that tests must pin takes a `const Clock&` and tests pass a subclass of their own.
class Clock {
 public:
  virtual ~Clock() = default;
  // Nanoseconds of the monotonic clock, from an unspecified start.
  virtual uint64_t monotonicNs() const;
  virtual WallTime wallNow() const;

  uint64_t monotonicMs() const { return monotonicNs() / 1000000u; }
  int64_t wallSeconds() const { return wallNow().seconds; }

  // The real clocks of this machine.
  static const Clock& system();
};

}  // namespace zid
