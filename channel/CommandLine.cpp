#include "channel/CommandLine.h"

#include <cstring>

namespace zid {

CommandLine::CommandLine(const char* text) {
  if (!text) return;
  const size_t kConsidered = 1023;
  std::string line(text, strnlen(text, kConsidered));
  size_t at = 0;
  while (at < line.size()) {
    size_t start = line.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    tokens_.push_back(line.substr(start, end - start));
    at = end;
  }
}

std::string CommandLine::token(size_t index, size_t skip) const {
  if (index >= tokens_.size() || tokens_[index].size() < skip) return std::string();
  return tokens_[index].substr(skip);
}

}  // namespace zid
