#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "channel/MachineFacts.h"

namespace zid {

// What a channel needs from the rest of the program: where its reports go, the machine
// facts they carry, a clock, and how long one report may hold up the caller.
struct ChannelContext {
  std::string report360Url;  // the 360 event collection (resource 157)
  std::string reportQqUrl;   // the QQGame app-start service (resource 158)
  MachineFacts facts;
  // Wall-clock time as whole seconds since 1970 and milliseconds; null = the system clock.
  std::function<void(int64_t* seconds, int* milliseconds)> clock;
  // Upper bound of one report's network exchange. Reports are sent on the user-interface
  // thread: a receiver that accepts and never answers must not freeze the window.
  int reportTimeoutMs = 10000;
};

}  // namespace zid
