/*
 * Fills the three report fields from replaceable sources: the constructor swaps each null source
 * function for the real one, so the getters call them without a check. getMacText picks an
 * interface and joins its address bytes as hex pairs, getLocalTimeText formats now() as local
 * time, and getSystemText joins processor, OS name and memory. Each getter writes the whole field
 * through TextRef and returns the length the write reports.
 */
#include "channel/MachineFacts.h"

#include <utility>

#include "platform/clock/Clock.h"
#include "platform/netif/NetInterfaces.h"
#include "platform/sysinfo/SystemInfo.h"
#include "platform/text/FixedText.h"

namespace zid {

MachineFacts::MachineFacts() : MachineFacts(Sources()) {}

MachineFacts::MachineFacts(Sources sources) : sources_(std::move(sources)) {
  if (!sources_.interfaces) sources_.interfaces = &NetInterfaces::list;
  if (!sources_.totalMemoryBytes) sources_.totalMemoryBytes = &SystemInfo::totalMemoryBytes;
  if (!sources_.now) {
    sources_.now = [] { return static_cast<time_t>(Clock::system().wallSeconds()); };
  }
}

int MachineFacts::getMacText(TextRef out) const {
  // Cleared first, so every early return leaves an empty field to match its 0 result.
  out.clear();
  std::vector<NetInterface> interfaces;
  if (!sources_.interfaces(&interfaces)) return 0;
  const NetInterface* chosen = nullptr;
  for (const NetInterface& item : interfaces) {
    if (item.loopback || item.hardwareAddress.empty()) continue;
    // Pick by index rather than list order, so the answer does not depend on the source.
    if (!chosen || item.index < chosen->index) chosen = &item;
  }
  if (!chosen) return 0;
  std::string text;
  // Each byte becomes two uppercase digits, with a dash before every group but the first: bytes
  // 0x00 0x1a 0x2b give "00-1A-2B".
  for (unsigned char byte : chosen->hardwareAddress) {
    FixedText<3> group;
    group.format("%02X", byte);
    if (!text.empty()) text += '-';
    text += group.c_str();
  }
  return static_cast<int>(out.assign(text));
}

int MachineFacts::getLocalTimeText(TextRef out) const {
  out.clear();
  time_t now = sources_.now();
  struct tm local;
  if (!localtime_r(&now, &local)) return 0;
  return static_cast<int>(out.format("%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                     local.tm_sec));
}

int MachineFacts::getSystemText(TextRef out) const {
  std::string text;
  std::string part;
  // When the processor name cannot be read, text stays empty and the result starts with a comma,
  // e.g. ",Some OS,4".
  if (SystemInfo::processorName(sources_.cpuinfoPath, &part)) text = part;
  if (SystemInfo::osPrettyName(sources_.osReleasePaths, &part)) text += "," + part;
  // Thousands of MiB, not GiB: 4010 MiB reads as 4, as the reports have always counted.
  uint64_t thousands = (sources_.totalMemoryBytes() >> 20) / 1000;
  text += "," + std::to_string(thousands);
  return static_cast<int>(out.assign(text));
}

}  // namespace zid
