#pragma once

// Reading a desktop entry's text back the way a launcher does, for the tests of the shortcuts.
#include <string>
#include <vector>

namespace zid {
namespace test {

// The arguments of a desktop entry's Exec value as it stands in the file: the string escapes
// undone, then the quoting of the command line, then "%%".
inline std::vector<std::string> execArguments(const std::string& value) {
  std::string exec;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      exec += value[i];
      continue;
    }
    const char c = value[++i];
    exec += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    if (exec[i] == '"') {
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        argument += exec[i];
      }
      ++i;
    } else {
      for (; i < exec.size() && exec[i] != ' '; ++i) argument += exec[i];
    }
    std::string plain;
    for (size_t k = 0; k < argument.size(); ++k) {
      plain += argument[k];
      if (argument[k] == '%' && k + 1 < argument.size() && argument[k + 1] == '%') ++k;
    }
    arguments.push_back(plain);
  }
  return arguments;
}

// The value of |key| in a desktop entry's text; empty when absent.
inline std::string entryValue(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return std::string();
  const size_t start = at + key.size() + 2;
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace test
}  // namespace zid
