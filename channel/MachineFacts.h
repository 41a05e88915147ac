#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/netif/NetInterface.h"
#include "platform/text/TextRef.h"

namespace zid {

// The three facts the channel reports describe the machine with: hardware address, local
// time and a one-line system description. Each getter assigns the whole of the caller's field
// and returns the text's length; 0 means "not available" and the caller substitutes its own
// default. No shared state; called on the UI thread.
class MachineFacts {
 public:
  // Where the facts come from; tests replace them. A null function means the real source.
  struct Sources {
    std::string cpuinfoPath = "/proc/cpuinfo";
    std::vector<std::string> osReleasePaths = {"/etc/os-release", "/usr/lib/os-release"};
    std::function<bool(std::vector<NetInterface>*)> interfaces;  // default NetInterfaces::list
    std::function<uint64_t()> totalMemoryBytes;                  // default SystemInfo
    std::function<time_t()> now;                                 // default: the system clock
  };

  MachineFacts();
  explicit MachineFacts(Sources sources);

  // The hardware address of the first interface by index that is not loopback and has one,
  // as uppercase hex pairs joined by '-' ("00-1A-2B-3C-4D-5E"). 0 and an empty field when
  // there is none or the list cannot be read.
  int getMacText(TextRef out) const;
  // The local date and time of now() as "%d-%02d-%02d %02d:%02d:%02d", e.g.
  // "2021-01-13 08:05:09". 0 and an empty field if the time cannot be converted.
  int getLocalTimeText(TextRef out) const;
  // "<processor>,<os name>,<n>" with n the memory in thousands of MiB. A missing processor
  // leaves its place empty, a missing os name drops its part with its comma; the memory part
  // is always there, so the text is never empty.
  int getSystemText(TextRef out) const;

 private:
  Sources sources_;
};

}  // namespace zid
