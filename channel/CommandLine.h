#pragma once

#include <string>
#include <vector>

namespace zid {

// The command-line tail as the channels read it: its first 1,023 bytes (fewer where that
// would cut a character in two), split at spaces (runs of spaces are one separator, leading
// spaces are skipped). A tail that is not UTF-8 is taken as GBK and converted to UTF-8 before
// it is split, so every token is well-formed UTF-8.
class CommandLine {
 public:
  explicit CommandLine(const char* text);

  size_t count() const { return tokens_.size(); }
  // Token |index| without its first |skip| bytes, and without the rest of a character those
  // bytes end inside of; empty when the token is missing or shorter than |skip|.
  std::string token(size_t index, size_t skip = 0) const;

 private:
  std::vector<std::string> tokens_;
};

}  // namespace zid
