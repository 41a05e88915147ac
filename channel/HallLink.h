#pragma once

#include <cstddef>

namespace zid {

// The longest request path the link sends: "/websocket/" and a 511-byte openid (the longest
// the QQGame channel keeps) with every byte escaped.
constexpr size_t kMaxHallPathBytes = 11 + 3 * 511;

// How connectHallLink ended.
enum class HallLinkResult {
  kLeftOpen,    // serviced without failure and left open
  kNotStarted,  // refused (path too long) or no connection could be started
  kEnded,       // closed by the hall, failed or interrupted (Ctrl-C) while being serviced
};

// Opens the websocket link to the local QQGame hall: "localhost" at the port of |portText|
// (8080 when empty), path "/websocket/<openid>" ("/" when |openid| is empty), Host and Origin
// "localhost". In the path every byte of |openid| outside A-Z a-z 0-9 - . _ ~ is written as
// "%XX" (uppercase hex). The path is always sent whole: an openid whose path would be longer
// than kMaxHallPathBytes is refused and no link is opened (result 1). The link is serviced
// for at most about 10 ms — enough for the hall to see the upgrade request — and then left
// open, unserviced, until the process ends: that is how the hall learns the downloader has
// gone. Every failure is silent. Call once per process, on one thread.
HallLinkResult connectHallLink(const char* openid, const char* portText);

}  // namespace zid
