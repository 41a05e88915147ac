#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/ByteRanges.h"
#include "net/FailureCause.h"
#include "net/RangeSchedule.h"
#include "platform/inet/InetSession.h"

namespace zid {

class ArrivingFile;

// Fetches the missing bytes of one file over several connections at once, each asking for a
// byte range and writing where it lies, for servers that cap each connection's rate. The
// connection whose reply brought the file's version is the first one; further ones are added
// one at a time, each only once the one before got its range, so a server that takes one
// connection per client costs one refused request. A connection the server refuses, drops or
// answers with a whole body leaves, and what it still had to fetch goes to the others; only
// when none is left does the transfer fail, with the last one's cause, as one connection
// alone would have. A range answered with another version means the file changed on the
// server: nothing more is fetched and the caller starts over.
//
// What is on disk is written to the state file as it grows (PartState), so that a run killed
// at any moment is resumed from there; run() returns with the state written, the caller
// removes it once the file is whole.
class SegmentedTransfer {
 public:
  // Results beside HttpDownload's (kComplete, kReadFailed, kRequestFailed, kFileFailed,
  // kCancelled, kTlsFailed): go on with one connection from the first missing byte (the only
  // connection left met a server that answers ranges with the whole body), or start over
  // (the server's file changed).
  static constexpr int kOneConnection = 100;
  static constexpr int kChanged = 101;

  // Each connection asks for an equal share of what is missing, at least kChunk and at most
  // kLargestShare per request, the lowest first, so that the file fills from its start and
  // what follows it in order (the digest, an extraction) keeps up; once nothing is left to
  // hand out, a connection takes half of what another one has left. A connection left alone
  // asks for all the rest at once. Few requests: each costs a round trip, and a server that
  // caps each connection's rate may not count a new request against the one before.
  static constexpr uint64_t kChunk = 4 << 20;
  static constexpr uint64_t kLargestShare = 32 << 20;
  // Connections are added while the ones there bring less than this (bytes per second, over
  // windows of kRateWindowNs): at that speed the disk and the extraction are what the
  // installation waits for, and more connections would only take memory and processor time.
  static constexpr double kFastEnough = 100e6;
  static constexpr uint64_t kRateWindowNs = 100000000;
  // Bytes read per call and written per pwrite, and what an added connection's session
  // receives at once: enough for a connection the server caps, a quarter of what one
  // connection alone takes on a fast link.
  static constexpr size_t kReadSize = 64 * 1024;
  // The state file is written again once this many more bytes are on disk.
  static constexpr uint64_t kStateStep = 2 << 20;

  struct Source {
    std::string host;  // name or address for new connections
    int port = 80;
    bool secure = false;
    std::string user, password;
    std::string path;   // the request target
    std::string stamp;  // the Last-Modified text of the version being fetched
    uint64_t total = 0;
    int connectMs = 5000, receiveMs = 5000;
  };
  // Called on run()'s thread: the bytes on disk and the bytes received so far.
  using Progress = std::function<void(uint64_t position, uint64_t received)>;

  // |file| is open for writing; |cancel| stops the run (read, never written).
  SegmentedTransfer(const Source& source, int file, const std::atomic<int>* cancel,
                    int connections);
  ~SegmentedTransfer();
  SegmentedTransfer(const SegmentedTransfer&) = delete;
  SegmentedTransfer& operator=(const SegmentedTransfer&) = delete;

  // The file is a zip archive: its last |bytes| (its end records) go first, and once they are
  // on disk, the central directory they point to goes next, so that the archive can be read
  // before the rest has come.
  void directoryFirst(uint64_t bytes) { tailBytes_ = bytes; }
  // Tells |arrivals| (not owned) of each range written, and fetches the bytes its readers
  // wait for first.
  void reportTo(ArrivingFile* arrivals) { arrivals_ = arrivals; }

  // Fetches what |done| lacks. |primary| holds a reply whose body, from |streamAt| on, is the
  // file's (used while it runs where bytes are missing; its interrupt flag is borrowed).
  // |statePath|: where the state goes. Returns one of the results above.
  int run(InetSession* primary, uint64_t streamAt, const ByteRanges& done,
          const std::string& statePath, const Progress& progress);

  // After run(): why it failed, what is on disk, and the errno of a failed write.
  const FailureCause& failure() const { return failure_; }
  const ByteRanges& done() const { return doneAtEnd_; }
  int writeError() const { return writeError_; }
  uint64_t received() const { return received_; }
  // How far the file is on disk from its start without a gap; safe while run() runs.
  uint64_t onDiskFromStart();
  // The most connections that ran at once.
  int peakConnections() const { return peak_; }

 private:
  struct Connection;
  enum class Step { kOk, kRefused, kWholeBody, kChanged, kBroken, kFileFailed, kStopped };

  bool startConnection(std::unique_ptr<Connection> connection);
  void work(Connection* c);
  // Fetches [begin, end) with connection |c|, as far as the schedule leaves it the range.
  Step fetch(Connection* c, uint64_t begin, uint64_t end);
  // Asks for [begin, end); waits a little and asks again while |c| is the only connection.
  Step request(Connection* c, uint64_t begin, uint64_t end);
  Step judgeReply(Connection* c, uint64_t begin);
  // |c| leaves after |step|; the transfer's outcome when it was the last.
  void leave(Connection* c, Step step);
  bool pause(uint32_t ms);
  bool writeState(const std::string& path);
  // Once the archive's end records are on disk: its directory goes first.
  void seekDirectory();

  const Source source_;
  const int file_;
  const std::atomic<int>* const cancel_;
  const int wanted_;
  ArrivingFile* arrivals_ = nullptr;
  uint64_t tailBytes_ = 0;
  uint64_t share_ = kChunk;  // what a connection asks for at once
  bool directorySought_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<RangeSchedule> schedule_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::atomic<int> stop_{0};  // every connection's interrupt flag
  int active_ = 0;            // connections still working
  int limit_ = 0;             // no more connections than this
  int ready_ = 0;             // added connections whose first range came
  int peak_ = 0;
  int outcome_ = 0;
  bool outcomeSet_ = false;
  uint64_t received_ = 0;
  FailureCause failure_;
  int writeError_ = 0;
  ByteRanges doneAtEnd_;
};

}  // namespace zid
