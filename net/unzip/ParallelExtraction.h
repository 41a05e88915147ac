#pragma once

#include <unzip.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "net/unzip/ExtractionPlan.h"
#include "net/unzip/ExtractionWorker.h"
#include "net/unzip/StoredRanges.h"
#include "net/unzip/UnzipToFolder.h"

namespace zid {

// Extracts the items of a plan on several threads, each with its own ExtractionWorker, the
// costliest items first, while the caller's thread reports each item's code in archive order
// as soon as it and every earlier item are done. Memory: the workers' buffers (about 1.3 MiB
// each) and one code and one place in the order per item.
class ParallelExtraction {
 public:
  // |rangeBytes|: stored items longer than this are copied in ranges shared by the workers.
  explicit ParallelExtraction(uint64_t rangeBytes) : ranges_(rangeBytes) {}

  // Opens up to |workers| handles on |archive|, extracting into |folder|, and keeps those
  // whose archive and folder both opened. Returns how many it keeps.
  int open(const char* archive, const char* folder, int workers, ArrivingFile* arriving = nullptr);

  // Runs |plan| (count: the number of items the archive declares) and returns the code of
  // the last item reported. The names reported are read from |zip|, the handle the plan was
  // built from (|overlapping| as it had it), on the caller's thread, which then owns |zip|'s
  // position. False, with nothing extracted or reported, when no thread could be started.
  // |inArchiveOrder|: items are taken in the archive's order, as the bytes of an archive
  // still arriving come, not the costliest first.
  bool run(const ExtractionPlan& plan, unzFile zip, const std::vector<bool>& overlapping, int count,
           void* user, UnzipItemCallback callback, int* result, bool inArchiveOrder = false);

 private:
  StoredRanges ranges_;
  std::vector<std::unique_ptr<ExtractionWorker>> workers_;
};

}  // namespace zid
