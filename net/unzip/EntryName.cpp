/*
 * Turns a stored entry name into UTF-8, then strips drive prefixes, leading slashes and parent
 * steps so the result is a relative path.
 */
#include "net/unzip/EntryName.h"

#include <algorithm>

#include "platform/text/TextCodec.h"

namespace zid {
namespace {

// True when some level is exactly "..": "a/../b" is, "a/..b" is not.
bool hasParentLevel(const std::string& path) {
  size_t start = 0;
  // "<=" also checks the level after the last slash.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string EntryName::toUtf8(const std::string& stored, bool flaggedUtf8) {
  if (flaggedUtf8 || TextCodec::isUtf8(stored)) return stored;
  std::string converted;
  TextCodec::gbkToUtf8(stored, &converted);
  return converted;
}

bool EntryName::clean(const std::string& stored, std::string* cleaned) {
  size_t nul = stored.find('\0');
  std::string name = stored.substr(0, nul);
  std::replace(name.begin(), name.end(), '\\', '/');
  // Every step shortens the name, so this ends.
  while (true) {
    if (name.size() >= 2 && name[1] == ':') {
      name.erase(0, 2);
    } else if (!name.empty() && name[0] == '/') {
      name.erase(0, 1);
    } else if (name.compare(0, 3, "../") == 0) {
      name.erase(0, 3);
    } else if (size_t parent = name.find("/../"); parent != std::string::npos) {
      // "a/b/../c" becomes "c": everything before the parent step is dropped.
      name.erase(0, parent + 4);
    } else {
      break;
    }
  }
  *cleaned = name;
  // |cleaned| is set even when the name is refused.
  return nul == std::string::npos && !name.empty() && !hasParentLevel(name);
}

}  // namespace zid
