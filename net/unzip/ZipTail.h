#pragma once

#include <cstdint>
#include <string>

namespace zid {

// Where a zip archive's central directory begins, read from the archive's last bytes: the end
// record, and the zip64 end record when the end record points to it. The directory lies right
// before those records, so its place is found from its size, whatever bytes come before the
// archive.
class ZipTail {
 public:
  // |tail| holds the last bytes of a file of |total| bytes. True, with the directory's first
  // byte in |begin|, when an end record is found whose directory fits before it.
  static bool directoryStart(const std::string& tail, uint64_t total, uint64_t* begin);
};

}  // namespace zid
