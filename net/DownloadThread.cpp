#include "net/DownloadThread.h"

#include <system_error>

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
    : folder_(folder), callback_(callback) {}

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
  stop_.store(1);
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
  if (Connect(host_.c_str(), "", "", 0) == 1) {
    // Connect clears the cancel flag; a Stop that came meanwhile must still count.
    if (stop_.load()) Cancel();
    const ConnectedReport r;
    OnTransfer(r.file, r.status, r.elapsedMs, r.received, r.total, r.position, r.tag);
    result_ = Download(path_.c_str(), fileName_.c_str(), folder_, resumeAllowed_);
  } else {
    result_ = stop_.load() ? kCancelled : kRequestFailed;
  }
  Finish();
}

void DownloadThread::Finish() {
  if (callback_) callback_->OnComplete(result_);
  if (result_ != kComplete && result_ != kNothingToDo) stop_.store(1);
}

}  // namespace zid
