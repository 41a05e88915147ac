#pragma once

#include <string>
#include <vector>

namespace zid {

// One network interface as the link layer sees it.
struct NetInterface {
  unsigned index = 0;  // the kernel's interface index
  std::string name;
  bool loopback = false;
  std::vector<unsigned char> hardwareAddress;  // empty when the link layer has none
};

}  // namespace zid
