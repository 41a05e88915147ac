/*
 * Maps an event id to its name and hands it to the subclass's report. A platform reply is parsed
 * as JSON from its first brace.
 */
#include "channel/ChannelBase.h"

#include <json/json.h>

#include <string>

#include "platform/log/RunLog.h"

namespace zid {

void ChannelBase::OnEvent(int iEventID) {
  const char* name = events_.name(iEventID);
  if (!name) return;
  RunLog::debug("OnEvent iEventID = %d\n", iEventID);
  report(name);
}

void ChannelBase::OnResponse(HttpClient*, const char* data, int length) {
  if (!data || length <= 0) return;
  // The reply is looked at only as far as its first 1,023 bytes.
  std::string text(data, length < 1023 ? static_cast<size_t>(length) : 1023);
  RunLog::debug("report reply: %s\n", std::string(data, static_cast<size_t>(length)).c_str());
  // Cuts the text at its first zero byte, so a reply padded with zeros is parsed only up to its
  // real end.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  size_t brace = text.find('{');
  if (brace == std::string::npos) return;
  Json::Reader reader;
  Json::Value root;
  if (reader.parse(text.substr(brace), root, true) && root.isObject()) {
    (void)root.get("code", Json::Value());
  }
}

}  // namespace zid
