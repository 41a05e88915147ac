/*
 * Lists the machine's network interfaces by walking the getifaddrs entries, keeping one link-layer
 * (AF_PACKET) entry per interface and copying its index, name, loopback flag and hardware address.
 */
#include "platform/netif/NetInterfaces.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

namespace zid {

bool NetInterfaces::list(std::vector<NetInterface>* out) {
  out->clear();
  ifaddrs* head = nullptr;
  // |out| was cleared first, so a failed read leaves it empty.
  if (getifaddrs(&head) != 0) return false;
  // Each interface has exactly one AF_PACKET entry; the others are its IP addresses.
  for (const ifaddrs* entry = head; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    NetInterface item;
    item.index = static_cast<unsigned>(link->sll_ifindex);
    item.name = entry->ifa_name ? entry->ifa_name : "";
    item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    // Clamped to the size of sll_addr, so a larger reported length cannot read past the array.
    size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
    item.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
    out->push_back(std::move(item));
  }
  // Safe to free before sorting: each item holds its own copies of the name and address.
  freeifaddrs(head);
  std::sort(out->begin(), out->end(),
            [](const NetInterface& a, const NetInterface& b) { return a.index < b.index; });
  return true;
}

}  // namespace zid
