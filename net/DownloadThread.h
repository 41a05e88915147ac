#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/HttpDownload.h"
#include "net/IUpdateCallback.h"
#include "platform/text/FixedText.h"

namespace zid {

// Runs one package download on a thread of its own: connects, downloads one file with the
// resumable engine, and reports to an IUpdateCallback. Created once per package by its owner,
// configured, started once; never restarted. Configure, SetExpected (inherited: what the
// package should be), Start, Stop and destruction belong to the owner's thread, SetExpected
// before Start; the run and every callback call happen on the worker thread.
//
// OnComplete gets Download's result as it stands (HttpDownload's table): 0 downloaded, 1
// already complete, -1 no usable reply, -2 the body broke off, -3 the local file failed, -4
// stopped, -5 an https host that could not be verified, -6 the server's size is not the
// expected one, -7 the file's SHA-256 is not the expected one (for -6 and -7 the local file is
// gone); or -1 when the connection check fails, -4 when a Stop came first.
//
// A download that broke off is resumed on its own before the owner hears of it: up to
// kRetries more attempts, after waits of 1, 2 and 4 s (OnRetry before each), each connecting
// again and going on with a range under the engine's stamp rules. Retried: a body that broke
// off or stalled, a server that refused, dropped or stayed silent, and 5xx statuses. Not
// retried, as another try would end the same: other statuses, TLS, the package check, the
// local file. Only the last attempt's result reaches OnComplete (after OnFailure for a
// failure other than a stop).
class DownloadThread : public HttpDownload {
 public:
  static constexpr int kRetries = 3;
  static constexpr uint32_t kFirstRetryWaitMs = 1000;

  // Neither pointer is owned; both must outlive the worker. |folder| is the download folder.
  DownloadThread(IUpdateCallback* callback, const char* folder);
  // Stops the worker (see Stop); a worker never started is destroyed at once.
  ~DownloadThread() override;

  // |host| ("name", "name:port" or either after "http://" or "https://"; no path), |path| on
  // that host and the local |fileName|; the host keeps at most 267 bytes (a scheme and 259
  // bytes), the others at most 259.
  void Configure(const char* host, const char* path, const char* fileName);
  // Starts the run on a new thread. False if the worker was started before or the thread
  // could not be made.
  bool Start();
  // Makes a running download end with -4 and waits until the thread has finished (its
  // OnComplete has been called by then), then closes the connection. Before Start it returns
  // at once and the worker will not run. Called from a callback it only asks for the stop.
  void Stop();
  // Tells |arrivals| what of the file is on disk as it downloads (HttpDownload::SetArrivals)
  // and ends it once the run is over, retries included. Before Start.
  void ReportArrivals(ArrivingFile* arrivals) {
    arrivals_ = arrivals;
    SetArrivals(arrivals);
  }

 protected:
  void OnTransfer(int file, int status, uint32_t elapsedMs, uint64_t received, uint64_t total,
                  uint64_t position, int tag) override;

 private:
  void Run();
  // One connection and download; the connected report only for the first attempt.
  int attempt(bool first);
  // Whether |result|, with the engine's failure(), may end otherwise on another attempt.
  bool worthRetrying(int result) const;
  // Waits |ms| or until Stop; false when stopped.
  bool pause(uint32_t ms);
  void Finish();

  std::thread thread_;
  bool started_ = false;
  FixedText<268> host_;
  FixedText<260> path_;
  FixedText<260> fileName_;
  const int resumeAllowed_ = 1;
  std::atomic<int> stop_{0};
  std::mutex pauseMutex_;
  std::condition_variable pauseEnded_;
  int result_ = 0;
  const char* folder_;
  IUpdateCallback* callback_;
  ArrivingFile* arrivals_ = nullptr;
};

}  // namespace zid
