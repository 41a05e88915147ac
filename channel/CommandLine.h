#pragma once

#include <string>
#include <vector>

namespace zid {

// The command-line tail as the channels read it: at most 1,023 characters, split at spaces
// (runs of spaces are one separator, leading spaces are skipped).
class CommandLine {
 public:
  explicit CommandLine(const char* text);

  size_t count() const { return tokens_.size(); }
  // Token |index| without its first |skip| characters; empty when the token is missing or
  // shorter than that.
  std::string token(size_t index, size_t skip = 0) const;

 private:
  std::vector<std::string> tokens_;
};

}  // namespace zid
