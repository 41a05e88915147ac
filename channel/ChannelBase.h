#pragma once

#include "channel/ChannelContext.h"
#include "channel/ChannelEvents.h"
#include "channel/IChannelInterFace.h"
#include "net/IHttpResponse.h"

namespace zid {

// What both channels share: the event table, the steps every report starts with, and the
// handling of a platform's reply (read and dropped: nothing depends on it).
class ChannelBase : public IChannelInterFace, public IHttpResponse {
 public:
  explicit ChannelBase(ChannelContext context) : context_(std::move(context)) {}

  // Unknown ids are ignored silently; known ones print "OnEvent iEventID = <id>" on
  // standard output and are reported before this returns.
  void OnEvent(int iEventID) final;
  void OnResponse(HttpClient* client, const char* data, int length) override;

 protected:
  // Sends the report for the event named |eventName|.
  virtual void report(const char* eventName) = 0;

  const ChannelContext& context() const { return context_; }

 private:
  ChannelContext context_;
  ChannelEvents events_;
};

}  // namespace zid
