#pragma once

#include <unzip.h>

#include <cstdint>
#include <vector>

#include "net/unzip/ArchiveFile.h"
#include "net/unzip/ZipEntry.h"

namespace zid {

// Where an entry's data starts: after its local header, whose name and extra field vary in
// length. minizip finds the header for entries within the first 4 GiB; one whose offset is in
// its record's zip64 field is read here.
class EntryData {
 public:
  // Reads the local header of |zip|'s current entry, whose record is |entry|, from |file|
  // (the archive file of |zip|) and returns, in |start|, the offset of its first data byte.
  // When |extra| is given, the header's extra field is read into it (its size is the most
  // read) and applied to |entry| (ZipEntry::applyExtraField). False when the header cannot
  // be read or is not the entry's (no local header there, another method).
  static bool find(unzFile zip, ArchiveFile& file, ZipEntry& entry,
                   std::vector<unsigned char>* extra, uint64_t* start);

 private:
  // The same for an entry whose header's offset minizip does not know: it is read here.
  static bool findPastFourGiB(ArchiveFile& file, ZipEntry& entry, std::vector<unsigned char>* extra,
                              uint64_t* start);
};

}  // namespace zid
