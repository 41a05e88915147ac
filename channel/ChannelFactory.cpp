/*
 * Chooses a channel by matching a name's beginning against a fixed prefix table, tried in order.
 * The matching channel is built with the context moved into it.
 */
#include "channel/ChannelFactory.h"

#include <cstring>

#include "channel/Channel360.h"
#include "channel/ChannelQQGame.h"

namespace zid {

namespace {

// What a channel name begins with, in the order the names are tried.
struct Selector {
  const char* prefix;
  ChannelKind kind;
};
constexpr Selector kSelectors[] = {
    {"pcQihoo", ChannelKind::k360},
    {"pcQQGame", ChannelKind::kQQGame},
};

}  // namespace

ChannelKind channelKind(const char* channelName) {
  if (!channelName) return ChannelKind::kNone;
  for (const Selector& selector : kSelectors) {
    // Only the prefix's length is compared, so "pcQihooAlpha" also selects 360; the first matching
    // entry wins.
    if (std::strncmp(channelName, selector.prefix, std::strlen(selector.prefix)) == 0) {
      return selector.kind;
    }
  }
  return ChannelKind::kNone;
}

std::string channelNamesSelecting() {
  std::string names;
  for (const Selector& selector : kSelectors) {
    // The ", " separator is added only after the first name, so none leads the text.
    names += (names.empty() ? "" : ", ") + std::string(selector.prefix);
  }
  return names;
}

std::unique_ptr<IChannelInterFace> createChannel(const char* channelName, ChannelContext context) {
  switch (channelKind(channelName)) {
    case ChannelKind::k360:
      return std::make_unique<Channel360>(std::move(context));
    case ChannelKind::kQQGame:
      return std::make_unique<ChannelQQGame>(std::move(context));
    case ChannelKind::kNone:
      break;
  }
  // Unmatched names and null both end here.
  return nullptr;
}

}  // namespace zid
