#pragma once

#include <unzip.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "net/unzip/ZipEntry.h"

namespace zid {

// What extracting an archive on several workers needs to know before it starts: every
// record the directory holds, where it is and, for the items that are decided without their
// data (refused names, overlapping data), their code. Names are not kept: a worker reads its
// item's record again, and the reporting thread reads them in order as it reports. About 48
// bytes per record, fewer than the record itself holds (46 bytes and its name), whatever the
// number of workers; while it is built, also 16 bytes per record and each distinct folder's
// name once.
class ExtractionPlan {
 public:
  static const int kPending = -1;

  struct Item {
    unz64_file_pos position;
    // What the item costs to extract, roughly: its uncompressed size.
    uint64_t weight;
    // A hash of the folder part of the item's cleaned name: items that follow each other in
    // one folder are taken together.
    uint64_t folder;
    // The item's code when it is decided already, else kPending.
    int code;
    bool directory;
  };

  // Walks the first |count| records of |zip|, |overlapping| telling which ones to refuse
  // (OverlappingData::find). Stops at the first record that cannot be read.
  void build(unzFile zip, int count, const std::vector<bool>& overlapping);

  // What is decided about record |index| (read into |entry|) before its data is read: its
  // cleaned name into |name|, and kPending, or the code of an item refused for its name or
  // for data that overlaps another item's. The one rule for extraction in order and here.
  static int decide(const ZipEntry& entry, int index, const std::vector<bool>& overlapping,
                    std::string* name);
  // The cleaned name of the record |entry| into |name|; false when it is refused.
  static bool nameOf(const ZipEntry& entry, std::string* name);

  const std::vector<Item>& items() const { return items_; }
  // True when the walk stopped before |count| records: that record is reported with
  // kUnzipBadIndex after the others.
  bool endsEarly() const { return endsEarly_; }
  // True when the result depends on the order items are extracted in: two items of the same
  // path (the later one wins), or a file item whose path is a folder level of another item
  // (whichever comes second fails). Such archives are extracted in order, on one worker.
  // Paths are compared by 64-bit hashes: two paths of one hash make an archive ordered, which
  // costs time, never a wrong result.
  bool ordered() const { return ordered_; }
  // Items of this many bytes or more are large.
  static const uint64_t kLargeItem = 1 << 20;
  // The items still to extract: the large ones first, the costliest first (started first, a
  // large item does not end last, alone, after the others), then the others in archive
  // order (items that follow each other mostly share their folder).
  // |inArchiveOrder|: all of them in archive order.
  std::vector<size_t> order(bool inArchiveOrder = false) const;

 private:
  // Each pending item's path (as DestinationFolder walks it) by its hash, with whether it is a
  // file; |parents|: every folder holding a pending item. Sets ordered_.
  void findOrderedPaths(std::vector<std::pair<uint64_t, bool>>* paths,
                        const std::unordered_set<std::string>& parents);

  std::vector<Item> items_;
  bool endsEarly_ = false;
  bool ordered_ = false;
};

}  // namespace zid
