#include "net/unzip/UnzipToFolder.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>
#include <unzip.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/unzip/ArchiveFile.h"
#include "net/unzip/DestinationFolder.h"
#include "net/unzip/ExtractionPlan.h"
#include "net/unzip/ExtractionWorker.h"
#include "net/unzip/ItemExtractor.h"
#include "net/unzip/OverlappingData.h"
#include "net/unzip/ParallelExtraction.h"
#include "net/unzip/ZipEntry.h"
#include "platform/fs/Directories.h"
#include "platform/fs/ScopedFd.h"

namespace zid {
namespace {

using ZipHandle = std::unique_ptr<void, int (*)(unzFile)>;

// Stored items are shared in ranges of 8 MiB: a few per large asset, each long enough that
// taking it costs nothing next to copying it.
const uint64_t kRangeBytes = 8 << 20;

// minizip 1.1 takes an end record found at offset 0 for none found, so it cannot open the
// archive without items that is nothing but its end record (what zipfile and zip write for
// no files). True for exactly that: an end record at the start of |archive| declaring no
// items and an empty directory, followed by its comment and nothing else.
bool isBareEndRecord(const char* archive) {
  uint64_t size = 0;
  ScopedFd fd(ArchiveFile::openRegular(archive, &size));
  if (!fd.valid()) return false;
  unsigned char record[22];
  if (pread(fd.get(), record, sizeof record, 0) != static_cast<ssize_t>(sizeof record)) {
    return false;
  }
  static const unsigned char kEmpty[20] = {'P', 'K', 5, 6};
  const size_t comment = record[20] | record[21] << 8;
  return std::memcmp(record, kEmpty, sizeof kEmpty) == 0 && size == sizeof record + comment;
}

// Opens |archive| and tells how many items it declares (capped at INT_MAX); -1 when it is no
// readable zip. |file| (may be null) gets the file minizip reads, or null.
int openZip(const char* archive, ZipHandle* zip, ArchiveFile** file = nullptr,
            ArrivingFile* arriving = nullptr) {
  ArchiveFile::Opening opening;
  opening.opened = file;
  opening.arriving = arriving;
  zlib_filefunc64_def files = ArchiveFile::functions(&opening);
  zip->reset(unzOpen2_64(archive, &files));
  unz_global_info64 info;
  if (!*zip || unzGetGlobalInfo64(zip->get(), &info) != UNZ_OK) {
    zip->reset();
    if (file != nullptr) *file = nullptr;
    return isBareEndRecord(archive) ? 0 : -1;
  }
  return info.number_entry > static_cast<ZPOS64_T>(INT_MAX) ? INT_MAX
                                                            : static_cast<int>(info.number_entry);
}

// Extracts and reports every item in order on this thread.
int extractInOrder(unzFile zip, ArchiveFile& file, int count, const std::vector<bool>& overlapping,
                   const char* folder, void* user, UnzipItemCallback callback) {
  DestinationFolder destination;
  destination.open(folder);
  ZipEntry entry;
  ItemExtractor extractor(file);
  int result = kUnzipOk;
  for (int index = 0; index < count; ++index) {
    const int moved = index == 0 ? unzGoToFirstFile(zip) : unzGoToNextFile(zip);
    if (moved != UNZ_OK || !entry.read(zip)) {
      // The directory holds no more records: none after this one can be reached either.
      if (callback != nullptr) callback(kUnzipBadIndex, count, index, "", user);
      return kUnzipBadIndex;
    }
    std::string name;
    int code = ExtractionPlan::decide(entry, index, overlapping, &name);
    if (code == ExtractionPlan::kPending) code = extractor.extract(zip, entry, name, destination);
    result = code;
    // An item whose data ended early is reported as what it is: its file was removed, so
    // a caller watching the callback must not take it for extracted.
    if (callback != nullptr) callback(code, count, index, name.c_str(), user);
  }
  return result;
}

// Extracts on up to |workers| threads; false, with nothing done, when the archive is better
// extracted in order: its result depends on the order, or there is not enough to share.
bool extractInParallel(const char* archive, const char* folder, unzFile zip, int count,
                       const std::vector<bool>& overlapping, const UnzipOptions& options,
                       int workers, void* user, UnzipItemCallback callback, int* result) {
  ExtractionPlan plan;
  plan.build(zip, count, overlapping);
  if (plan.ordered()) return false;
  const size_t pending = plan.order().size();
  if (pending < 2) return false;
  if (pending < static_cast<size_t>(workers)) workers = static_cast<int>(pending);
  ParallelExtraction extraction(options.rangeBytes > 0 ? options.rangeBytes : kRangeBytes);
  if (extraction.open(archive, folder, workers, options.arriving) < 1) return false;
  return extraction.run(plan, zip, overlapping, count, user, callback, result,
                        options.arriving != nullptr);
}

// Descriptors kept free for the caller's thread and its callback.
const int kSpareDescriptors = 16;

// How many more descriptors this process may open now; a large number when unknown.
int freeDescriptors() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > INT_MAX) {
    return INT_MAX;
  }
  DIR* open = opendir("/proc/self/fd");
  if (open == nullptr) return static_cast<int>(limit.rlim_cur) / 2;
  int used = 0;
  // Bounded by the limit: no more descriptors are open than it allows.
  while (readdir(open) != nullptr) ++used;
  closedir(open);
  // Less ".", ".." and the listing's own descriptor.
  used = used > 3 ? used - 3 : 0;
  return static_cast<int>(limit.rlim_cur) - used;
}

// The workers asked for (one per core by default), as many as the free descriptors allow:
// a worker short of descriptors would fail the items it takes, which one worker extracts.
int workerCount(const UnzipOptions& options) {
  int workers = options.workers;
  if (workers <= 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    workers = cores > 0 ? static_cast<int>(cores) : 1;
  }
  if (workers == 1) return 1;
  const int affordable = (freeDescriptors() - kSpareDescriptors) / ExtractionWorker::kDescriptors;
  return workers < affordable ? workers : (affordable > 1 ? affordable : 1);
}

}  // namespace

int UnzipToFolder(const char* archive, const char* folder, void* user, UnzipItemCallback callback) {
  return UnzipToFolder(archive, folder, user, callback, UnzipOptions());
}

int UnzipToFolder(const char* archive, const char* folder, void* user, UnzipItemCallback callback,
                  const UnzipOptions& options) {
  if (archive == nullptr || access(archive, F_OK) != 0) return kUnzipCannotCreate;
  ArchiveFile* file = nullptr;
  ZipHandle zip(nullptr, unzClose);
  const int count = openZip(archive, &zip, &file, options.arriving);
  if (count < 0) return kUnzipNotAnArchive;
  // A folder that cannot be made or opened shows up as every item failing with 0x200.
  if (folder != nullptr) Directories::create(folder);
  // An archive without items may be one minizip cannot open (isBareEndRecord): nothing to read.
  if (count == 0) return kUnzipOk;
  const std::vector<bool> overlapping =
      options.arriving != nullptr ? OverlappingData::findByDirectory(zip.get(), *file, count)
                                  : OverlappingData::find(zip.get(), *file, count);
  const int workers = workerCount(options);
  int result = kUnzipOk;
  if (workers > 1 && extractInParallel(archive, folder, zip.get(), count, overlapping, options,
                                       workers, user, callback, &result)) {
    return result;
  }
  return extractInOrder(zip.get(), *file, count, overlapping, folder, user, callback);
}

int UnzipItemCount(const char* archive) {
  if (archive == nullptr) return -1;
  ZipHandle zip(nullptr, unzClose);
  return openZip(archive, &zip);
}

bool UnzipExtractedSize(const char* archive, uint64_t* bytes, ArrivingFile* arriving) {
  if (archive == nullptr) return false;
  ZipHandle zip(nullptr, unzClose);
  const int count = openZip(archive, &zip, nullptr, arriving);
  if (count < 0) return false;
  constexpr uint64_t kBlock = 4096;
  uint64_t total = 0;
  for (int index = 0; index < count; ++index) {
    const int moved = index == 0 ? unzGoToFirstFile(zip.get()) : unzGoToNextFile(zip.get());
    unz_file_info64 info;
    if (moved != UNZ_OK ||
        unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return false;
    }
    // Rounded up without overflow; a sum past 2^64 stays at its greatest.
    const uint64_t blocks = info.uncompressed_size / kBlock + 1;
    const uint64_t room = blocks > UINT64_MAX / kBlock ? UINT64_MAX : blocks * kBlock;
    total = room > UINT64_MAX - total ? UINT64_MAX : total + room;
  }
  *bytes = total;
  return true;
}

}  // namespace zid
