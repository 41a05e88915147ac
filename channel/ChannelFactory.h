#pragma once

#include <memory>
#include <string>

#include "channel/ChannelContext.h"
#include "channel/IChannelInterFace.h"

namespace zid {

// The channels a channel name (resource 156) can select.
enum class ChannelKind { kNone, k360, kQQGame };

// The channel |channelName| selects: a name beginning with "pcQihoo" the 360 channel, else
// one beginning with "pcQQGame" the QQGame channel, else none (also for null).
ChannelKind channelKind(const char* channelName);
// The beginnings that select a channel, for people: "pcQihoo, pcQQGame".
std::string channelNamesSelecting();

// The channel a build reports to, chosen by channelKind: null for none (nothing is reported).
std::unique_ptr<IChannelInterFace> createChannel(const char* channelName, ChannelContext context);

}  // namespace zid
