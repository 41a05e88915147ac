#pragma once

#include <map>
#include <string>

namespace zid {

// The lifecycle events every channel reports, by id.
class ChannelEvents {
 public:
  ChannelEvents();
  // The event's name, or null for an id that is not an event.
  const char* name(int id) const;

 private:
  std::map<int, std::string> names_;
};

}  // namespace zid
