#pragma once

#include <stdint.h>

#include "net/FailureCause.h"

namespace zid {

// Receives the progress and the result of a DownloadThread. Both calls come on the worker's
// thread: an implementation hands the values on (posts them to its own thread) and never
// blocks waiting for the owner, which may be waiting in Stop.
class IUpdateCallback {
 public:
  // After a successful connect (1, 0, 1, 0); after every read of the transfer; once when
  // nothing is transferred (position = size of the local file); once for a server size of 0.
  virtual void OnProgress(uint32_t elapsedMs, uint64_t received, uint64_t total,
                          uint64_t position) = 0;
  // Exactly once per run, last: the download result (0 or 1 success, negative failure; see
  // HttpDownload).
  virtual void OnComplete(int result) = 0;
  // Before each wait of a download that broke off and will resume on its own: the attempt
  // about to be made (1 to DownloadThread::kRetries) and the wait in milliseconds.
  virtual void OnRetry(int /*attempt*/, uint32_t /*waitMs*/) {}
  // Just before OnComplete with a failure: why it failed.
  virtual void OnFailure(const FailureCause& /*cause*/) {}

 protected:
  // Not deleted through this interface: the owner keeps the implementation.
  ~IUpdateCallback() = default;
};

}  // namespace zid
