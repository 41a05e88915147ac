#pragma once

#include <unzip.h>

#include <vector>

#include "net/unzip/ArchiveFile.h"

namespace zid {

// Finds the entries whose data overlaps another entry's. No archiver writes such entries;
// they are how a small archive is made to unpack to gigabytes (several central records
// pointing at one local header, or an entry whose stored data quotes the next entries).
class OverlappingData {
 public:
  // Walks the first |count| central records of |zip|, whose archive file is |file| (stopping at the
  // first that cannot be read) and reads each entry's local header to learn where its data lies:
  // from the first byte after the header for its compressed size. Returns a flag per record walked,
  // in order: true when that entry's data shares a byte with another's. Entries without data share
  // nothing; an entry whose local header cannot be read is left to fail on extraction. Leaves |zip|
  // on no particular record.
  static std::vector<bool> find(unzFile zip, ArchiveFile& file, int count);
};

}  // namespace zid
