/*
 * Builds the 360 report for an event as a form body whose data field is a single JSON object, and
 * posts it over HTTP within the context's time limit. Init must run first: it stores the user id
 * that every body carries.
 */
#include "channel/Channel360.h"

#include <json/json.h>

#include "channel/CommandLine.h"
#include "net/HttpClient.h"

namespace zid {

bool Channel360::Init(const char* commandLine, int argumentCount) {
  if (argumentCount < 3) return false;
  CommandLine line(commandLine);
  token0Text_.assign(line.token(0));
  uidText_.assign(line.token(1, 4));
  token2Text_.assign(line.token(2));
  return true;
}

std::string Channel360::body(const char* eventName) const {
  FixedText<64> mac, time;
  FixedText<256> system;
  // Each machine fact that yields 0 is replaced by a fixed text, so the event always has every
  // field.
  if (context().facts.getMacText(mac) == 0) mac.assign("xxxx");
  if (context().facts.getLocalTimeText(time) == 0) time.assign("2021-01-13 00:00:00");
  if (context().facts.getSystemText(system) == 0) system.assign("Windows 97");

  Json::Value event(Json::objectValue);
  event["appkey"] = "jydxmx";
  event["uid"] = uidText_.c_str();
  event["mid"] = mac.c_str();
  event["time_str"] = time.c_str();
  event["os_version"] = system.c_str();
  event["biz_plat"] = "term";
  event["log_name"] = "custom_event";
  event["log_src"] = "client";
  event["event_key"] = eventName;
  event["case_key"] = "pcgame_duan";
  Json::Value list(Json::arrayValue);
  list.append(event);
  // "[{...}]\n" without its brackets: the object and the newline. The body is built at its
  // full length: a cut would send broken JSON.
  std::string text = Json::FastWriter().write(list);
  // In "[{...}]\n", index size() - 2 is the closing bracket just before the trailing newline.
  text.erase(text.size() - 2, 1);
  text.erase(0, 1);
  return "data=" + text;
}

void Channel360::report(const char* eventName) {
  const std::string form = body(eventName);
  HttpClient client;
  client.SetTimeLimit(context().reportTimeoutMs);
  // The buffer starts zeroed and the client is offered one byte less than its size.
  char reply[1024] = {};
  client.Request(context().report360Url.c_str(), reply, sizeof reply - 1, this, "POST", nullptr,
                 form.c_str());
}

}  // namespace zid
