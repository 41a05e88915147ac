/*
 * Tracks four things for one file: done_ (on disk), pending_ (still to fetch and given to no one),
 * first_ (the part of pending_ that goes first) and assigned_ (each connection's current range).
 * take moves bytes from pending_ into assigned_, or, once pending_ is empty, cuts them from
 * another connection's range through split. wrote adds bytes to done_ and moves the writer's range
 * forward. giveBack returns the unwritten rest to pending_, so a stopped connection loses no
 * bytes.
 */
#include "net/RangeSchedule.h"

#include <algorithm>

namespace zid {

RangeSchedule::RangeSchedule(uint64_t total, const ByteRanges& done)
    : total_(total), done_(done), pending_(done.missingFrom(0, total)) {}

void RangeSchedule::putFirst(uint64_t begin, uint64_t end) {
  end = std::min(end, total_);
  for (const Range& r : pending_.ranges()) {
    // Only the bytes still pending are put first. Example: with pending [0,100) and [200,300),
    // putFirst(50,250) adds [50,100) and [200,250).
    const uint64_t from = std::max(begin, r.begin), to = std::min(end, r.end);
    if (from < to) first_.add(from, to);
  }
}

bool RangeSchedule::take(int who, uint64_t at, uint64_t most, Range* range, bool* continues) {
  // The rest of this connection's previous range goes back to pending_ before the next one is
  // chosen.
  giveBack(who);
  *continues = false;
  // With a limit of at least one byte, a range taken here is never empty.
  most = std::max<uint64_t>(most, 1);
  uint64_t begin = 0, limit = 0;
  if (!first_.empty()) {
    begin = first_.ranges().front().begin;
    limit = first_.ranges().front().end;
  } else if (at < total_ && pending_.contains(at, at + 1)) {
    begin = at;
    limit = pending_.runFrom(at);
  } else if (!pending_.empty()) {
    begin = pending_.ranges().front().begin;
    limit = pending_.ranges().front().end;
  } else {
    return split(who, range);
  }
  *continues = begin == at;
  range->begin = begin;
  range->end = std::min(limit, begin + most);
  pending_.remove(range->begin, range->end);
  first_.remove(range->begin, range->end);
  assigned_[who] = *range;
  return true;
}

bool RangeSchedule::split(int who, Range* range) {
  auto largest = assigned_.end();
  for (auto it = assigned_.begin(); it != assigned_.end(); ++it) {
    if (it->first == who) continue;
    if (largest == assigned_.end() || it->second.size() > largest->second.size()) largest = it;
  }
  // Both halves must be at least kMinSplit. Example: their [0, 3 MiB) gives this connection [1.5
  // MiB, 3 MiB) and leaves them [0, 1.5 MiB).
  if (largest == assigned_.end() || largest->second.size() < 2 * kMinSplit) return false;
  Range& theirs = largest->second;
  const uint64_t middle = theirs.begin + theirs.size() / 2;
  *range = {middle, theirs.end};
  theirs.end = middle;
  assigned_[who] = *range;
  return true;
}

uint64_t RangeSchedule::wrote(int who, uint64_t begin, uint64_t end) {
  done_.add(begin, end);
  auto it = assigned_.find(who);
  if (it == assigned_.end()) return end;
  Range& mine = it->second;
  // The range's start moves to the end of what was written, but never past its end.
  if (end > mine.begin) mine.begin = std::min(end, mine.end);
  const uint64_t stop = mine.end;
  if (mine.begin >= mine.end) assigned_.erase(it);
  // After a split this is smaller than the end the writer was given, so its fetch loop stops at
  // the new end.
  return stop;
}

void RangeSchedule::giveBack(int who) {
  auto it = assigned_.find(who);
  if (it == assigned_.end()) return;
  // What another connection wrote meanwhile (a range both had) is not fetched again.
  const ByteRanges left = done_.missingFrom(it->second.begin, it->second.end);
  for (const Range& r : left.ranges()) pending_.add(r.begin, r.end);
  assigned_.erase(it);
}

}  // namespace zid
