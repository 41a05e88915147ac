#include "channel/ChannelQQGame.h"

#include <curl/curl.h>
#include <json/json.h>

#include "channel/Base64.h"
#include "channel/CommandLine.h"
#include "channel/HallLink.h"
#include "channel/Md5.h"
#include "platform/clock/Clock.h"
#include "platform/inet/TrustStore.h"
#include "platform/log/RunLog.h"

namespace zid {
namespace {

// The receiver's reply is for the log of the run, never the player's terminal.
size_t logReply(char* data, size_t size, size_t count, void*) {
  RunLog::debug("%.*s", static_cast<int>(size * count), data);
  return size * count;
}

}  // namespace

bool ChannelQQGame::Init(const char* commandLine, int argumentCount) {
  bool parsed = false;
  if (argumentCount >= 3) {
    CommandLine line(commandLine);
    openidText_.assign(line.token(0, 3));
    token1Text_.assign(line.token(1));
    token2Text_.assign(line.token(2));
    hallPortText_.assign(line.token(3, 5));
    parsed = true;
  }
  connectHallLink(openidText_.c_str(), hallPortText_.c_str());
  return parsed;
}

std::string ChannelQQGame::body(const char* eventName, int64_t seconds, int milliseconds) const {
  FixedText<64> mac;
  FixedText<256> system;
  if (context().facts.getMacText(mac) == 0) mac.assign("xxxx");
  if (context().facts.getSystemText(system) == 0) system.assign("Windows 97");

  FixedText<32> stamp;
  stamp.format("%lld%03d", static_cast<long long>(seconds), milliseconds);
  Json::Value event(Json::objectValue);
  event["openid"] = openidText_.c_str();
  event["system"] = system.c_str();
  event["flag"] = eventName;
  event["channel"] = kChannelTag;
  event["imei"] = mac.c_str();
  const std::string json = Json::FastWriter().write(event);
  const std::string content =
      base64Encode(reinterpret_cast<const unsigned char*>(json.data()), json.size());
  // Built at full length: a cut content would no longer match its signature.
  const std::string signature = md5Hex(stamp.str() + kSigningKey + content);
  return "__time=" + stamp.str() + "&__hex=" + signature + "&content=" + content;
}

void ChannelQQGame::report(const char* eventName) {
  int64_t seconds = 0;
  int milliseconds = 0;
  if (context().clock) {
    context().clock(&seconds, &milliseconds);
  } else {
    const WallTime now = Clock::system().wallNow();
    seconds = now.seconds;
    milliseconds = now.microseconds / 1000;
  }
  const std::string form = body(eventName, seconds, milliseconds);
  RunLog::debug("%s\n", form.c_str());

  CURL* curl = curl_easy_init();
  if (!curl) return;
  curl_easy_setopt(curl, CURLOPT_URL, context().reportQqUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // The report carries the player's id: it goes to a verified receiver or nowhere.
  TrustStore::applyTo(curl);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
  // The bound on the whole exchange, so a silent receiver cannot hold up the window.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(context().reportTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, logReply);
  CURLcode rc = curl_easy_perform(curl);
  RunLog::debug("\n");
  if (rc != CURLE_OK) RunLog::debug("curl_easy_perform() failed: %s\n", curl_easy_strerror(rc));
  curl_easy_cleanup(curl);
}

}  // namespace zid
