#include "platform/sysinfo/SystemInfo.h"

#include <sys/sysinfo.h>

#include <cstring>
#include <fstream>

#include "platform/text/TextRef.h"

namespace zid {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

uint64_t SystemInfo::totalMemoryBytes() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  // mem_unit scales totalram; multiply in 64 bits so large machines on 32-bit builds fit.
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  return static_cast<uint64_t>(info.totalram) * unit;
}

bool SystemInfo::processorName(const std::string& cpuinfoPath, std::string* out) {
  out->clear();
  std::ifstream file(cpuinfoPath);
  if (!file) return false;
  static const char kKey[] = "model name";
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, sizeof kKey - 1, kKey) != 0) continue;
    size_t pos = sizeof kKey - 1;
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] != ':') continue;
    ++pos;
    // The kernel writes "model name\t: <name>"; the blank after ':' is layout, not name.
    if (pos < line.size() && line[pos] == ' ') ++pos;
    std::string value = line.substr(pos);
    value.resize(TextRef::fitLength(value.data(), value.size(), kMaxProcessorName));
    *out = value;
    return !out->empty();
  }
  return false;
}

std::string SystemInfo::unquoteOsReleaseValue(const std::string& raw) {
  std::string value;
  // Unquoted trailing blanks are dropped, quoted ones kept: |kept| marks where the last
  // character that must stay ends.
  size_t kept = 0;
  size_t i = 0;
  while (i < raw.size() && isBlank(raw[i])) ++i;
  while (i < raw.size()) {
    char c = raw[i++];
    if (c == '\'') {
      while (i < raw.size() && raw[i] != '\'') value += raw[i++];
      if (i < raw.size()) ++i;
      kept = value.size();
    } else if (c == '"') {
      while (i < raw.size() && raw[i] != '"') {
        char d = raw[i++];
        // Inside double quotes a backslash escapes only the shell's special characters.
        if (d == '\\' && i < raw.size() && std::strchr("$\"\\`", raw[i])) d = raw[i++];
        value += d;
      }
      if (i < raw.size()) ++i;
      kept = value.size();
    } else if (c == '\\') {
      if (i < raw.size()) value += raw[i++];
      kept = value.size();
    } else {
      value += c;
      if (!isBlank(c)) kept = value.size();
    }
  }
  value.resize(kept);
  return value;
}

bool SystemInfo::osPrettyName(const std::vector<std::string>& paths, std::string* out) {
  out->clear();
  for (const std::string& path : paths) {
    std::ifstream file(path);
    if (!file) continue;
    static const char kKey[] = "PRETTY_NAME=";
    std::string line;
    bool found = false;
    // Read as a shell would source it: a later assignment wins.
    while (std::getline(file, line)) {
      size_t start = 0;
      while (start < line.size() && isBlank(line[start])) ++start;
      if (line.compare(start, sizeof kKey - 1, kKey) != 0) continue;
      *out = unquoteOsReleaseValue(line.substr(start + sizeof kKey - 1));
      found = true;
    }
    // The first file that exists is the answer, even without the field.
    return found && !out->empty();
  }
  return false;
}

}  // namespace zid
