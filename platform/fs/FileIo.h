#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zid {

// Whole-file and whole-buffer input and output on plain descriptors: the Linux stand-ins for
// the program's few file calls (reading a file at once, writing at an offset, stamping times).
class FileIo {
 public:
  // The largest file readWhole takes when not told otherwise: images and configuration texts
  // are far smaller, so a bigger file is a mistake, not something to load.
  static constexpr size_t kDefaultReadLimit = 64u << 20;

  // Writes all |size| bytes, going on after partial writes and interruptions. False on the
  // first failing or empty write (errno tells why).
  static bool writeAll(int fd, const void* data, size_t size);
  // The same at |offset|, leaving the file position alone (pwrite).
  static bool writeAllAt(int fd, const void* data, size_t size, uint64_t offset);
  // Reads the regular file at |path| whole into |bytes|. False for a missing or unreadable
  // file, one that is not a regular file, one larger than |limit|, or a short read.
  static bool readWhole(const std::string& path, std::string* bytes,
                        size_t limit = kDefaultReadLimit);
  // Sets the access and modification times (whole seconds since the epoch).
  static bool setTimes(int fd, int64_t accessed, int64_t modified);
  // Sets only the modification time, leaving the access time as it is.
  static bool setModified(int fd, int64_t modified);
  // Replaces the file at |path| with |data| and |mode| so that a reader, or a crash, sees the
  // old file or the new one, never a part: a temporary file beside it, fsync, rename over.
  // False, with |error| saying why, when that failed (nothing of the new file is left).
  static bool replaceWhole(const std::string& path, const std::string& data, mode_t mode,
                           std::string* error);
};

}  // namespace zid
