#pragma once

#include <cstdint>
#include <map>

#include "net/ByteRanges.h"

namespace zid {

// Which connection fetches which bytes of one file. Ranges are handed out lowest first, so
// the file fills from its start on and what reads it in order (the digest, extraction) can
// follow close behind; a connection whose reply runs on where it stands keeps it (no new
// request); bytes put first (an archive's directory) go before all others; and once nothing
// is left to hand out, an idle connection takes the second half of the largest range another
// one still has to fetch, so the last bytes do not wait on one slow connection.
//
// Not thread-safe: the caller holds one lock around every call.
class RangeSchedule {
 public:
  using Range = ByteRanges::Range;
  // A range taken from another connection is never smaller than this.
  static constexpr uint64_t kMinSplit = 512 * 1024;

  // A file of |total| bytes of which |done| is on disk already.
  RangeSchedule(uint64_t total, const ByteRanges& done);

  // Bytes of [begin, end) still to fetch go before every other range.
  void putFirst(uint64_t begin, uint64_t end);

  // Gives connection |who| its next range, at most |most| bytes: the first of the bytes put
  // first, else the range at |at| when that byte is still to fetch (|*continues| is then set:
  // the connection's reply goes on there), else the lowest still to fetch, else half of the
  // largest range another connection has left. False when there is nothing left to give.
  bool take(int who, uint64_t at, uint64_t most, Range* range, bool* continues);
  // Connection |who| wrote [begin, end). Returns where its range ends now: a connection that
  // had half of its range taken stops there.
  uint64_t wrote(int who, uint64_t begin, uint64_t end);
  // Connection |who| stops: the part of its range not written is to fetch again.
  void giveBack(int who);

  const ByteRanges& done() const { return done_; }
  bool complete() const { return done_.contains(0, total_); }
  // Bytes neither on disk nor handed out.
  uint64_t unassigned() const { return pending_.bytes(); }

 private:
  bool split(int who, Range* range);

  const uint64_t total_;
  ByteRanges done_;
  ByteRanges pending_;             // to fetch, handed out to no one
  ByteRanges first_;               // of pending_, what goes first
  std::map<int, Range> assigned_;  // per connection: [next byte to write, end)
};

}  // namespace zid
