#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "net/ByteRanges.h"

namespace zid {

// A file that is being downloaded, as its readers see it: which of its bytes are on disk,
// and a wait for the ones that are not. A reader that waits asks for its bytes to be fetched
// first (the download looks at wanted() as it goes), so an archive's directory at the end of
// the file comes early and its entries can be extracted as their bytes arrive.
//
// The download calls begin, arrived, cut and end; readers call waitForLength and waitFor.
// Thread-safe.
class ArrivingFile {
 public:
  // The download knows the file's length. Bytes reported for another length are forgotten.
  void begin(uint64_t length);
  // [first, end) is written.
  void arrived(uint64_t first, uint64_t end);
  // The file is about to be cut to |length| or rewritten: if bytes from there on were
  // reported, what a reader took from them may be gone, so every reader gives up (stale).
  void cut(uint64_t length);
  // No more bytes will come; the file is whole when every byte arrived.
  void end();

  // Waits until the length is known; false when the download ended without one, or the
  // bytes went stale.
  bool waitForLength(uint64_t* length);
  // Waits until [first, end) is on disk, asking for it first; false when it will not come
  // (the download ended without it, or the bytes went stale).
  bool waitFor(uint64_t first, uint64_t end);
  // Where the bytes on disk from |at| on end without a gap (|at| when that byte is missing).
  uint64_t runFrom(uint64_t at);
  // Whether the reports went stale (cut): what was read from the file cannot be trusted.
  bool stale();
  // Whether the file is whole and no more bytes come.
  bool whole();

  // For the download: the bytes readers wait for and have not asked for before; emptied.
  ByteRanges wanted();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool known_ = false;
  uint64_t length_ = 0;
  ByteRanges arrived_;
  ByteRanges wanted_;
  ByteRanges asked_;
  bool ended_ = false;
  bool stale_ = false;
};

}  // namespace zid
