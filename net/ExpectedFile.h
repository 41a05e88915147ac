#pragma once

#include <array>
#include <cstdint>

namespace zid {

// What the publisher says a package is (the configuration reply's "size" and "sha256"). Each
// part is checked only when present: the size against the server's length before a byte is
// fetched, the digest over the whole file once it is complete.
struct ExpectedFile {
  bool hasSize = false;
  uint64_t size = 0;
  bool hasDigest = false;
  std::array<uint8_t, 32> sha256{};

  bool any() const { return hasSize || hasDigest; }
};

}  // namespace zid
