/*
 * Reads the machine's monotonic and wall clocks through clock_gettime; system() hands out one
 * shared instance, built on first use.
 */
#include "platform/clock/Clock.h"

#include <time.h>

namespace zid {

uint64_t Clock::monotonicNs() const {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

WallTime Clock::wallNow() const {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  WallTime wall;
  wall.seconds = static_cast<int64_t>(now.tv_sec);
  // Nanoseconds are truncated to microseconds: 999,999,999 ns gives 999,999.
  wall.microseconds = static_cast<int32_t>(now.tv_nsec / 1000);
  return wall;
}

const Clock& Clock::system() {
  static const Clock clock;
  return clock;
}

}  // namespace zid
