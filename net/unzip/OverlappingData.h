#pragma once

#include <unzip.h>

#include <cstdint>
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
  // The same from the central records alone, for an archive whose entries are still on
  // their way: each entry's data is taken to start right after the fixed part of its local
  // header and its name (the local extra field is not counted, so a span may start and end
  // up to 64 KiB early, which never makes entries of a sound archive overlap). An entry whose
  // record cannot be read raw (an archive with bytes before it) has its local header read.
  static std::vector<bool> findByDirectory(unzFile zip, ArchiveFile& file, int count);

 private:
  // Where one entry's data lies in the archive file.
  struct Span {
    uint64_t start;
    uint64_t end;
    uint32_t record;
  };
  // Walks the records, |startOf| telling where each entry's data starts (false: unknown).
  template <typename StartOf>
  static std::vector<bool> walk(unzFile zip, int count, StartOf startOf);
  static std::vector<bool> flagOverlaps(std::vector<Span>* spans, uint32_t records);
};

}  // namespace zid
