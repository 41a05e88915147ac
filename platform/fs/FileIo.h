#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zid {

// Whole-buffer file output on a plain descriptor.
class FileIo {
 public:
  // Writes all |size| bytes, going on after partial writes and interruptions. False on the
  // first failing or empty write (errno tells why).
  static bool writeAll(int fd, const void* data, size_t size);
  // Replaces the file at |path| with |data| and |mode| so that a reader, or a crash, sees the
  // old file or the new one, never a part: a temporary file beside it, fsync, rename over.
  // False, with |error| saying why, when that failed (nothing of the new file is left).
  static bool replaceWhole(const std::string& path, const std::string& data, mode_t mode,
                           std::string* error);
};

}  // namespace zid
