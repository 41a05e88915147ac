#pragma once

#include <unzip.h>

#include <string>
#include <vector>

#include "net/unzip/DestinationFolder.h"
#include "net/unzip/ZipEntry.h"

namespace zid {

// Extracts single entries. Data is inflated in pieces of 16,384 bytes and gathered into
// blocks of 128 KiB, one write each; one buffer serves every entry.
class ItemExtractor {
 public:
  ItemExtractor();

  // Extracts the current entry of |zip|, whose record is |entry|, to |name| (already cleaned)
  // below |destination|. Returns the item's code (see UnzipToFolder.h). On any code but 0 no
  // file of this item is left behind.
  int extract(unzFile zip, ZipEntry& entry, const std::string& name,
              DestinationFolder& destination);

 private:
  // Inflates the opened entry into |fd|; returns the item's code.
  int copyData(unzFile zip, const ZipEntry& entry, int fd);

  std::vector<char> block_;
  std::vector<unsigned char> localExtra_;
};

}  // namespace zid
