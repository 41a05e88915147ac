#include "channel/ChannelFactory.h"

#include <cstring>

#include "channel/Channel360.h"
#include "channel/ChannelQQGame.h"

namespace zid {

std::unique_ptr<IChannelInterFace> createChannel(const char* channelName, ChannelContext context) {
  if (!channelName) return nullptr;
  if (std::strncmp(channelName, "pcQihoo", 7) == 0) {
    return std::make_unique<Channel360>(std::move(context));
  }
  if (std::strncmp(channelName, "pcQQGame", 8) == 0) {
    return std::make_unique<ChannelQQGame>(std::move(context));
  }
  return nullptr;
}

}  // namespace zid
