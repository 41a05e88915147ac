#pragma once

#include <cstdint>
#include <string>

namespace zid {

// The room a file system leaves for the program's files.
class FreeSpace {
 public:
  // Bytes an unprivileged writer may still use (f_bavail * f_frsize) on the file system that
  // holds |path|, or would hold it: a path not made yet is measured at its nearest existing
  // folder. False when no level of it can be measured.
  static bool available(const std::string& path, uint64_t* bytes);
  // Whole mebibytes, rounded up, as the player reads sizes.
  static uint64_t mebibytesUp(uint64_t bytes) { return (bytes >> 20) + ((bytes & 0xFFFFF) != 0); }
};

}  // namespace zid
