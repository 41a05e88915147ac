// Desktop Entry text for any install folder name (also used as the display name): read back
// by the format's own rules (the escapes of string values, then the quoting of Exec arguments
// and "%%"), every value must give exactly what was written. Exec and Path are of type string,
// which may carry no control character, and only newline, tab and carriage return have an
// escape: a folder name with another one must be refused instead.
#include <stdlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/shell/DesktopEntry.h"
#include "tests/fuzz/FuzzSupport.h"

namespace zid {
namespace {

using fuzz::fail;

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// What the format can carry: control characters other than the three with an escape cannot.
bool writable(const std::string& value) {
  for (char c : value) {
    if (isControl(c) && c != '\n' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// A value of type string with its escapes undone; false on an escape the format lacks.
bool unescapeValue(const std::string& raw, std::string* value) {
  value->clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      *value += raw[i];
      continue;
    }
    if (++i == raw.size()) return false;
    switch (raw[i]) {
      case 's': *value += ' '; break;
      case 'n': *value += '\n'; break;
      case 't': *value += '\t'; break;
      case 'r': *value += '\r'; break;
      case '\\': *value += '\\'; break;
      default: return false;
    }
  }
  return true;
}

// Splits an unescaped Exec value into its arguments. Every argument here must be quoted: in
// double quotes, with '"', '`', '$' and '\' each after a backslash, arguments apart by one
// space, and '%' only as "%%" (anything else would be a field code).
bool execArguments(const std::string& exec, std::vector<std::string>* arguments) {
  arguments->clear();
  size_t i = 0;
  while (i < exec.size()) {
    if (!arguments->empty() && exec[i++] != ' ') return false;
    if (i == exec.size() || exec[i++] != '"') return false;
    std::string argument;
    for (;;) {
      if (i == exec.size()) return false;
      const char c = exec[i++];
      if (c == '"') break;
      if (c == '\\') {
        if (i == exec.size()) return false;
        const char next = exec[i++];
        if (next != '"' && next != '`' && next != '$' && next != '\\') return false;
        argument += next;
      } else if (c == '%') {
        if (i == exec.size() || exec[i++] != '%') return false;
        argument += '%';
      } else {
        argument += c;
      }
    }
    arguments->push_back(argument);
  }
  return true;
}

// The group's keys and their unescaped values; fails on anything the format would not read
// back the same.
std::map<std::string, std::string> readEntry(const std::string& text) {
  if (text.empty() || text.back() != '\n') fail("the text does not end a line");
  std::map<std::string, std::string> values;
  size_t at = 0;
  bool header = true;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (header) {
      if (line != "[Desktop Entry]") fail("first line is not the group header");
      header = false;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) fail("line without '=': %s", line.c_str());
    const std::string key = line.substr(0, equals);
    // Name is a localestring: any UTF-8 will do.
    for (char c : line) {
      if (key != "Name" && isControl(c)) {
        fail("raw control character 0x%02x in %s", static_cast<unsigned char>(c), key.c_str());
      }
    }
    // Blanks after '=' are not part of the value.
    const size_t start = line.find_first_not_of(' ', equals + 1);
    std::string value;
    if (!unescapeValue(start == std::string::npos ? "" : line.substr(start), &value)) {
      fail("value of %s has an escape the format lacks", key.c_str());
    }
    if (!values.emplace(key, value).second) fail("key %s twice", key.c_str());
  }
  return values;
}

// |command| is the game alone or, for a Windows program, the loader and a prefix around it.
void check(const std::string& folder, const std::vector<std::string>& command) {
  const std::string text = DesktopEntry::text(folder, command, folder, folder);
  std::map<std::string, std::string> values = readEntry(text);
  const std::map<std::string, std::string> keys = {
      {"Type", "Application"}, {"Terminal", "false"}, {"Name", folder},
      {"Path", folder},        {"Icon", folder},      {"Categories", "Game;"}};
  for (const auto& key : keys) {
    if ((key.first == "Path" || key.first == "Icon") && folder.empty()) {
      if (values.count(key.first)) fail("%s written for none", key.first.c_str());
      continue;
    }
    auto it = values.find(key.first);
    if (it == values.end() || it->second != key.second) {
      fail("%s does not read back", key.first.c_str());
    }
  }
  if (values.size() != (folder.empty() ? 5u : 7u)) fail("unexpected keys");
  std::vector<std::string> arguments;
  if (!execArguments(values["Exec"], &arguments)) fail("Exec is not quoted as the format asks");
  if (arguments != command) fail("Exec does not read back as the command");
}

}  // namespace
}  // namespace zid

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder(reinterpret_cast<const char*>(data), size);
  // A folder name is text: well-formed UTF-8 without NUL.
  if (!zid::fuzz::wellFormedUtf8(folder) || folder.find('\0') != std::string::npos) return 0;
  if (!zid::writable(folder)) {
    // Nothing must reach the disk for it; a refusal never gets that far.
    std::string error;
    const std::string path = zid::fuzz::scratch() / "entry.desktop";
    if (zid::DesktopEntry::write(path, folder, {folder + "/tidal.exe"}, folder, "", &error)) {
      zid::fuzz::fail("a name with a control character the format cannot carry was written");
    }
    return 0;
  }
  const std::string target = folder + "/tidal.exe";
  zid::check(folder, {target});
  zid::check(folder, {"env", "WINEPREFIX=" + folder, "wine", target});
  // A loader named by $WINE is quoted the same way.
  zid::check(folder, {"env", "WINEPREFIX=/p", folder, target});
  return 0;
}
