#pragma once

#include <unzip.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/unzip/ArchiveFile.h"
#include "net/unzip/DestinationFolder.h"
#include "net/unzip/StoredRanges.h"
#include "net/unzip/ZipEntry.h"

namespace zid {

// Extracts single entries, through the same buffers and inflate state for every entry.
// Entries are read from the archive file directly in large pieces: deflated data is inflated
// into a 256 KiB block written in pieces of up to 128 KiB, stored data is copied in pieces of
// 128 KiB; both are checked against their CRC here.
class ItemExtractor {
 public:
  // |file| is the archive file minizip reads (see ArchiveFile::functions); entries' data is
  // read from it directly.
  explicit ItemExtractor(ArchiveFile& file);
  ~ItemExtractor();
  ItemExtractor(const ItemExtractor&) = delete;
  ItemExtractor& operator=(const ItemExtractor&) = delete;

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
  // Inflates the deflated entry's data, read from the archive file at |at|, into |fd| and
  // checks its CRC; returns the item's code, the same minizip's reading would give.
  int copyDeflated(const ZipEntry& entry, uint64_t at, int fd);
  // Copies the stored entry's data from the archive file at |at| into |fd| and checks its
  // CRC; returns the item's code.
  int copyStored(const ZipEntry& entry, uint64_t at, int fd);
  // Writes |size| bytes of the buffer to |fd| in writes of at most 128 KiB.
  bool writeOut(int fd, size_t size);

  ArchiveFile& file_;
  StoredRanges* ranges_ = nullptr;
  std::vector<char> block_;
  std::vector<char> input_;
  std::vector<unsigned char> localExtra_;
  // Raw inflate, made for the first deflated entry and reset for each; valid when
  // inflateReady_.
  z_stream inflate_{};
  bool inflateReady_ = false;
};

}  // namespace zid
