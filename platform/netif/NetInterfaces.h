#pragma once

#include <vector>

#include "platform/netif/NetInterface.h"

namespace zid {

// The machine's network interfaces, read from getifaddrs (link-layer entries).
class NetInterfaces {
 public:
  // Replaces |out| with every interface, sorted by index. Returns false, leaving |out| empty,
  // when the list cannot be read. Any thread may call.
  static bool list(std::vector<NetInterface>* out);
};

}  // namespace zid
