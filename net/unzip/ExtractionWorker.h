#pragma once

#include <unzip.h>

#include <memory>
#include <string>

#include "net/unzip/ArchiveFile.h"
#include "net/unzip/DestinationFolder.h"
#include "net/unzip/ExtractionPlan.h"
#include "net/unzip/ItemExtractor.h"
#include "net/unzip/StoredRanges.h"
#include "net/unzip/ZipEntry.h"

namespace zid {

// What one thread extracting items needs for itself: its own handle on the archive (minizip
// keeps a current entry and position per handle), its own descriptors of the destination's
// folders, its own buffers. About 1.3 MiB: ZipEntry's 128 KiB, ItemExtractor's 620 KiB (its
// inflate state among them), ArchiveFile's two 256 KiB windows.
class ExtractionWorker {
 public:
  // The archive, the destination, the last folder used and two while walking to the next
  // one, and the item's file.
  static const int kDescriptors = 6;

  ExtractionWorker();
  ~ExtractionWorker();
  ExtractionWorker(const ExtractionWorker&) = delete;
  ExtractionWorker& operator=(const ExtractionWorker&) = delete;

  // Opens |archive| and the destination |folder| (made already; null = the current folder).
  // False when either cannot be opened (no descriptor left, among others): such a worker
  // takes no item. Each worker holds up to kDescriptors descriptors at once.
  // Stored items longer than a range are shared through |ranges| (may be null).
  // With |arriving|, the archive is still being downloaded: reads wait for their bytes.
  bool open(const char* archive, const char* folder, StoredRanges* ranges,
            ArrivingFile* arriving = nullptr);

  // Extracts |item| (a pending one of the plan) and returns its code. Throws nothing: an
  // item that runs out of memory fails with 0x400.
  int extract(const ExtractionPlan::Item& item);
  // Copies one range of a stored item another worker extracts; false when none is left.
  bool help() { return extractor_->helpWithRanges(); }

 private:
  unzFile zip_ = nullptr;
  ArchiveFile* file_ = nullptr;
  DestinationFolder destination_;
  ZipEntry entry_;
  std::string name_;
  std::unique_ptr<ItemExtractor> extractor_;
};

}  // namespace zid
