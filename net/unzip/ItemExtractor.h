#pragma once

#include <unzip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/unzip/ArchiveFile.h"
#include "net/unzip/DestinationFolder.h"
#include "net/unzip/StoredRanges.h"
#include "net/unzip/ZipEntry.h"

namespace zid {

// Extracts single entries, through one buffer for every entry. Deflated data is inflated by
// minizip in pieces of kPieceBytes (ItemExtractor.cpp) gathered into writes of up to 128 KiB;
// stored data is read from the archive file in pieces of 128 KiB, checked against its CRC
// and written as read.
class ItemExtractor {
 public:
  // |file| is the archive file minizip reads (see ArchiveFile::functions); stored entries
  // are read from it directly. Null: through minizip too.
  explicit ItemExtractor(ArchiveFile* file);

  // Extracts the current entry of |zip|, whose record is |entry|, to |name| (already cleaned)
  // below |destination|. Returns the item's code (see UnzipToFolder.h). On any code but 0 no
  // file of this item is left behind.
  int extract(unzFile zip, ZipEntry& entry, const std::string& name,
              DestinationFolder& destination);

  // From now on, stored entries longer than one range of |ranges| are copied in ranges,
  // shared with the other workers (null: each in one piece, here).
  void shareRanges(StoredRanges* ranges) { ranges_ = ranges; }
  // Copies one range of a stored entry another worker extracts; false when none is left.
  bool helpWithRanges();

 private:
  // Inflates the opened entry through minizip into |fd|; returns the item's code.
  int copyData(unzFile zip, const ZipEntry& entry, int fd);
  // Copies the opened stored entry's data from the archive file into |fd| and checks its
  // CRC; returns the item's code.
  int copyStored(unzFile zip, const ZipEntry& entry, int fd);
  // Writes |size| bytes of the buffer to |fd| in writes of at most 128 KiB.
  bool writeOut(int fd, size_t size);

  ArchiveFile* file_;
  StoredRanges* ranges_ = nullptr;
  std::vector<char> block_;
  std::vector<unsigned char> localExtra_;
};

}  // namespace zid
