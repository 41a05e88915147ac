#pragma once

#include <cstdint>
#include <string>

#include "channel/ChannelBase.h"
#include "platform/text/FixedText.h"

namespace zid {

// Reports events to the QQGame app-start service: one signed HTTPS form POST per event, to a
// receiver whose certificate verifies (TrustStore: SSL_CERT_FILE and SSL_CERT_DIR honoured),
// and on Init a websocket link to the local game hall.
class ChannelQQGame : public ChannelBase {
 public:
  static constexpr const char* kChannelTag = "ixskopae";
  static constexpr const char* kSigningKey = "a3f19c07e2d54b6890c1e7f24d8b6a15";

  explicit ChannelQQGame(ChannelContext context) : ChannelBase(std::move(context)) {}

  // With at least 3 arguments: token 0 without its first 3 bytes is the openid, token 3
  // without its first 5 the hall's port (both as CommandLine::token gives them: UTF-8); the
  // result is true. Otherwise nothing is stored and the result is false. Either way the hall
  // link is opened last.
  bool Init(const char* commandLine, int argumentCount) override;

  // The request body for the event named |eventName| at time |seconds|.|milliseconds|:
  // "__time=T&__hex=H&content=C" with C the Base64 of the event's JSON and H the uppercase
  // MD5 of T, the signing key and C.
  std::string body(const char* eventName, int64_t seconds, int milliseconds) const;
  const char* openid() const { return openidText_.c_str(); }
  const char* hallPort() const { return hallPortText_.c_str(); }

 protected:
  void report(const char* eventName) override;

 private:
  FixedText<512> openidText_;
  FixedText<512> token1Text_;  // kept from the command line; no report uses it
  FixedText<512> token2Text_;  // likewise
  FixedText<64> hallPortText_;
};

}  // namespace zid
