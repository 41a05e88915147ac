#include "net/DownloadThread.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "net/ArrivingFile.h"

namespace zid {
namespace {

// The progress the owner hears once connected, before the first byte: 0 of 1, so that a
// progress display starts at 0 % and never divides by zero.
struct ConnectedReport {
  int file = -1;   // no file opened yet
  int status = 1;  // the transfer is under way
  uint32_t elapsedMs = 1;
  uint64_t received = 0;
  uint64_t total = 1;
  uint64_t position = 0;
  int tag = 0;
};

}  // namespace

DownloadThread::DownloadThread(IUpdateCallback* callback, const char* folder)
    : folder_(folder), callback_(callback) {
  // For measuring: how many connections pay on a given link.
  if (const char* wanted = getenv("ZID_CONNECTIONS")) {
    const long n = strtol(wanted, nullptr, 10);
    if (n >= 1) SetConnections(static_cast<int>(std::min<long>(n, kMostConnections)));
  }
}

DownloadThread::~DownloadThread() { Stop(); }

void DownloadThread::Configure(const char* host, const char* path, const char* fileName) {
  host_.clear();
  path_.clear();
  fileName_.clear();
  host_.assign(host ? host : "");
  path_.assign(path ? path : "");
  fileName_.assign(fileName ? fileName : "");
}

bool DownloadThread::Start() {
  if (started_) return false;
  started_ = true;
  try {
    thread_ = std::thread(&DownloadThread::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void DownloadThread::Stop() {
  {
    // Under the lock, so that a pause about to begin sees it.
    std::lock_guard<std::mutex> lock(pauseMutex_);
    stop_.store(1);
  }
  pauseEnded_.notify_all();
  Cancel();
  if (thread_.joinable()) {
    // From a callback the thread cannot wait for itself; the run ends on its own.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    thread_.join();
  }
  Close();
}

void DownloadThread::OnTransfer(int, int, uint32_t elapsedMs, uint64_t received, uint64_t total,
                                uint64_t position, int) {
  if (callback_) callback_->OnProgress(elapsedMs, received, total, position);
}

void DownloadThread::Run() {
  if (stop_.load()) return;
  result_ = attempt(true);
  for (int retry = 1; retry <= kRetries && !stop_.load() && worthRetrying(result_); ++retry) {
    const uint32_t waitMs = kFirstRetryWaitMs << (retry - 1);
    if (callback_) callback_->OnRetry(retry, waitMs);
    if (!pause(waitMs)) {
      result_ = kCancelled;
      break;
    }
    result_ = attempt(false);
  }
  Finish();
}

int DownloadThread::attempt(bool first) {
  if (Connect(host_.c_str(), "", "", 0) != 1) return stop_.load() ? kCancelled : kRequestFailed;
  // Connect clears the cancel flag; a Stop that came meanwhile must still count.
  if (stop_.load()) Cancel();
  if (first) {
    const ConnectedReport r;
    OnTransfer(r.file, r.status, r.elapsedMs, r.received, r.total, r.position, r.tag);
  }
  return Download(path_.c_str(), fileName_.c_str(), folder_, resumeAllowed_);
}

bool DownloadThread::worthRetrying(int result) const {
  using Kind = FailureCause::Kind;
  if (result == kReadFailed) return true;
  if (result != kRequestFailed) return false;
  switch (failure().kind) {
    case Kind::kResolve:
    case Kind::kConnect:
    case Kind::kTimeout:
    case Kind::kBroken:
      return true;
    case Kind::kHttpStatus:
      return failure().httpStatus >= 500;
    default:
      return false;
  }
}

bool DownloadThread::pause(uint32_t ms) {
  std::unique_lock<std::mutex> lock(pauseMutex_);
  return !pauseEnded_.wait_for(lock, std::chrono::milliseconds(ms),
                               [this] { return stop_.load() != 0; });
}

void DownloadThread::Finish() {
  if (arrivals_ != nullptr) arrivals_->end();
  if (callback_ && result_ < 0 && result_ != kCancelled) callback_->OnFailure(failure());
  if (callback_) callback_->OnComplete(result_);
  if (result_ != kComplete && result_ != kNothingToDo) stop_.store(1);
}

}  // namespace zid
