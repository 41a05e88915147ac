#pragma once

#include <cstddef>

namespace zid {

// Whole-buffer file output on a plain descriptor.
class FileIo {
 public:
  // Writes all |size| bytes, going on after partial writes and interruptions. False on the
  // first failing or empty write (errno tells why).
  static bool writeAll(int fd, const void* data, size_t size);
};

}  // namespace zid
