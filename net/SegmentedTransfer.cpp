/*
 * Downloads one file over several HTTP connections, each on its own thread, writing every piece at
 * its offset in the file. run, on the caller's thread, builds the RangeSchedule and starts the
 * first connection on the primary session, whose reply is already open. Every tick it then
 * measures the rate, puts readers' wanted bytes first, checks for a cancel, adds connections,
 * reports progress and saves the part state. Each worker takes a range, asks for it with a Range
 * header, checks the 206 reply, writes what it reads and reports it through wrote. mutex_ guards
 * the schedule, the counters and the outcome; stop_ ends every worker and interrupts its session.
 */
#include "net/SegmentedTransfer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "net/ArrivingFile.h"
#include "net/HttpDownload.h"
#include "net/PartState.h"
#include "net/SessionFailure.h"
#include "net/unzip/ZipTail.h"
#include "platform/clock/Clock.h"
#include "platform/fs/FileIo.h"
#include "platform/text/FixedText.h"

namespace zid {

namespace {

// A streamAt equal to no offset, so fetch always sends a new request.
constexpr uint64_t kNoStream = std::numeric_limits<uint64_t>::max();
// How often run() looks at the connections, reports progress and checks for a cancel.
constexpr auto kTick = std::chrono::milliseconds(20);
// Waits before asking again, when the only connection left is refused: a server that takes
// one connection per client may not have let go of the one just closed.
constexpr uint32_t kRefusedWaitsMs[] = {50, 200, 800};

}  // namespace

struct SegmentedTransfer::Connection {
  // 0 for the first connection; an added one gets its index in connections_. The schedule keys
  // ranges by it.
  int id = 0;
  InetSession* session = nullptr;
  // Only added connections own their session; run releases it after the join.
  std::unique_ptr<InetSession> own;
  std::thread thread;
  uint64_t streamAt = kNoStream;  // where the reply in hand goes on
  uint64_t replyEnd = 0;          // ... and where it ends
  bool added = false;             // not the first connection
  bool ready = false;             // its first range came
};

SegmentedTransfer::SegmentedTransfer(const Source& source, int file, const std::atomic<int>* cancel,
                                     int connections)
    : source_(source), file_(file), cancel_(cancel), wanted_(connections < 1 ? 1 : connections) {}

// The workers use this object, so stop_ makes them leave and all threads are joined before the
// members go.
SegmentedTransfer::~SegmentedTransfer() {
  stop_.store(1);
  for (auto& c : connections_) {
    if (c->thread.joinable()) c->thread.join();
  }
}

bool SegmentedTransfer::startConnection(std::unique_ptr<Connection> connection) {
  Connection* c = connection.get();
  // The connection is stored and active_ is counted before its thread runs, so leave always finds
  // both set.
  connections_.push_back(std::move(connection));
  ++active_;
  try {
    c->thread = std::thread(&SegmentedTransfer::work, this, c);
  } catch (const std::system_error&) {
    --active_;
    connections_.pop_back();
    return false;
  }
  peak_ = std::max(peak_, active_);
  return true;
}

int SegmentedTransfer::run(InetSession* primary, uint64_t streamAt, const ByteRanges& done,
                           const std::string& statePath, const Progress& progress) {
  std::unique_lock<std::mutex> lock(mutex_);
  schedule_.reset(new RangeSchedule(source_.total, done));
  // The file's last tailBytes_ bytes go first. min keeps the start at 0 when the tail is longer
  // than the file.
  if (tailBytes_ > 0) {
    schedule_->putFirst(source_.total - std::min(source_.total, tailBytes_), source_.total);
  }
  const uint64_t missing = source_.total - done.bytes();
  const uint64_t mib = 1 << 20;
  // Each connection's share is rounded up to whole MiB, then clamped. Example: 50 MiB missing with
  // 4 connections gives 12.5 MiB, which rounds up to 13 MiB.
  share_ = std::clamp<uint64_t>((missing / static_cast<uint64_t>(wanted_) + mib - 1) / mib * mib,
                                kChunk, kLargestShare);
  limit_ = wanted_;
  auto first = std::make_unique<Connection>();
  first->session = primary;
  first->streamAt = streamAt;
  first->replyEnd = source_.total;
  // The first connection already has its reply, so it is ready without being counted in ready_,
  // which counts only added connections.
  first->ready = true;
  // stop_ now interrupts the primary session's blocking calls; every return restores cancel_.
  primary->setInterrupt(&stop_);
  if (!startConnection(std::move(first))) {
    primary->setInterrupt(cancel_);
    return kOneConnection;
  }
  uint64_t reported = done.bytes(), stated = reported;
  // The rate over the last measured window; none yet.
  uint64_t windowStart = Clock::system().monotonicNs(), windowBytes = received_;
  bool rateKnown = false, fastEnough = false;
  for (int ticks = 0; active_ > 0; ++ticks) {
    // The lock is released while waiting; leave's notify ends the wait early.
    changed_.wait_for(lock, kTick);
    const uint64_t now = Clock::system().monotonicNs();
    // Example: 6,000,000 bytes in a 1.5 s window is 4,000,000 bytes per second, compared against
    // kFastEnough.
    if (now - windowStart >= kRateWindowNs) {
      const double seconds = static_cast<double>(now - windowStart) / 1e9;
      fastEnough = static_cast<double>(received_ - windowBytes) / seconds >= kFastEnough;
      rateKnown = true;
      windowStart = now;
      windowBytes = received_;
    }
    if (arrivals_ != nullptr) {
      // Readers waiting for bytes: theirs go next.
      lock.unlock();
      const ByteRanges wanted = arrivals_->wanted();
      lock.lock();
      for (const ByteRanges::Range& r : wanted.ranges()) schedule_->putFirst(r.begin, r.end);
    }
    // The first outcome set is kept; later causes do not replace it.
    if (cancel_->load() != 0 && !outcomeSet_) {
      outcome_ = HttpDownload::kCancelled;
      outcomeSet_ = true;
      stop_.store(1);
    }
    // One more connection once every added one has its first range, while there is enough
    // left to share and the ones there fall short of what one machine takes in.
    const int added = static_cast<int>(connections_.size()) - 1;
    if (stop_.load() == 0 && static_cast<int>(connections_.size()) < limit_ && ready_ == added &&
        rateKnown && !fastEnough && schedule_->unassigned() >= 2 * kChunk) {
      auto c = std::make_unique<Connection>();
      c->id = static_cast<int>(connections_.size());
      c->added = true;
      // A thread that cannot start caps limit_ at the connections already there.
      if (!startConnection(std::move(c))) limit_ = static_cast<int>(connections_.size());
    }
    const uint64_t onDisk = schedule_->done().bytes();
    const uint64_t received = received_;
    if (onDisk != reported) {
      reported = onDisk;
      lock.unlock();
      progress(onDisk, received);
      lock.lock();
    }
    if (onDisk >= stated + kStateStep) {
      stated = onDisk;
      lock.unlock();
      writeState(statePath);
      lock.lock();
    }
  }
  // Workers take mutex_ in leave, so joining while holding it would never return.
  lock.unlock();
  for (auto& c : connections_) {
    if (c->thread.joinable()) c->thread.join();
    // Their buffers go now, before the caller reads the file back for its digest.
    c->own.reset();
  }
  primary->setInterrupt(cancel_);
  doneAtEnd_ = schedule_->done();
  // A complete file wins over any outcome set on the way, such as a cancel after the last byte.
  if (schedule_->complete()) return HttpDownload::kComplete;
  // The state is saved so that a later run can resume from what is on disk.
  writeState(statePath);
  if (!outcomeSet_) {
    // Every connection left without a cause, with bytes missing: none could be had.
    failure_ = FailureCause::of(FailureCause::Kind::kBroken);
    return HttpDownload::kReadFailed;
  }
  return outcome_;
}

uint64_t SegmentedTransfer::onDiskFromStart() {
  std::lock_guard<std::mutex> lock(mutex_);
  // 0 before run has built the schedule.
  return schedule_ ? schedule_->done().runFrom(0) : 0;
}

// Once the tail is all on disk, it is read back and [directory start, tail) is put first. The flag
// is set under the lock before reading, so one worker does it and a failure is not tried again.
void SegmentedTransfer::seekDirectory() {
  const uint64_t tail = source_.total - std::min(source_.total, tailBytes_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (directorySought_ || !schedule_->done().contains(tail, source_.total)) return;
    directorySought_ = true;
  }
  std::string bytes(static_cast<size_t>(source_.total - tail), '\0');
  uint64_t begin = 0;
  if (pread(file_, &bytes[0], bytes.size(), static_cast<off_t>(tail)) !=
          static_cast<ssize_t>(bytes.size()) ||
      !ZipTail::directoryStart(bytes, source_.total, &begin)) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  schedule_->putFirst(begin, tail);
}

bool SegmentedTransfer::writeState(const std::string& path) {
  PartState state;
  state.stamp = source_.stamp;
  state.size = source_.total;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state.done = schedule_->done();
  }
  return state.write(path);
}

void SegmentedTransfer::work(Connection* c) {
  // An added connection opens and connects its own session; a failure counts as refused and lowers
  // limit_.
  if (c->added) {
    c->own.reset(new InetSession);
    c->session = c->own.get();
    if (!c->session->open(kReadSize)) {
      leave(c, Step::kRefused);
      return;
    }
    c->session->setTimeouts(source_.connectMs, source_.receiveMs);
    c->session->setInterrupt(&stop_);
    if (!c->session->connect(source_.host, source_.port, source_.user, source_.password,
                             source_.secure)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = sessionFailure(*c->session);
      }
      leave(c, Step::kRefused);
      return;
    }
  }
  for (;;) {
    ByteRanges::Range range;
    bool continues = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_.load() != 0 ||
          !schedule_->take(c->id, c->streamAt, limit_ <= 1 ? source_.total : share_, &range,
                           &continues)) {
        break;
      }
    }
    // The reply in hand does not start at the new range, so fetch must ask again.
    if (!continues) c->streamAt = kNoStream;
    const Step step = fetch(c, range.begin, range.end);
    if (step != Step::kOk) {
      leave(c, step);
      return;
    }
  }
  leave(c, Step::kOk);
}

SegmentedTransfer::Step SegmentedTransfer::fetch(Connection* c, uint64_t begin, uint64_t end) {
  std::unique_ptr<char[]> buffer(new char[kReadSize]);
  uint64_t at = begin;
  while (at < end) {
    // A request is sent when the open reply is not at |at| or has already ended.
    if (c->streamAt != at || at >= c->replyEnd) {
      const Step step = request(c, at, end);
      if (step != Step::kOk) return step;
    }
    const uint64_t want = std::min<uint64_t>({kReadSize, end - at, c->replyEnd - at});
    const long count = c->session->read(buffer.get(), static_cast<size_t>(want));
    if (count <= 0) {
      // A stopped session fails its read too; that is a stop, not a broken connection.
      if (stop_.load() != 0) return Step::kStopped;
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = sessionFailure(*c->session);
      return Step::kBroken;
    }
    if (!FileIo::writeAllAt(file_, buffer.get(), static_cast<size_t>(count), at)) {
      std::lock_guard<std::mutex> lock(mutex_);
      writeError_ = errno != 0 ? errno : EIO;
      return Step::kFileFailed;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // end may shrink here when another connection has taken half of this range.
      end = schedule_->wrote(c->id, at, at + static_cast<uint64_t>(count));
      received_ += static_cast<uint64_t>(count);
    }
    if (arrivals_ != nullptr) arrivals_->arrived(at, at + static_cast<uint64_t>(count));
    // seekDirectory checks the flag again under the lock.
    if (tailBytes_ > 0 && !directorySought_) seekDirectory();
    at += static_cast<uint64_t>(count);
    // take compares this with the next range to see whether the reply goes on.
    c->streamAt = at;
  }
  return Step::kOk;
}

SegmentedTransfer::Step SegmentedTransfer::request(Connection* c, uint64_t begin, uint64_t end) {
  FixedText<64> header;
  // To the end of the file: open-ended, as any client asks for the rest of a file.
  if (end == source_.total) {
    // Example: begin 1000 and end 2000 give "range:bytes=1000-1999".
    header.format("range:bytes=%llu-", static_cast<unsigned long long>(begin));
  } else {
    header.format("range:bytes=%llu-%llu", static_cast<unsigned long long>(begin),
                  static_cast<unsigned long long>(end - 1));
  }
  for (size_t wait = 0;; ++wait) {
    // A new reply replaces whatever remained of the old one.
    c->streamAt = kNoStream;
    Step step = Step::kRefused;
    if (c->session->sendRequest(source_.path.c_str(), header.c_str())) {
      step = judgeReply(c, begin);
      if (step == Step::kOk) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!c->ready) {
          c->ready = true;
          // run adds a connection only when every added one has counted itself here.
          ++ready_;
        }
        return step;
      }
    } else if (stop_.load() != 0) {
      return Step::kStopped;
    }
    // Only a refusal is retried; a whole body or a changed file goes straight back to the worker.
    if (step != Step::kRefused) return step;
    bool alone = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (c->session->status() >= 400) {
        failure_ = FailureCause::status(c->session->status());
      } else if (c->session->tlsFailed()) {
        failure_ = FailureCause::of(FailureCause::Kind::kTls);
      } else {
        failure_ = sessionFailure(*c->session);
      }
      alone = active_ == 1;
    }
    const int status = c->session->status();
    // Waits of 50, 200 and 800 ms are made only while this is the last active connection; a stop
    // during a wait ends the retries.
    const bool worthWaiting = status == 0 || status == 429 || status == 503;
    if (!alone || !worthWaiting || wait >= sizeof kRefusedWaitsMs / sizeof kRefusedWaitsMs[0] ||
        !pause(kRefusedWaitsMs[wait])) {
      return step;
    }
  }
}

SegmentedTransfer::Step SegmentedTransfer::judgeReply(Connection* c, uint64_t begin) {
  InetSession& s = *c->session;
  char stamp[64] = {}, range[96] = {}, whole[24] = {};
  // 200 means the server ignored the Range header and sends the whole body.
  if (s.status() == 200) return Step::kWholeBody;
  if (s.status() != 206) return Step::kRefused;
  // Bytes of another version spliced in would pass for the file.
  if (!s.queryHeader("Last-Modified", 0, stamp, sizeof stamp) || source_.stamp != stamp) {
    return Step::kChanged;
  }
  unsigned long long first = 0, last = 0;
  // Example: "bytes 1000-1999/5000" for begin 1000 and a total of 5000 passes, giving streamAt
  // 1000 and replyEnd 2000. "*" is accepted as the length.
  if (!s.queryHeader("Content-Range", 0, range, sizeof range) ||
      std::sscanf(range, "bytes %llu-%llu/%23s", &first, &last, whole) != 3 || first != begin ||
      last < first || last >= source_.total ||
      (std::strcmp(whole, "*") != 0 && std::strtoull(whole, nullptr, 10) != source_.total)) {
    // Another length is another version; another place is a server not to rely on.
    return std::strcmp(whole, "*") != 0 && whole[0] != 0 &&
                   std::strtoull(whole, nullptr, 10) != source_.total
               ? Step::kChanged
               : Step::kRefused;
  }
  c->streamAt = begin;
  // The reply may end before the range does; fetch then asks again at replyEnd.
  c->replyEnd = last + 1;
  return Step::kOk;
}

void SegmentedTransfer::leave(Connection* c, Step step) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The unwritten rest of its range goes back to the schedule before the outcome is judged.
  schedule_->giveBack(c->id);
  --active_;
  switch (step) {
    case Step::kOk:
    case Step::kStopped:
      break;
    case Step::kChanged:
      if (!outcomeSet_) {
        outcome_ = kChanged;
        outcomeSet_ = true;
      }
      stop_.store(1);
      break;
    case Step::kFileFailed:
      if (!outcomeSet_) {
        outcome_ = HttpDownload::kFileFailed;
        outcomeSet_ = true;
      }
      stop_.store(1);
      break;
    case Step::kRefused:
    case Step::kWholeBody:
    case Step::kBroken:
      // No more connections than are working now: the server said what it takes.
      limit_ = std::min(limit_, static_cast<int>(connections_.size()) - 1);
      // Only the last connection to leave, with bytes still missing, names the outcome from its
      // own step.
      if (active_ == 0 && !schedule_->complete() && !outcomeSet_) {
        outcomeSet_ = true;
        if (step == Step::kWholeBody) {
          outcome_ = kOneConnection;
        } else if (step == Step::kBroken) {
          outcome_ = HttpDownload::kReadFailed;
        } else {
          outcome_ = failure_.kind == FailureCause::Kind::kTls ? HttpDownload::kTlsFailed
                                                               : HttpDownload::kRequestFailed;
        }
      }
      break;
  }
  // Wakes run at once instead of after its tick.
  changed_.notify_all();
}

bool SegmentedTransfer::pause(uint32_t ms) {
  // Sleeps in 10 ms steps, checking stop_ before each. Example: 50 ms is five steps. It returns
  // false when a stop came.
  for (uint32_t slept = 0; slept < ms; slept += 10) {
    if (stop_.load() != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return stop_.load() == 0;
}

}  // namespace zid
