#pragma once

#include <string>

#include "channel/ChannelBase.h"
#include "platform/text/FixedText.h"

namespace zid {

// Reports events to the 360 game platform's event collection: one form POST per event whose
// "data" field is a compact JSON object naming the application, user, machine and event.
class Channel360 : public ChannelBase {
 public:
  explicit Channel360(ChannelContext context) : ChannelBase(std::move(context)) {}

  // With fewer than 3 arguments nothing is stored and the result is false. Otherwise token 1
  // without its first 4 bytes (as CommandLine::token gives it: UTF-8) is the user id.
  bool Init(const char* commandLine, int argumentCount) override;

  // The request body for the event named |eventName|, as sent.
  std::string body(const char* eventName) const;
  const char* uid() const { return uidText_.c_str(); }

 protected:
  void report(const char* eventName) override;

 private:
  FixedText<64> uidText_;
  FixedText<256> token2Text_;  // kept from the command line; no report uses it
  FixedText<512> token0Text_;  // likewise
};

}  // namespace zid
