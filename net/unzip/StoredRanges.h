#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "net/unzip/ArchiveFile.h"

namespace zid {

// Stored entries copied in ranges by several workers at once: a stored entry is a plain run
// of the archive's bytes, so disjoint ranges of it are read, checked and written apart (pread
// and pwrite), and the ranges' CRCs combined (crc32_combine). The worker that extracts the
// entry posts it here and copies ranges of it; others take ranges of it between their own
// items. Shared by the workers of one extraction; nothing is allocated per range but its CRC.
class StoredRanges {
 public:
  // |rangeBytes|: the size of a range (at least 1).
  explicit StoredRanges(uint64_t rangeBytes);
  StoredRanges(const StoredRanges&) = delete;
  StoredRanges& operator=(const StoredRanges&) = delete;

  uint64_t rangeBytes() const { return rangeBytes_; }

  // Copies |size| bytes at |start| of the archive to the start of |fd|, with |file| and
  // |buffer| (|pieceBytes| long) for the ranges this worker takes, and returns once every
  // range is written: the item's code (that of the first range that failed, or a data error
  // when the ranges cannot even be counted in memory), and in |crc| the CRC of the bytes
  // copied. Throws nothing.
  int copy(ArchiveFile* file, char* buffer, size_t pieceBytes, uint64_t start, uint64_t size,
           int fd, uLong* crc);

  // Copies one range of an entry posted by another worker; false when none is left.
  bool help(ArchiveFile* file, char* buffer, size_t pieceBytes);

  // Copies bytes [first, end) of the stored data at |start| of the archive to the same
  // offsets of |fd|, |pieceBytes| at a time through |buffer|, and returns the code: data that
  // cannot be read is a data error. |crc| gets the CRC of the bytes copied.
  static int copyPlain(ArchiveFile* file, char* buffer, size_t pieceBytes, uint64_t start,
                       uint64_t first, uint64_t end, int fd, uLong* crc);

 private:
  struct Entry {
    int fd;
    uint64_t start;
    uint64_t size;
    size_t ranges;
    size_t next = 0;
    size_t done = 0;
    std::vector<uLong> crcs;
    std::vector<int> codes;
  };

  // Takes the next range of |entry| (under the lock); false when none is left.
  static bool take(Entry* entry, size_t* range);
  // Copies |range| of |entry| and records its CRC and code.
  void copyRange(Entry* entry, size_t range, ArchiveFile* file, char* buffer, size_t pieceBytes);

  const uint64_t rangeBytes_;
  std::mutex mutex_;
  std::condition_variable rangeDone_;
  // The entries with ranges still to take or to finish.
  std::list<Entry*> entries_;
};

}  // namespace zid
