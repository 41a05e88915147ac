/*
 * Splits the copy of one stored entry into fixed-size ranges that several workers copy at once.
 * copy posts an Entry that lives on its own stack, takes ranges of it itself, waits until every
 * range is recorded, unposts it, then joins the ranges' CRCs in range order. help lets another
 * worker take one range of any posted entry. Each range's CRC and code are recorded under the
 * lock, and waiters are woken. copyPlain reads and writes at matching offsets, so no file position
 * is shared.
 */
#include "net/unzip/StoredRanges.h"

#include <algorithm>
#include <exception>

#include "net/unzip/UnzipToFolder.h"
#include "platform/fs/FileIo.h"

namespace zid {

// A range of at least 1 byte keeps the division in copy defined.
StoredRanges::StoredRanges(uint64_t rangeBytes) : rangeBytes_(std::max<uint64_t>(rangeBytes, 1)) {}

bool StoredRanges::take(Entry* entry, size_t* range) {
  if (entry->next >= entry->ranges) return false;
  *range = entry->next++;
  return true;
}

int StoredRanges::copy(ArchiveFile* file, char* buffer, size_t pieceBytes, uint64_t start,
                       uint64_t size, int fd, uLong* crc) {
  Entry entry;
  entry.fd = fd;
  entry.start = start;
  entry.size = size;
  // Rounds up: 20 MiB in 8 MiB ranges is 2 full ranges plus one, so 3. A size of 0 gives 0 ranges,
  // so the wait below returns at once.
  entry.ranges = static_cast<size_t>(size / rangeBytes_ + (size % rangeBytes_ != 0 ? 1 : 0));
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  try {
    entry.crcs.assign(entry.ranges, 0);
    entry.codes.assign(entry.ranges, kUnzipOk);
    lock.lock();
    // Helpers keep pointers to this stack Entry, so it stays listed until the wait at 588 sees
    // every copyRange recorded.
    entries_.push_back(&entry);
  } catch (const std::exception&) {
    // Too many ranges to keep: the declared size is beyond anything this archive holds.
    return kUnzipDataError;
  }
  // Each pass takes one of a fixed number of ranges, so this ends.
  for (size_t range; take(&entry, &range);) {
    lock.unlock();
    copyRange(&entry, range, file, buffer, pieceBytes);
    lock.lock();
  }
  rangeDone_.wait(lock, [&] { return entry.done == entry.ranges; });
  entries_.remove(&entry);
  lock.unlock();

  *crc = crc32_z(0, nullptr, 0);
  for (size_t range = 0; range < entry.ranges; ++range) {
    // The code returned is that of the lowest failed range, not the first to fail in time.
    if (entry.codes[range] != kUnzipOk) return entry.codes[range];
    // The last range is shorter: for 20 MiB, range 2 covers min(8, 20-16) = 4 MiB. crc32_combine
    // needs that length.
    const uint64_t length = std::min(rangeBytes_, size - range * rangeBytes_);
    *crc = crc32_combine(*crc, entry.crcs[range], static_cast<z_off_t>(length));
  }
  return kUnzipOk;
}

bool StoredRanges::help(ArchiveFile* file, char* buffer, size_t pieceBytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (Entry* entry : entries_) {
    size_t range;
    if (!take(entry, &range)) continue;
    // The entry stays posted until this range is done: its worker waits for it.
    lock.unlock();
    copyRange(entry, range, file, buffer, pieceBytes);
    return true;
  }
  return false;
}

void StoredRanges::copyRange(Entry* entry, size_t range, ArchiveFile* file, char* buffer,
                             size_t pieceBytes) {
  const uint64_t first = range * rangeBytes_;
  const uint64_t end = std::min(entry->size, first + rangeBytes_);
  uLong crc;
  const int code = copyPlain(file, buffer, pieceBytes, entry->start, first, end, entry->fd, &crc);
  std::lock_guard<std::mutex> lock(mutex_);
  entry->crcs[range] = crc;
  entry->codes[range] = code;
  ++entry->done;
  // notify_all, because owners of different entries wait on this one condition variable.
  rangeDone_.notify_all();
}

int StoredRanges::copyPlain(ArchiveFile* file, char* buffer, size_t pieceBytes, uint64_t start,
                            uint64_t first, uint64_t end, int fd, uLong* crc) {
  *crc = crc32_z(0, nullptr, 0);
  for (uint64_t at = first; at < end;) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(end - at, pieceBytes));
    if (file->readDirect(start + at, buffer, wanted) != wanted) return kUnzipDataError;
    *crc = crc32_z(*crc, reinterpret_cast<const Bytef*>(buffer), wanted);
    if (!FileIo::writeAllAt(fd, buffer, wanted, at)) return kUnzipWriteFailed;
    at += wanted;
  }
  return kUnzipOk;
}

}  // namespace zid
