#pragma once

#include <memory>

#include "channel/ChannelContext.h"
#include "channel/IChannelInterFace.h"

namespace zid {

// The channel a build reports to, chosen by its channel name: a name beginning with
// "pcQihoo" gives the 360 channel, else one beginning with "pcQQGame" the QQGame channel,
// else none (null: nothing is reported).
std::unique_ptr<IChannelInterFace> createChannel(const char* channelName, ChannelContext context);

}  // namespace zid
