#pragma once

#include <unzip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/unzip/ZipEntry.h"

namespace zid {

// What extracting an archive on several workers needs to know before it starts: every
// record the directory holds, where it is, its cleaned name and, for the items that are
// decided without their data (refused names, overlapping data), their code. About a hundred
// bytes per record; the directory holds at least 46 bytes per record, so this stays in
// proportion to the archive file.
class ExtractionPlan {
 public:
  static const int kPending = -1;

  struct Item {
    unz64_file_pos position;
    std::string name;
    // The item's code when it is decided already, else kPending.
    int code;
    bool directory;
    // What the item costs to extract, roughly: its uncompressed size.
    uint64_t weight;
  };

  // Walks the first |count| records of |zip|, |overlapping| telling which ones to refuse
  // (OverlappingData::find). Stops at the first record that cannot be read.
  void build(unzFile zip, int count, const std::vector<bool>& overlapping);

  // What is decided about record |index| (read into |entry|) before its data is read: its
  // cleaned name into |name|, and kPending, or the code of an item refused for its name or
  // for data that overlaps another item's. The one rule for extraction in order and here.
  static int decide(const ZipEntry& entry, int index, const std::vector<bool>& overlapping,
                    std::string* name);

  const std::vector<Item>& items() const { return items_; }
  // True when the walk stopped before |count| records: that record is reported with
  // kUnzipBadIndex after the others.
  bool endsEarly() const { return endsEarly_; }
  // True when the result depends on the order items are extracted in: two items of the same
  // path (the later one wins), or a file item whose path is a folder level of another item
  // (whichever comes second fails). Such archives are extracted in order, on one worker.
  bool ordered() const;
  // Items of this many bytes or more are large.
  static const uint64_t kLargeItem = 1 << 20;
  // The items still to extract: the large ones first, the costliest first (started first, a
  // large item does not end last, alone, after the others), then the others in archive
  // order (items that follow each other mostly share their folder).
  std::vector<size_t> order() const;

 private:
  std::vector<Item> items_;
  bool endsEarly_ = false;
};

}  // namespace zid
